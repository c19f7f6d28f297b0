#pragma once

// What the ZIP writer's callbacks into our code share: the settings of every
// entry we write, the texts of the writer's own failures, and the guard that
// keeps a failure or an exception of ours from unwinding through libzip.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "stationeers/archive/save_archive_error.hpp"

namespace stationeers::detail {

// Without ZIP64 an entry's sizes and the entry count must fit the classic headers.
inline constexpr std::uint64_t kMaxZip32Size = 0xFFFFFFFEu;
inline constexpr std::uint64_t kMaxZip32Entries = 0xFFFFu;
// The ZIP writer plans a ZIP64 header for an entry it is to deflate whose
// size, as its source first tells it, is past this (the most that Deflate
// can grow 4 GiB less a little to); whatever the size comes to after.
inline constexpr std::uint64_t kMaxDeflateSizeWithoutZip64 = 4293656963u;
// Level 6 given explicitly: the ZIP writer's own "default" means its maximum.
inline constexpr zip_uint32_t kDeflateLevel = 6;
// What the ZIP writer writes, and what it reads of a content, goes in pieces
// of this size.
inline constexpr std::size_t kWritePiece = std::size_t{1} << 20;

// The text of a libzip error, which is then released.
std::string take_zip_error(zip_error_t* error);

// A failure to write entry `name` into the temporary file: NotZip naming it,
// "start_file {name}: {message}".
SaveArchiveError start_error(const std::filesystem::path& temp_path, std::string_view name,
                             const std::string& message);

// "entry of {size} bytes needs ZIP64".
std::string needs_zip64(std::uint64_t size);

// What went wrong inside a callback of the ZIP writer, which can only be told
// that something did: the first failure, or the exception (memory that ran
// out) to throw again once the writer has returned, so that it unwinds
// through our code only.
class WriteFailure {
 public:
  void set(SaveArchiveError error) {
    if (!failed()) error_ = std::move(error);
  }
  void set_thrown(std::exception_ptr thrown) {
    if (!failed()) thrown_ = std::move(thrown);
  }
  bool failed() const { return error_.has_value() || thrown_ != nullptr; }
  const std::optional<SaveArchiveError>& error() const { return error_; }
  const std::exception_ptr& thrown() const { return thrown_; }

 private:
  std::optional<SaveArchiveError> error_;
  std::exception_ptr thrown_;
};

// A callback's body, whose exception becomes a failure the ZIP writer sees as -1.
template <class Body>
zip_int64_t guarded(WriteFailure& failure, zip_error_t& error, Body&& body) {
  try {
    return body();
  } catch (...) {
    failure.set_thrown(std::current_exception());
    zip_error_set(&error, ZIP_ER_INTERNAL, 0);
    return -1;
  }
}

// A source of ours as libzip calls it: each command goes to `Self::handle`,
// an exception thrown there becomes a failure libzip reports, and `error_` is
// what its ZIP_SOURCE_ERROR command reads.
template <class Self>
class GuardedSource {
 public:
  GuardedSource(const GuardedSource&) = delete;
  GuardedSource& operator=(const GuardedSource&) = delete;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<Self*>(user);
    return guarded(self->failure_, self->error_, [&] { return self->handle(data, length, command); });
  }

 protected:
  explicit GuardedSource(WriteFailure& failure) : failure_(failure) { zip_error_init(&error_); }
  ~GuardedSource() { zip_error_fini(&error_); }

  WriteFailure& failure_;
  zip_error_t error_;
};

}  // namespace stationeers::detail
