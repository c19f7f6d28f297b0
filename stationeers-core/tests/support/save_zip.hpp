#pragma once

// Writes save archives for tests, and damages them in the ways a save on disk
// can be damaged. Failures of the writer itself throw std::runtime_error: they
// are faults of the test, not of the code under test.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace stationeers::testing {

enum class ZipMethod { Stored, Deflated };

struct ZipEntry {
  std::string name;
  std::string bytes;
  ZipMethod method = ZipMethod::Deflated;
};

// The bytes of a ZIP archive holding `entries` in order (Deflate level 6, entry
// time 1980-01-01 00:00:00).
std::string make_save_zip(const std::vector<ZipEntry>& entries);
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
