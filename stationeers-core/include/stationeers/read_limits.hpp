#pragma once

#include <cstddef>
#include <cstdint>

namespace stationeers::detail {

// The most this program reads of each kind of file, kept together so that
// they can be weighed against each other and against the real sizes they
// leave room for: sizes, counts and nesting depths. Past its limit a file gets
// a clear error, never an attempt that exhausts memory or the stack.
namespace read_limits {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

}  // namespace read_limits

// No entry of a save comes near this; a larger one is refused rather than
// allowed to exhaust memory. The entries the readers know have lower limits
// of their own (entry_limit).
inline constexpr std::uint64_t max_entry_bytes = std::uint64_t{4} << 30;

// An entry's recorded uncompressed size is only a hint: at most this much is
// reserved up front, and the buffer grows as data actually arrives.
inline constexpr std::size_t max_entry_reservation = std::size_t{256} << 20;

// A cluster file's inflated size: about 22 MB in the game, so this leaves
// room for any real cluster while a hostile one stops long before memory does.
inline constexpr std::size_t kMaxClusterBytes = std::size_t{512} << 20;

namespace read_limits {

// Elements open at once in any XML document the tokenizer reads.
inline constexpr std::size_t kXmlDepth = 100'000;
// Data/mineables.xml: about 40 KB in the game.
inline constexpr std::uint64_t kMineablesXml = 64 * kMiB;
// A world's own XML in the installation (Worlds/{name}/{name}.xml): under
// 200 KB in the game.
inline constexpr std::uint64_t kInstallWorldXml = 64 * kMiB;
// One fabricator's recipe file: under 1 MB in the game.
inline constexpr std::uint64_t kRecipeXml = 64 * kMiB;
// Steam's libraryfolders.vdf: a few KB.
inline constexpr std::uint64_t kLibraryFoldersVdf = 16 * kMiB;
// A region texture PNG: a few MB for a 2048 px map. Its bytes travel with
// every terrain snapshot, so the limit also bounds that answer.
inline constexpr std::uint64_t kRegionPng = 64 * kMiB;
// A region texture's decoded image data.
inline constexpr std::size_t kRegionPngDecoded = std::size_t{64} << 20;
// One compressed base-terrain cluster file: about 2 MB in the game (22 MB
// inflated).
inline constexpr std::uint64_t kClusterFile = 256 * kMiB;
// Levels of inner nodes a cluster file's octree may nest. Ten reach single
// voxels; the rest is room for files written oddly, and the bound keeps the
// parser's bookkeeping fixed in size whatever the file holds.
inline constexpr unsigned kClusterInnerDepth = 32;
// The installation's base terrain in memory as a whole: every loaded
// cluster's octree, and while clusters load, their file and inflated bytes,
// across all workers. A real 4096 m world holds 16 clusters of about 22 MB
// inflated (as much again as octrees), about 0.4 GB all told. A quarter of
// the machine's memory, at least 1 GiB and at most 2 GiB.
std::uint64_t base_terrain_store();
// The save's terrain.dat inflated: the whole base terrain of a 4096 m world
// is about 360 MB.
inline constexpr std::uint64_t kSaveTerrainDat = 1 * kGiB;
// The octree depth terrain.dat may declare, counted from 1.
inline constexpr std::uint32_t kSaveTerrainDepth = 20;
// The veins terrain.dat may declare.
inline constexpr std::uint32_t kSaveTerrainVeins = 10'000'000;
// The save's world.xml and world_meta.xml inflated: a big save's world.xml is
// a few hundred MB. A quarter of the machine's memory, at least 1 GiB and at
// most the entry cap of the ZIP reader.
std::uint64_t save_world_xml();

}  // namespace read_limits

}  // namespace stationeers::detail
