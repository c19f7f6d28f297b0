#pragma once

// The one way a save's ZIP archive is opened for reading. The file is opened on
// a descriptor of our own, so that a file that cannot be opened stays apart
// from one that is not a ZIP archive, and so that one open serves every read of
// a command: the entries and the writer's backup copy then all come from the
// same version of the file, even if the game writes it meanwhile. The ZIP
// reader reads through a duplicate of the descriptor.

#include <sys/stat.h>  // struct stat
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "detail/file_descriptor.hpp"
#include "stationeers/archive/entry_read_failure.hpp"
#include "stationeers/read_limits.hpp"  // max_entry_bytes
#include "stationeers/result.hpp"

namespace stationeers::detail {

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// How reading an open entry fails: the ZIP reader's text (a damaged entry, a
// CRC-32 that does not match, ...), or more bytes than its limit allows.
struct ZipReaderError {
  std::string message;
  bool operator==(const ZipReaderError&) const = default;
};
struct EntryTooLarge {
  std::uint64_t limit;
  bool operator==(const EntryTooLarge&) const = default;
};
using EntryError = std::variant<ZipReaderError, EntryTooLarge>;
// The message, or "entry is larger than {limit} bytes".
std::string to_string(const EntryError& error);

// One entry read in pieces, bounded and checked as a whole read is: more than
// its limit of bytes fails with the same text, and the ZIP reader checks the
// CRC-32 when the end is reached.
class EntryStream {
 public:
  EntryStream(std::unique_ptr<zip_file_t, EntryCloser> entry, std::uint64_t max_bytes, std::uint64_t size_hint)
      : entry_(std::move(entry)), max_bytes_(max_bytes), size_hint_(size_hint) {}

  // Up to `size` next bytes into `buffer`: 0 at the end, or once the entry has
  // failed (failure() tells why).
  std::size_t read(char* buffer, std::size_t size);
  // Reads what is left, keeping none of it, so that an entry that turns out
  // damaged further on fails as a whole read of it would.
  void drain();
  const std::optional<EntryError>& failure() const { return failure_; }
  // What the entry's recorded size lets a reader reserve for it (reservation_hint),
  // no more than its limit.
  std::uint64_t size_hint() const { return size_hint_; }

 private:
  friend class ZipArchive;  // a whole read goes through the same open entry

  std::unique_ptr<zip_file_t, EntryCloser> entry_;
  std::uint64_t max_bytes_;
  std::uint64_t size_hint_;
  std::uint64_t total_ = 0;
  bool ended_ = false;
  std::optional<EntryError> failure_;
};

class ZipArchive {
 public:
  // Opens the file only (failures: step Open); read_directory reads the rest.
  static Result<ZipArchive, EntryReadFailure> open_file(const std::filesystem::path& path);
  // Opens the file and reads its directory (steps Open, Directory).
  static Result<ZipArchive, EntryReadFailure> open(const std::filesystem::path& path);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive() = default;

  // Reads the archive's directory (step Directory); nothing when already read.
  Result<void, EntryReadFailure> read_directory();

  // Our descriptor of the file: read it at explicit offsets (pread), since the
  // ZIP reader shares its file position.
  int descriptor() const { return fd_.get(); }
  const struct stat& info() const { return info_; }

  // The entry named exactly `name` (raw bytes, no case folding), read whole
  // and checked against its CRC-32 (steps Lookup, Read). An entry yielding more
  // than `max_bytes` bytes is a Read failure. Needs the directory.
  Result<std::string, EntryReadFailure> read(std::string_view name, std::uint64_t max_bytes = max_entry_bytes);
  // The same entry opened to be read in pieces (steps Lookup; the Read
  // failures come as the stream's failure()).
  Result<EntryStream, EntryReadFailure> open_entry(std::string_view name, std::uint64_t max_bytes = max_entry_bytes);
  // Whether an entry of exactly that name exists. Needs the directory.
  bool contains(std::string_view name) const;

  // Which entry could not be opened or read: its name, or "<index {i}>" when
  // it could not even be opened; and the ZIP reader's text.
  struct EntryFailure {
    std::string entry;
    std::string message;
  };
  // The entries in directory order, as the save writer reads them: how many
  // there are, and each one's raw name (empty when it has none).
  std::uint64_t entry_count() const;
  std::string entry_name(std::uint64_t index) const;
  // Entry `index` opened to be read in pieces (the Read failures come as the
  // stream's failure()), and the uncompressed size its directory records,
  // which for a compressed entry is only a claim.
  struct IndexedEntry {
    EntryStream stream;
    std::uint64_t recorded_size = 0;
  };
  Result<IndexedEntry, EntryFailure> open_index(std::uint64_t index, std::uint64_t max_bytes);

  // Discards the archive (nothing is written) and closes the file.
  void close();

 private:
  struct Discard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
  };

  ZipArchive(Descriptor fd, const struct stat& info) : fd_(std::move(fd)), info_(info) {}

  Descriptor fd_;
  struct stat info_ {};
  std::unique_ptr<zip_t, Discard> zip_;
};

}  // namespace stationeers::detail
