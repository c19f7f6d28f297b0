#pragma once

// The save's own terrain (the archive entry "terrain.dat"): one voxel octree
// followed by the ore veins the game has recorded, each with its ore blocks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/result.hpp"

namespace stationeers {

// One node of the octree. The nodes live in one arena (TerrainArchive::nodes):
// an inner node's eight children are consecutive arena entries, in child-index
// order (bit 0 = upper half in x, bit 1 = upper half in y, bit 2 = upper half
// in z). Keeping indices instead of owned child lists means no file, however
// deeply nested, can make reading, writing or destroying the tree recurse.
struct OctreeNode {
  // Arena index of child 0, or 0 for a leaf (index 0 is the root, which is
  // nobody's child).
  std::uint32_t first_child = 0;
  // Bit 1 of the node's flags byte, kept as read and written back.
  bool modified = false;
  // A leaf's density and voxel type as read; 0 for an inner node from the file.
  std::uint8_t density = 0;
  std::uint8_t nodeType = 0;

  bool is_leaf() const { return first_child == 0; }
  std::uint32_t child(unsigned index) const { return first_child + index; }
};

struct TerrainPoint {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t z = 0;
  friend bool operator==(const TerrainPoint&, const TerrainPoint&) = default;
};

struct VeinBlock {
  // Offsets from the vein's position: the block's world point is
  // (x + dx - 127, y + dy - 127, z + dz - 127).
  std::uint8_t dx = 0;
  std::uint8_t dy = 0;
  std::uint8_t dz = 0;
  std::uint8_t extra = 0;  // the record's fourth byte, kept and written back
  bool present = false;    // false once mined out
  friend bool operator==(const VeinBlock&, const VeinBlock&) = default;
};

struct TerrainVein {
  TerrainPoint position;      // world coordinates, x and z centred on 0
  TerrainPoint second_point;  // world coordinates; only kept here
  std::uint32_t mineable_id = 0;
  std::vector<VeinBlock> blocks;  // at most 255, file order
  friend bool operator==(const TerrainVein&, const TerrainVein&) = default;
};

struct TerrainArchive {
  // The octree arena; nodes[0] is the root, covering voxels 0..size-1 on each
  // axis. Nodes that no longer hang below the root (a subtree replaced by a
  // refilled voxel) may stay in the arena; nothing reads or writes them.
  std::vector<OctreeNode> nodes{OctreeNode{}};
  std::vector<TerrainVein> veins;  // file order
  std::uint32_t max_depth = 1;     // 1..=20
  std::uint32_t size = 2;          // 2 to the power max_depth

  OctreeNode& root() { return nodes.front(); }
  const OctreeNode& root() const { return nodes.front(); }
};

struct TerrainArchiveError {
  enum class Kind { Truncated, TrailingBytes, BadMaxDepth, BadVeinCount };
  Kind kind = Kind::Truncated;
  // Truncated: the offset where the field that did not fit begins, and how far
  // its end lies beyond the end of the data.
  std::uint64_t at = 0;
  std::uint64_t needed = 0;
  // TrailingBytes: the bytes left; BadMaxDepth, BadVeinCount: the value read.
  std::uint64_t value = 0;
};

std::string to_string(const TerrainArchiveError& error);

// The failure of load_terrain_archive: the entry read or the parse.
using TerrainLoadError = std::variant<SaveArchiveError, TerrainArchiveError>;

// The held error's own text, with nothing added.
std::string to_string(const TerrainLoadError& error);

// Pure: no input beyond the bytes. Allocation is bounded by the length of the
// bytes whatever counts the file declares.
Result<TerrainArchive, TerrainArchiveError> parse_terrain_archive(std::string_view bytes);

// Writes the nodes reachable from the root and every vein; cannot fail.
std::string write_terrain_archive(const TerrainArchive& archive);

// Reads the entry "terrain.dat" of the save archive and parses it.
Result<TerrainArchive, TerrainLoadError> load_terrain_archive(const std::filesystem::path& save_path);
// The same from a save already open.
Result<TerrainArchive, TerrainLoadError> load_terrain_archive(SaveArchive& archive);

}  // namespace stationeers
