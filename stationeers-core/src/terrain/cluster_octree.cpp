#include "stationeers/terrain/cluster_octree.hpp"

#include "stationeers/read_limits.hpp"

namespace stationeers {

namespace {

// Levels of inner nodes a cluster file may nest: the parser's bookkeeping is
// sized by it.
using detail::read_limits::kClusterInnerDepth;
constexpr std::uint8_t kLeafFlag = 0x01;

// An inner node whose eight children are all leaves: its flags byte and
// eight leaves of three bytes. Most inner nodes of real terrain are such, and
// taking them whole spares the parser a branch per child.
constexpr std::ptrdiff_t kLeafFamilyBytes = 1 + 8 * 3;

bool is_leaf_family(const std::uint8_t* p) {
  return (p[1] & p[4] & p[7] & p[10] & p[13] & p[16] & p[19] & p[22] & kLeafFlag) != 0;
}

// The two passes over a cluster's bytes. The first checks every field and
// counts the inner nodes of each depth without storing anything; the second
// lays the blocks out level by level (the order of one level's nodes in the
// file is their left-to-right order) and derives each inner node's density
// and type from its children. Both are loops over an explicit stack of fixed
// size: no recursion, and no allocation before the file is known complete.
class ChunkParser {
 public:
  ChunkParser(std::string_view bytes, detail::MemoryBudget* budget) : bytes_(bytes), budget_(budget) {}

  bool parse(ClusterOctree& out);
  const ClusterParseError& error() const { return error_; }

 private:
  bool fail(ClusterParseError::Kind kind) {
    error_.kind = kind;
    return false;
  }
  std::uint8_t byte_at(std::size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }
  bool measure(std::array<std::uint64_t, kClusterInnerDepth>& inner_per_depth);
  std::vector<detail::ClusterBlock> build(const std::array<std::uint64_t, kClusterInnerDepth>& inner_per_depth) const;

  std::string_view bytes_;
  detail::MemoryBudget* budget_;
  ClusterParseError error_{ClusterParseError::Kind::NoFlags};
};

// Both passes keep one entry per open inner node, and entry 0 for a parent of
// the root with that one child, so the root needs no case of its own.
bool ChunkParser::measure(std::array<std::uint64_t, kClusterInnerDepth>& inner_per_depth) {
  std::array<std::uint8_t, kClusterInnerDepth + 1> remaining{};  // children still to come
  remaining[0] = 1;
  unsigned open = 1;  // entries in use; the next node's depth is open - 1
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + 4;
  const auto* end = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size();
  for (;;) {
    if (end - p < 3) {
      if (p == end) return fail(ClusterParseError::Kind::NoFlags);
      if ((*p & kLeafFlag) != 0) {
        return fail(end - p < 2 ? ClusterParseError::Kind::NoDensity : ClusterParseError::Kind::NoNodeType);
      }
    }
    if ((*p & kLeafFlag) == 0) {
      if (open - 1 == kClusterInnerDepth) return fail(ClusterParseError::Kind::TooDeep);
      ++inner_per_depth[open - 1];
      if (end - p < kLeafFamilyBytes || !is_leaf_family(p)) {
        remaining[open++] = 8;
        ++p;
        continue;
      }
      p += kLeafFamilyBytes;
    } else {
      p += 3;
    }
    // A finished node finishes its parent when it was the parent's last child.
    while (--remaining[open - 1] == 0) {
      if (--open == 0) return true;
    }
  }
}

std::vector<detail::ClusterBlock> ChunkParser::build(
    const std::array<std::uint64_t, kClusterInnerDepth>& inner_per_depth) const {
  // The blocks of level L hold the children of the inner nodes of depth L - 1;
  // level 0 is block 0 with the root.
  std::array<std::uint64_t, kClusterInnerDepth + 1> next_block{};
  std::uint64_t total = 1;
  for (unsigned depth = 0; depth < kClusterInnerDepth; ++depth) {
    next_block[depth + 1] = total;
    total += inner_per_depth[depth];
  }
  std::vector<detail::ClusterBlock> blocks(total);

  struct Frame {
    std::uint32_t block;  // where the node's children go
    std::uint8_t next_child;
    std::uint8_t type_or;
    std::uint16_t density_sum;
  };
  std::array<Frame, kClusterInnerDepth + 1> frames;
  frames[0] = Frame{0, 0, 0, 0};
  unsigned open = 1;
  // The bytes are known complete now: no checks.
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + 4;
  const auto* bytes_end = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size();
  for (;;) {
    std::uint8_t density = 0;
    std::uint8_t type = 0;
    if ((*p & kLeafFlag) == 0) {
      Frame& parent = frames[open - 1];
      const auto children = static_cast<std::uint32_t>(next_block[open]++);
      detail::ClusterBlock& holder = blocks[parent.block];
      if (holder.inner_mask == 0) holder.first_block = children;
      holder.inner_mask = static_cast<std::uint8_t>(holder.inner_mask | (1u << parent.next_child));
      frames[open++] = Frame{children, 0, 0, 0};
      ++p;
      if (bytes_end - p < kLeafFamilyBytes - 1 || !is_leaf_family(p - 1)) continue;
      // Eight leaves: store them at once and finish their parent.
      detail::ClusterBlock& family = blocks[children];
      unsigned sum = 0;
      std::uint8_t any = 0;
      for (unsigned k = 0; k < 8; ++k, p += 3) {
        family.density[k] = p[1];
        family.node_type[k] = p[2];
        sum += p[1];
        any = static_cast<std::uint8_t>(any | p[2]);
      }
      --open;
      density = static_cast<std::uint8_t>(sum >> 3);
      type = any;
    } else {
      density = p[1];
      type = p[2];
      p += 3;
    }
    // Store the finished node in its parent's block; a parent whose eighth
    // child this was is finished in turn, with the floored mean and the OR.
    for (;;) {
      Frame& parent = frames[open - 1];
      detail::ClusterBlock& holder = blocks[parent.block];
      holder.density[parent.next_child] = density;
      holder.node_type[parent.next_child] = type;
      if (open == 1) return blocks;
      parent.density_sum = static_cast<std::uint16_t>(parent.density_sum + density);
      parent.type_or = static_cast<std::uint8_t>(parent.type_or | type);
      if (++parent.next_child < 8) break;
      density = static_cast<std::uint8_t>(parent.density_sum >> 3);
      type = parent.type_or;
      --open;
    }
  }
}

bool ChunkParser::parse(ClusterOctree& out) {
  if (bytes_.size() < 4) return fail(ClusterParseError::Kind::NoMaxDepth);
  std::array<std::uint64_t, kClusterInnerDepth> inner_per_depth{};
  if (!measure(inner_per_depth)) return false;
  if (budget_ != nullptr) {
    std::uint64_t blocks = 1;
    for (std::uint64_t count : inner_per_depth) blocks += count;
    if (!budget_->take(blocks * sizeof(detail::ClusterBlock))) {
      error_.budget_bytes = budget_->total();
      return fail(ClusterParseError::Kind::OverBudget);
    }
  }
  out = ClusterOctree(build(inner_per_depth));
  return true;
}

}  // namespace

ClusterOctree::ClusterOctree() : blocks_(1) {}

std::string to_string(const ClusterParseError& error) {
  switch (error.kind) {
    case ClusterParseError::Kind::NoMaxDepth:
      return "reading maxDepth: failed to fill whole buffer";
    case ClusterParseError::Kind::NoFlags:
      return "unexpected EOF reading node flags";
    case ClusterParseError::Kind::NoDensity:
      return "unexpected EOF reading leaf density";
    case ClusterParseError::Kind::NoNodeType:
      return "unexpected EOF reading leaf nodeType";
    case ClusterParseError::Kind::TooDeep:
      return "octree deeper than " + std::to_string(kClusterInnerDepth) + " levels";
    case ClusterParseError::Kind::OverBudget:
      return detail::over_budget_text(error.budget_bytes);
  }
  return {};
}

Result<ClusterOctree, ClusterParseError> parse_master_chunk(std::string_view bytes, detail::MemoryBudget* budget) {
  ChunkParser parser(bytes, budget);
  ClusterOctree octree;
  if (!parser.parse(octree)) return unexpected(parser.error());
  return octree;
}

}  // namespace stationeers
