// Base-terrain clusters over any bytes, both as decompressed data and as a
// gzip file: no crash, and every inner node reached holds the floored mean of
// its children's densities and the OR of their types.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "stationeers/terrain/master_cluster.hpp"
#include "terrain/gunzip_member.hpp"

namespace {

using stationeers::ClusterNode;
using stationeers::ClusterOctree;

void check(const ClusterOctree& octree, std::string_view input) {
  // Iterative, and bounded: a large tree is checked in its first nodes.
  std::vector<ClusterNode> pending{octree.root()};
  for (std::size_t visited = 0; !pending.empty() && visited < 200000; ++visited) {
    const ClusterNode node = pending.back();
    pending.pop_back();
    if (node.is_leaf()) continue;
    unsigned sum = 0;
    unsigned type = 0;
    for (unsigned k = 0; k < 8; ++k) {
      const ClusterNode child = node.child(k);
      if (child.edge() != node.edge() / 2) std::abort();
      sum += child.density();
      type |= child.nodeType();
      pending.push_back(child);
    }
    if (node.density() != sum / 8 || node.nodeType() != type) std::abort();
  }
  // Point queries land inside the node they answer.
  for (std::size_t i = 0; i + 4 <= input.size() && i < 64; i += 4) {
    const std::uint32_t x = static_cast<std::uint8_t>(input[i]) * 4u;
    const std::uint32_t y = static_cast<std::uint8_t>(input[i + 1]) * 4u;
    const std::uint32_t z = static_cast<std::uint8_t>(input[i + 2]) * 4u;
    const std::uint32_t size = 1u << (static_cast<std::uint8_t>(input[i + 3]) % 11);
    const ClusterNode found = octree.root().find(x, y, z, size);
    if (!found.contains(x, y, z) || (found.edge() > size && !found.is_leaf() && found.edge() > 1)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto octree = stationeers::parse_master_chunk(input)) check(*octree, input);
  auto inflated = stationeers::detail::gunzip_member(input, std::size_t{16} << 20);
  if (!inflated) return 0;
  if (auto octree = stationeers::parse_master_chunk(*inflated)) check(*octree, input);
  return 0;
}
