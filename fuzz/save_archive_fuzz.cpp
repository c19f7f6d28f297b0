// The ZIP reader over any file: every outcome is a value, never a crash. The
// save is read as the commands read it (one open archive for world_meta.xml,
// world.xml and terrain.dat) and as the save writer reads it (every entry in
// pieces, within the writer's budget).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/zip_archive.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/world/world_meta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  static const std::string path = "/tmp/qm-save-archive-fuzz-" + std::to_string(::getpid()) + ".save";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  (void)read_archive_entry(path, "world.xml");
  (void)read_world_meta(path);

  auto archive = SaveArchive::open(path);
  if (!archive) {
    if (to_string(archive.error()).empty()) std::abort();
    return 0;
  }
  for (const char* entry : {"world_meta.xml", "world.xml", "terrain.dat"}) (void)archive->read_entry(entry);
  // No entry read by the writer yields more than its limit.
  constexpr std::uint64_t kLimit = std::uint64_t{64} << 20;
  auto& zip = archive->zip();
  static char piece[64 << 10];
  for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
    (void)zip.entry_name(i);
    auto entry = zip.open_index(i, kLimit);
    if (!entry) continue;
    std::uint64_t total = 0;
    while (const std::size_t n = entry->stream.read(piece, sizeof piece)) total += n;
    if (total > kLimit) std::abort();
  }
  return 0;
}
