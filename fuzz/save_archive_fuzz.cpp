// The ZIP reader over any file: every outcome is a value, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/world/world_meta.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qm-save-archive-fuzz-" + std::to_string(::getpid()) + ".save";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  (void)stationeers::read_archive_entry(path, "world.xml");
  (void)stationeers::read_world_meta(path);
  return 0;
}
