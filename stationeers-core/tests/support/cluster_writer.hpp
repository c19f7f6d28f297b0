#pragma once

// Writes base-terrain cluster files: an octree's bytes (built with the node
// writers of terrain_writer.hpp, or by base_terrain.hpp) behind a maxDepth
// field, compressed as one gzip member as the game ships them.
//
// Header-only, so that qm-sample and the benchmarks, which are built without
// the test support library, can write the same files. Link zlib.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stationeers::testing {

// One gzip member holding `bytes`. Throws on a zlib failure.
inline std::string gzip_bytes(std::string_view bytes, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

// The decompressed cluster: maxDepth little-endian, then the octree.
inline std::string cluster_bytes(std::string_view octree, std::uint32_t max_depth = 10) {
  std::string out;
  out.reserve(4 + octree.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((max_depth >> shift) & 0xFF));
  out.append(octree);
  return out;
}

// A leaf of a cluster at a place of its own size: lower corner local to the
// cluster, each coordinate a multiple of `edge` (a power of two).
struct BoxLeaf {
  std::uint32_t x0 = 0, y0 = 0, z0 = 0;
  std::uint32_t edge = 1024;
  std::uint8_t density = 255;
  std::uint8_t type = 1;
};

// The octree of a cluster (edge 1024, or `edge`) holding `boxes` as leaves
// and air (density 0, type 0) everywhere else; nodes are split only where a
// smaller box lies inside them. Overlapping boxes are not supported.
inline std::string boxes_octree(const std::vector<BoxLeaf>& boxes, std::uint32_t edge = 1024, std::uint32_t x0 = 0,
                                std::uint32_t y0 = 0, std::uint32_t z0 = 0) {
  bool split = false;
  for (const BoxLeaf& box : boxes) {
    if (box.x0 == x0 && box.y0 == y0 && box.z0 == z0 && box.edge == edge) {
      return {'\x01', static_cast<char>(box.density), static_cast<char>(box.type)};
    }
    split = split || (box.edge < edge && box.x0 - x0 < edge && box.y0 - y0 < edge && box.z0 - z0 < edge);
  }
  if (!split) return {'\x01', '\0', '\0'};
  std::string out(1, '\0');
  const std::uint32_t half = edge / 2;
  for (unsigned k = 0; k < 8; ++k) {
    out += boxes_octree(boxes, half, x0 + ((k & 1) ? half : 0), y0 + ((k & 2) ? half : 0), z0 + ((k & 4) ? half : 0));
  }
  return out;
}

// A whole Terrain{i}.dat file.
inline std::string cluster_file(std::string_view octree, std::uint32_t max_depth = 10) {
  return gzip_bytes(cluster_bytes(octree, max_depth));
}

}  // namespace stationeers::testing
