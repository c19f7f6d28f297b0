#pragma once

// Builds terrain.dat bytes from a few lines of test data, independently of the
// library's own writer: octree nodes, whole octrees, vein records, the entry.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stationeers::testing {

std::string u32_le(std::uint32_t value);
std::string i16_le(std::int16_t value);

// One leaf: flags byte (bit 0 set for a leaf, bit 1 = modified), density, type.
std::string leaf_node(std::uint8_t density, std::uint8_t node_type, std::uint8_t flags = 0x01);
// One inner node: its flags byte followed by the eight children in index order.
std::string inner_node(const std::array<std::string, 8>& children, std::uint8_t flags = 0x00);

struct LeafSpec {
  std::uint8_t density = 0;
  std::uint8_t node_type = 0;
  bool modified = false;
};

// A complete octree `levels` levels deep (0: the root is a leaf), every leaf
// of edge 1 when `levels` is the file's maxDepth; `leaf` gives the content of
// the leaf whose lower corner is (x, y, z) in voxel coordinates.
std::string voxel_octree(unsigned levels,
                         const std::function<LeafSpec(std::uint32_t, std::uint32_t, std::uint32_t)>& leaf);

// Inner nodes nested `levels` deep through child 0; every other child is a
// leaf (density 255, type 1), and the innermost child 0 is such a leaf too.
std::string nested_octree(std::size_t levels);

struct BlockSpec {
  std::uint8_t dx = 127;
  std::uint8_t dy = 127;
  std::uint8_t dz = 127;
  std::uint8_t extra = 0;
  std::uint8_t present = 0;  // the stored byte
};

struct VeinSpec {
  std::array<std::int16_t, 3> position{};
  std::array<std::int16_t, 3> second_point{};
  std::uint32_t mineable_id = 0;
  std::vector<BlockSpec> blocks;
};

std::string vein_record(const VeinSpec& vein);

// The whole entry. `vein_count` replaces the declared count when given.
std::string terrain_dat(std::uint32_t max_depth, std::string_view octree, const std::vector<VeinSpec>& veins = {},
                        std::optional<std::uint32_t> vein_count = std::nullopt);

}  // namespace stationeers::testing
