/*
 * Serialises test terrain into byte strings by joining smaller pieces: the integer and node
 * writers give the parts, the octree builders combine nodes, and terrain_dat puts the depth, the
 * octree, the vein count and the vein records in that order. Integers wider than a byte are
 * written low byte first. The arguments are not checked against each other, so a test can also
 * build an entry whose depth or count disagrees with its content.
 */
#include "support/terrain_writer.hpp"

namespace stationeers::testing {

std::string u32_le(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  return out;
}

std::string i16_le(std::int16_t value) {
  // The unsigned copy keeps sign bits out of the right shift: -2 becomes 0xFFFE and is written as
  // FE FF.
  const auto bits = static_cast<std::uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::string leaf_node(std::uint8_t density, std::uint8_t node_type, std::uint8_t flags) {
  return {static_cast<char>(flags), static_cast<char>(density), static_cast<char>(node_type)};
}

std::string inner_node(const std::array<std::string, 8>& children, std::uint8_t flags) {
  std::string out(1, static_cast<char>(flags));
  for (const std::string& child : children) out += child;
  return out;
}

namespace {

// Writes the cube of edge 2^levels whose lower corner is (x, y, z), depth first, so `leaf` is
// called in the order the leaves have in the output.
std::string voxel_subtree(unsigned levels, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                          const std::function<LeafSpec(std::uint32_t, std::uint32_t, std::uint32_t)>& leaf) {
  if (levels == 0) {
    const LeafSpec spec = leaf(x, y, z);
    return leaf_node(spec.density, spec.node_type, spec.modified ? 0x03 : 0x01);
  }
  const std::uint32_t half = std::uint32_t{1} << (levels - 1);
  std::array<std::string, 8> children;
  for (unsigned index = 0; index < 8; ++index) {
    // Bits 0, 1 and 2 of the index choose the upper half along x, y and z. With levels 2, half is
    // 2, so child 5 starts at (2, 0, 2).
    children[index] = voxel_subtree(levels - 1, x + ((index & 1) ? half : 0), y + ((index & 2) ? half : 0),
                                    z + ((index & 4) ? half : 0), leaf);
  }
  return inner_node(children);
}

}  // namespace

std::string voxel_octree(unsigned levels,
                         const std::function<LeafSpec(std::uint32_t, std::uint32_t, std::uint32_t)>& leaf) {
  return voxel_subtree(levels, 0, 0, 0, leaf);
}

std::string nested_octree(std::size_t levels) {
  const std::string solid = leaf_node(255, 1);
  std::string siblings;
  for (int i = 0; i < 7; ++i) siblings += solid;
  // Pre-order: all the inner flags bytes down the child-0 chain come first,
  // then the innermost leaf, then each level's seven siblings from the bottom up.
  std::string out(levels, '\0');
  // Flat steps instead of recursion, so a great depth uses no call stack. For levels 2 the result
  // is 2 flags bytes, one 3-byte leaf and 14 sibling leaves, 47 bytes in all.
  out += solid;
  out.reserve(out.size() + levels * siblings.size());
  for (std::size_t i = 0; i < levels; ++i) out += siblings;
  return out;
}

std::string vein_record(const VeinSpec& vein) {
  std::string out;
  for (std::int16_t v : vein.position) out += i16_le(v);
  for (std::int16_t v : vein.second_point) out += i16_le(v);
  out += u32_le(vein.mineable_id);
  // The count takes one byte, so it agrees with the blocks that follow only up to 255 of them.
  out.push_back(static_cast<char>(vein.blocks.size()));
  for (const BlockSpec& block : vein.blocks) {
    for (std::uint8_t byte : {block.dx, block.dy, block.dz, block.extra, block.present})
      out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::string terrain_dat(std::uint32_t max_depth, std::string_view octree, const std::vector<VeinSpec>& veins,
                        std::optional<std::uint32_t> vein_count) {
  std::string out = u32_le(max_depth);
  out += octree;
  // A given count changes only this number: 5 with a single vein declares five and still writes
  // one record.
  out += u32_le(vein_count.value_or(static_cast<std::uint32_t>(veins.size())));
  for (const VeinSpec& vein : veins) out += vein_record(vein);
  return out;
}

}  // namespace stationeers::testing
