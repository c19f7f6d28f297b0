#include "stationeers/terrain/terrain_archive.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "stationeers/read_limits.hpp"

namespace stationeers {

namespace {

constexpr std::size_t kVeinHeaderBytes = 17;  // six 16-bit values, the id, the block count
constexpr std::size_t kBlockBytes = 5;
constexpr std::size_t kLargestBlockCount = 255;  // the count is one byte

constexpr std::uint8_t kLeafFlag = 0x01;
constexpr std::uint8_t kModifiedFlag = 0x02;

// A cursor over the entry's bytes that only advances; every field is checked as
// a whole before it is read, and the first one that does not fit is recorded.
class TerrainReader {
 public:
  explicit TerrainReader(std::string_view bytes) : bytes_(bytes) {}

  bool parse(TerrainArchive& out);
  const TerrainArchiveError& error() const { return error_; }

 private:
  bool fits(std::size_t width) {
    if (bytes_.size() - pos_ >= width) return true;
    error_.kind = TerrainArchiveError::Kind::Truncated;
    error_.at = pos_;
    error_.needed = pos_ + width - bytes_.size();
    return false;
  }
  std::uint8_t byte_at(std::size_t offset) const { return static_cast<std::uint8_t>(bytes_[offset]); }

  bool read_u8(std::uint8_t& out) {
    if (!fits(1)) return false;
    out = byte_at(pos_);
    pos_ += 1;
    return true;
  }
  bool read_i16_le(std::int16_t& out) {
    if (!fits(2)) return false;
    out = static_cast<std::int16_t>(static_cast<std::uint16_t>(byte_at(pos_) | (byte_at(pos_ + 1) << 8)));
    pos_ += 2;
    return true;
  }
  bool read_u32_le(std::uint32_t& out) {
    if (!fits(4)) return false;
    out = static_cast<std::uint32_t>(byte_at(pos_)) | (static_cast<std::uint32_t>(byte_at(pos_ + 1)) << 8) |
          (static_cast<std::uint32_t>(byte_at(pos_ + 2)) << 16) | (static_cast<std::uint32_t>(byte_at(pos_ + 3)) << 24);
    pos_ += 4;
    return true;
  }
  bool read_point(TerrainPoint& out) { return read_i16_le(out.x) && read_i16_le(out.y) && read_i16_le(out.z); }

  bool measure_octree(std::size_t& node_count);
  bool read_octree_node(std::vector<OctreeNode>& nodes);
  bool read_vein(TerrainVein& out);

  std::string_view bytes_;
  std::size_t pos_ = 0;
  TerrainArchiveError error_;
};

// First pass over the octree: checks every field and counts the nodes without
// storing anything, so that a file of nested inner-node bytes (each promising
// eight children it does not hold) costs no memory before it is found short.
bool TerrainReader::measure_octree(std::size_t& node_count) {
  std::uint64_t pending = 1;
  node_count = 0;
  while (pending > 0) {
    std::uint8_t flags = 0;
    if (!read_u8(flags)) return false;
    --pending;
    ++node_count;
    if (flags & kLeafFlag) {
      std::uint8_t value = 0;
      if (!read_u8(value) || !read_u8(value)) return false;
    } else {
      pending += 8;
    }
  }
  return true;
}

// Reads the root and its subtree in pre-order into the arena. Iterative: the
// stack holds the arena slots still to be filled, next one on top, so nesting
// depth costs heap, never call stack.
bool TerrainReader::read_octree_node(std::vector<OctreeNode>& nodes) {
  const std::size_t start = pos_;
  std::size_t node_count = 0;
  if (!measure_octree(node_count)) return false;
  // Every node read took at least one byte, so this stays below the entry's
  // length; the index type holds any entry the archive reader delivers.
  if (node_count > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("terrain.dat octree too large");

  // The bytes are known complete now: read them again without checks.
  std::size_t pos = start;
  nodes.clear();
  nodes.reserve(node_count);
  nodes.emplace_back();
  std::vector<std::uint32_t> slots{0};
  while (!slots.empty()) {
    const std::uint32_t slot = slots.back();
    slots.pop_back();
    const std::uint8_t flags = byte_at(pos++);
    nodes[slot].modified = (flags & kModifiedFlag) != 0;
    if (flags & kLeafFlag) {
      nodes[slot].density = byte_at(pos++);
      nodes[slot].nodeType = byte_at(pos++);
      continue;
    }
    const auto first = static_cast<std::uint32_t>(nodes.size());
    nodes.resize(nodes.size() + 8);
    nodes[slot].first_child = first;
    for (unsigned index = 8; index-- > 0;) slots.push_back(first + index);
  }
  return true;
}

bool TerrainReader::read_vein(TerrainVein& out) {
  std::uint8_t block_count = 0;
  if (!read_point(out.position) || !read_point(out.second_point) || !read_u32_le(out.mineable_id) ||
      !read_u8(block_count))
    return false;
  out.blocks.reserve(std::min<std::size_t>(block_count, (bytes_.size() - pos_) / kBlockBytes));
  for (unsigned i = 0; i < block_count; ++i) {
    // Byte by byte, so a cut inside a block names its first missing byte.
    VeinBlock block;
    std::uint8_t present = 0;
    if (!read_u8(block.dx) || !read_u8(block.dy) || !read_u8(block.dz) || !read_u8(block.extra) || !read_u8(present))
      return false;
    block.present = present != 0;
    out.blocks.push_back(block);
  }
  return true;
}

bool TerrainReader::parse(TerrainArchive& out) {
  std::uint32_t max_depth = 0;
  if (!read_u32_le(max_depth)) return false;
  if (max_depth - 1u >= detail::read_limits::kSaveTerrainDepth) {
    error_ = {TerrainArchiveError::Kind::BadMaxDepth, 0, 0, max_depth};
    return false;
  }
  if (!read_octree_node(out.nodes)) return false;

  std::uint32_t vein_count = 0;
  if (!read_u32_le(vein_count)) return false;
  if (vein_count > detail::read_limits::kSaveTerrainVeins) {
    error_ = {TerrainArchiveError::Kind::BadVeinCount, 0, 0, vein_count};
    return false;
  }
  // Reserve by what the bytes left could hold, not by the declared count.
  out.veins.reserve(std::min<std::size_t>(vein_count, (bytes_.size() - pos_) / kVeinHeaderBytes));
  for (std::uint32_t i = 0; i < vein_count; ++i) {
    TerrainVein vein;
    if (!read_vein(vein)) return false;
    out.veins.push_back(std::move(vein));
  }

  if (pos_ != bytes_.size()) {
    error_ = {TerrainArchiveError::Kind::TrailingBytes, 0, 0, bytes_.size() - pos_};
    return false;
  }
  out.max_depth = max_depth;
  out.size = std::uint32_t{1} << max_depth;
  return true;
}

class TerrainWriter {
 public:
  explicit TerrainWriter(std::size_t vein_count) { out_.reserve(16'392 + 24 * vein_count); }

  void write_u8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void write_i16_le(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    write_u8(static_cast<std::uint8_t>(bits & 0xFF));
    write_u8(static_cast<std::uint8_t>(bits >> 8));
  }
  void write_u32_le(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) write_u8(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
  void write_point(const TerrainPoint& point) {
    write_i16_le(point.x);
    write_i16_le(point.y);
    write_i16_le(point.z);
  }
  void write_octree_node(const std::vector<OctreeNode>& nodes);
  void write_vein(const TerrainVein& vein);

  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
};

// The root and its subtree in pre-order, iteratively (see read_octree_node).
void TerrainWriter::write_octree_node(const std::vector<OctreeNode>& nodes) {
  if (nodes.empty()) {
    // An archive whose arena was emptied still writes a well-formed octree.
    write_u8(kLeafFlag);
    write_u8(0);
    write_u8(0);
    return;
  }
  std::vector<std::uint32_t> pending{0};
  while (!pending.empty()) {
    const OctreeNode& node = nodes[pending.back()];
    pending.pop_back();
    const std::uint8_t modified = node.modified ? kModifiedFlag : 0;
    if (node.is_leaf()) {
      write_u8(modified | kLeafFlag);
      write_u8(node.density);
      write_u8(node.nodeType);
      continue;
    }
    write_u8(modified);
    for (unsigned index = 8; index-- > 0;) pending.push_back(node.child(index));
  }
}

void TerrainWriter::write_vein(const TerrainVein& vein) {
  write_point(vein.position);
  write_point(vein.second_point);
  write_u32_le(vein.mineable_id);
  // The count is one byte: writing more blocks than it can say would shift
  // every later record, so a vein never writes more than 255.
  const std::size_t count = std::min(vein.blocks.size(), kLargestBlockCount);
  write_u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const VeinBlock& block = vein.blocks[i];
    write_u8(block.dx);
    write_u8(block.dy);
    write_u8(block.dz);
    write_u8(block.extra);
    write_u8(block.present ? 1 : 0);
  }
}

}  // namespace

std::string to_string(const TerrainArchiveError& error) {
  switch (error.kind) {
    case TerrainArchiveError::Kind::Truncated:
      return "terrain.dat truncated at byte " + std::to_string(error.at) + ": needed " + std::to_string(error.needed) +
             " more bytes";
    case TerrainArchiveError::Kind::TrailingBytes:
      return "terrain.dat has " + std::to_string(error.value) + " trailing bytes after vein list";
    case TerrainArchiveError::Kind::BadMaxDepth:
      return "terrain.dat has unreasonable maxDepth " + std::to_string(error.value) + " (expected 1..=20)";
    case TerrainArchiveError::Kind::BadVeinCount:
      return "terrain.dat has unreasonable vein count " + std::to_string(error.value);
  }
  return {};
}

std::string to_string(const TerrainLoadError& error) {
  struct Text {
    std::string operator()(const SaveArchiveError& archive) const { return to_string(archive); }
    std::string operator()(const TerrainArchiveError& format) const { return to_string(format); }
  };
  return std::visit(Text{}, error);
}

Result<TerrainArchive, TerrainArchiveError> parse_terrain_archive(std::string_view bytes) {
  TerrainReader reader(bytes);
  TerrainArchive archive;
  if (!reader.parse(archive)) return unexpected(reader.error());
  return archive;
}

std::string write_terrain_archive(const TerrainArchive& archive) {
  TerrainWriter writer(archive.veins.size());
  writer.write_u32_le(archive.max_depth);
  writer.write_octree_node(archive.nodes);
  writer.write_u32_le(static_cast<std::uint32_t>(archive.veins.size()));
  for (const TerrainVein& vein : archive.veins) writer.write_vein(vein);
  return std::move(writer).take();
}

Result<TerrainArchive, TerrainLoadError> load_terrain_archive(const std::filesystem::path& save_path) {
  auto archive = SaveArchive::open(save_path);
  if (!archive) return unexpected(TerrainLoadError(std::move(archive).error()));
  return load_terrain_archive(*archive);
}

Result<TerrainArchive, TerrainLoadError> load_terrain_archive(SaveArchive& archive) {
  auto bytes = archive.read_entry("terrain.dat");
  if (!bytes) return unexpected(TerrainLoadError(std::move(bytes).error()));
  auto terrain = parse_terrain_archive(*bytes);
  if (!terrain) return unexpected(TerrainLoadError(terrain.error()));
  return std::move(terrain).value();
}

}  // namespace stationeers
