#pragma once

// Writes save archives for tests, and damages them in the ways a save on disk
// can be damaged. Failures of the writer itself throw std::runtime_error: they
// are faults of the test, not of the code under test.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stationeers::testing {

// Deflated: by the ZIP writer itself. DeflatedInChunks: as the save writer
// compresses an entry of 8 MiB or more, on its own: 4 MiB chunks, each primed
// with the 32 KiB before it, joined by sync flushes, the last one finished.
enum class ZipMethod { Stored, Deflated, DeflatedInChunks };

struct ZipEntry {
  std::string name;
  std::string bytes;
  ZipMethod method = ZipMethod::Deflated;
};

// The bytes of a ZIP archive holding `entries` in order (Deflate level 6, entry
// time 1980-01-01 00:00:00).
std::string make_save_zip(const std::vector<ZipEntry>& entries);
// The bytes of the archive a save write gives for `entries` (name and
// content, in order): every entry deflated at level 6, entries of 8 MiB or
// more in chunks. Made apart from the save writer's code, to hold it to the
// bytes it has always written.
std::string saved_archive(const std::vector<std::pair<std::string, std::string>>& entries);
// The same, written to `path` (folders created); returns `path`.
std::filesystem::path write_save_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Writes `bytes` to `path` as they are, creating the folders between.
std::filesystem::path write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Damage to one entry of an archive made by make_save_zip. Each throws when
// the entry is not in the archive.

// Flips a bit of the entry's data at `offset`: a stored entry then fails its
// CRC-32, a deflated one usually its decompression.
void corrupt_entry_data(std::string& archive, std::string_view entry_name, std::size_t offset = 0);
// Sets the compression method in the local and the central header.
void set_entry_method(std::string& archive, std::string_view entry_name, std::uint16_t method);
// Sets the uncompressed size recorded in the local and the central header.
void set_declared_size(std::string& archive, std::string_view entry_name, std::uint32_t size);
// Marks the entry as encrypted in the local and the central header.
void mark_entry_encrypted(std::string& archive, std::string_view entry_name);
// Points the central directory's record of the entry at a local header past
// the end of the archive, so the entry cannot be opened.
void damage_local_header(std::string& archive, std::string_view entry_name);

}  // namespace stationeers::testing
