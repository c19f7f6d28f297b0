#pragma once

// The floors of the world benchmarks: the least work any reader or writer of a
// save's world.xml must do, written as plainly as the libraries allow.
//
// Header-only: bench/CMakeLists.txt builds each bench/*.cpp as one program.

#include <zip.h>
#include <zlib.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_process.hpp"  // Mode, measure, run_measured

namespace quillmoor::bench {

// Bytes in a buffer that is not zero-filled: only the pages written are touched.
struct Buffer {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
};

// Inflates one entry into a buffer of its recorded size; throws on failure.
inline Buffer inflate_entry(const std::string& save_path, const char* name) {
  int code = 0;
  zip_t* archive = zip_open(save_path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw std::runtime_error("cannot open " + save_path);
  auto fail = [&](const std::string& message) {
    zip_discard(archive);
    return std::runtime_error(message + " " + name + " of " + save_path);
  };
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, name, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) throw fail("no");
  Buffer out;
  out.size = static_cast<std::size_t>(stat.size);
  out.bytes.reset(new char[out.size]);
  zip_file_t* entry = zip_fopen(archive, name, 0);
  if (entry == nullptr) throw fail("cannot open");
  std::size_t filled = 0;
  while (filled < out.size) {
    const zip_int64_t n = zip_fread(entry, out.bytes.get() + filled, out.size - filled);
    if (n <= 0) {
      zip_fclose(entry);
      throw fail("cannot inflate");
    }
    filled += static_cast<std::size_t>(n);
  }
  zip_fclose(entry);
  zip_discard(archive);
  return out;
}

// Raw Deflate at level 6 with zlib's default memory level, as a ZIP entry
// holds it; throws on failure.
inline Buffer deflate_level6(const Buffer& input) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  Buffer out;
  const uLong bound = deflateBound(&z, static_cast<uLong>(input.size));
  out.bytes.reset(new char[bound]);
  z.next_in = reinterpret_cast<Bytef*>(input.bytes.get());
  z.avail_in = static_cast<uInt>(input.size);
  z.next_out = reinterpret_cast<Bytef*>(out.bytes.get());
  z.avail_out = static_cast<uInt>(bound);
  const int status = deflate(&z, Z_FINISH);
  out.size = z.total_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The phase of a fresh process that measures the inflate floor: world.xml of
// the save `args[1]` inflated into a buffer of its size, nothing more.
inline int phase_inflate_world_xml(const std::vector<std::string>& args, int warm_runs) {
  const Mode mode = mode_from(args.at(0));
  const std::string& save_path = args.at(1);
  Buffer xml;
  auto body = [&] { return measure([&] { xml = inflate_entry(save_path, "world.xml"); }); };
  auto between = [&] { xml = Buffer(); };
  run_measured(mode, warm_runs, body, between);
  return 0;
}

}  // namespace quillmoor::bench
