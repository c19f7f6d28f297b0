/*
 * Exercises the terrain.dat reader and writer by building byte strings, parsing them, and
 * comparing the fields, the bytes written back or the exact error text. The bytes run in a fixed
 * order: a four-byte max depth, an octree in which an inner node's flag byte is followed by its
 * eight children, a vein count, then the vein records. Shared samples feed the field, round-trip
 * and load tests. Later tests cover deep nesting, memory use under a cap, and loading from a save
 * zip.
 */
#include "stationeers/terrain/terrain_archive.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/terrain_writer.hpp"

namespace stationeers {
namespace {

using testing::BlockSpec;
using testing::i16_le;
using testing::inner_node;
using testing::leaf_node;
using testing::nested_octree;
using testing::terrain_dat;
using testing::u32_le;
using testing::VeinSpec;

// The smallest valid octree: a root leaf.
const std::string kLeaf = leaf_node(255, 1);

// An octree with every node shape: an inner root whose child 2 is itself
// inner, modified bits on inner nodes and leaves, distinct densities and types.
std::string mixed_octree() {
  // Siblings differ in value, so a parser that mixed up their order would show it: child 2 holds
  // densities 30 to 37 with types 2 to 9, and the leaves beside it use others.
  return inner_node({
      leaf_node(10, 0),
      leaf_node(20, 1, 0x03),
      inner_node({leaf_node(30, 2), leaf_node(31, 3), leaf_node(32, 4), leaf_node(33, 5), leaf_node(34, 6),
                  leaf_node(35, 7), leaf_node(36, 8), leaf_node(37, 9, 0x03)},
                 0x02),
      leaf_node(40, 10),
      leaf_node(50, 11),
      leaf_node(60, 12),
      leaf_node(70, 13),
      leaf_node(255, 15),
  });
}

// Between them the records reach both ends of a signed 16-bit coordinate, an id with its top bit
// set, a block marked absent and a vein with no blocks, so a sign or width mistake changes a
// compared field.
std::vector<VeinSpec> mixed_veins() {
  return {
      {{-1000, 5, 32767}, {-32768, 0, 1}, 0xDEADBEEF, {{127, 127, 127, 0, 1}, {0, 255, 128, 9, 0}}},
      {{0, 0, 0}, {1, 2, 3}, 7, {}},
      {{300, -2, -300}, {4, 5, 6}, 0x01020304, {{1, 2, 3, 4, 0}}},
  };
}

TEST(TerrainArchiveParse, ReadsEveryField) {
  const auto parsed = parse_terrain_archive(terrain_dat(12, mixed_octree(), mixed_veins()));
  ASSERT_TRUE(parsed) << to_string(parsed.error());
  const TerrainArchive& archive = *parsed;
  EXPECT_EQ(archive.max_depth, 12u);
  EXPECT_EQ(archive.size, 4096u);

  const OctreeNode& root = archive.root();
  ASSERT_FALSE(root.is_leaf());
  EXPECT_FALSE(root.modified);
  EXPECT_EQ(root.density, 0);
  EXPECT_EQ(root.nodeType, 0);
  const std::uint8_t densities[8] = {10, 20, 0, 40, 50, 60, 70, 255};
  const std::uint8_t types[8] = {0, 1, 0, 10, 11, 12, 13, 15};
  for (unsigned i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const OctreeNode& child = archive.nodes[root.child(i)];
    EXPECT_EQ(child.is_leaf(), i != 2);
    EXPECT_EQ(child.modified, i == 1 || i == 2);
    EXPECT_EQ(child.density, densities[i]);
    EXPECT_EQ(child.nodeType, types[i]);
  }
  const OctreeNode& inner = archive.nodes[root.child(2)];
  for (unsigned i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const OctreeNode& grandchild = archive.nodes[inner.child(i)];
    EXPECT_TRUE(grandchild.is_leaf());
    EXPECT_EQ(grandchild.modified, i == 7);
    EXPECT_EQ(grandchild.density, 30 + i);
    EXPECT_EQ(grandchild.nodeType, 2 + i);
  }

  ASSERT_EQ(archive.veins.size(), 3u);
  const TerrainVein& first = archive.veins[0];
  EXPECT_EQ(first.position, (TerrainPoint{-1000, 5, 32767}));
  EXPECT_EQ(first.second_point, (TerrainPoint{-32768, 0, 1}));
  EXPECT_EQ(first.mineable_id, 0xDEADBEEFu);
  ASSERT_EQ(first.blocks.size(), 2u);
  EXPECT_EQ(first.blocks[0], (VeinBlock{127, 127, 127, 0, true}));
  EXPECT_EQ(first.blocks[1], (VeinBlock{0, 255, 128, 9, false}));
  EXPECT_TRUE(archive.veins[1].blocks.empty());
  EXPECT_EQ(archive.veins[2].position, (TerrainPoint{300, -2, -300}));
  EXPECT_EQ(archive.veins[2].mineable_id, 0x01020304u);
}

// The edge length is two to the power of the max depth: 1 gives 2, 12 gives 4096 and 20 gives
// 1,048,576. Depths just outside this range are among the reject cases.
TEST(TerrainArchiveParse, AcceptsTheDepthLimitsAndTheSmallestFile) {
  struct Row {
    const char* name;
    std::uint32_t max_depth;
    std::uint32_t size;
  };
  const Row rows[] = {{"shallowest", 1, 2}, {"typical", 12, 4096}, {"deepest", 20, 1'048'576}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = terrain_dat(row.max_depth, leaf_node(3, 4));
    ASSERT_EQ(bytes.size(), 11u);
    const auto parsed = parse_terrain_archive(bytes);
    ASSERT_TRUE(parsed) << to_string(parsed.error());
    EXPECT_EQ(parsed->max_depth, row.max_depth);
    EXPECT_EQ(parsed->size, row.size);
    EXPECT_TRUE(parsed->root().is_leaf());
    EXPECT_EQ(parsed->root().density, 3);
    EXPECT_EQ(parsed->root().nodeType, 4);
    EXPECT_TRUE(parsed->veins.empty());
  }
}

// One malformed input with its expected error text. The name becomes part of a test name, so it
// must be unique and hold only letters, digits or underscores.
struct RejectCase {
  std::string name;
  std::string bytes;
  std::string text;
};

// Offsets in the texts: maxDepth 0..3, a root leaf 4..6, the vein count 7..10,
// the first vein record from 11 (its id at 23, block count at 27, blocks from 28).
std::vector<RejectCase> reject_cases() {
  const VeinSpec one_block{{1, 2, 3}, {4, 5, 6}, 99, {{1, 2, 3, 4, 1}}};
  const std::string one_vein = terrain_dat(5, kLeaf, {one_block});
  const std::string two_blocks_declared = [&] {
    std::string bytes = one_vein;
    bytes[27] = 2;
    return bytes;
  }();
  // An inner node's zero flag byte and seven leaves: 4 + 1 + 7 * 3 = 26, the offset at which the
  // eighth child is missed.
  std::string seven_children = u32_le(5) + std::string(1, '\0');
  for (int i = 0; i < 7; ++i) seven_children += kLeaf;
  // A truncation text gives the offset where the failing value starts and how many of its bytes
  // are absent. With one_vein cut to 14 bytes, the second coordinate starts at 13 and has one byte
  // of two, hence byte 13 and 1 more. The vein count limit is inclusive: 10,000,000 gets past it
  // and fails on the first record at byte 11, while 10,000,001 is refused.
  return {
      {"Empty", "", "terrain.dat truncated at byte 0: needed 4 more bytes"},
      {"MaxDepthCut", u32_le(5).substr(0, 3), "terrain.dat truncated at byte 0: needed 1 more bytes"},
      {"MaxDepthZero", terrain_dat(0, kLeaf), "terrain.dat has unreasonable maxDepth 0 (expected 1..=20)"},
      {"MaxDepthTwentyOne", terrain_dat(21, kLeaf), "terrain.dat has unreasonable maxDepth 21 (expected 1..=20)"},
      {"MaxDepthLargest", terrain_dat(0xFFFFFFFF, kLeaf),
       "terrain.dat has unreasonable maxDepth 4294967295 (expected 1..=20)"},
      {"MaxDepthCheckedBeforeOctree", u32_le(21), "terrain.dat has unreasonable maxDepth 21 (expected 1..=20)"},
      {"NoRoot", u32_le(5), "terrain.dat truncated at byte 4: needed 1 more bytes"},
      {"LeafWithoutType", u32_le(5) + kLeaf.substr(0, 2), "terrain.dat truncated at byte 6: needed 1 more bytes"},
      {"InnerNodeWithSevenChildren", seven_children, "terrain.dat truncated at byte 26: needed 1 more bytes"},
      {"VeinCountCut", u32_le(5) + kLeaf + std::string("\x01\x00", 2),
       "terrain.dat truncated at byte 7: needed 2 more bytes"},
      {"VeinCountTooLarge", terrain_dat(5, kLeaf, {one_block}, 10'000'001),
       "terrain.dat has unreasonable vein count 10000001"},
      {"VeinCountLargest", terrain_dat(5, kLeaf, {}, 0xFFFFFFFF), "terrain.dat has unreasonable vein count 4294967295"},
      {"VeinCountAtLimitNeedsRecords", terrain_dat(5, kLeaf, {}, 10'000'000),
       "terrain.dat truncated at byte 11: needed 2 more bytes"},
      {"CutInSecondPositionValue", one_vein.substr(0, 14), "terrain.dat truncated at byte 13: needed 1 more bytes"},
      {"CutInSecondPoint", one_vein.substr(0, 21), "terrain.dat truncated at byte 21: needed 2 more bytes"},
      {"CutInMineableId", one_vein.substr(0, 24), "terrain.dat truncated at byte 23: needed 3 more bytes"},
      {"NoBlockCount", one_vein.substr(0, 27), "terrain.dat truncated at byte 27: needed 1 more bytes"},
      {"CutAfterFourBlockBytes", one_vein.substr(0, 32), "terrain.dat truncated at byte 32: needed 1 more bytes"},
      {"CutAtBlockStart", one_vein.substr(0, 28), "terrain.dat truncated at byte 28: needed 1 more bytes"},
      {"MissingSecondBlock", two_blocks_declared, "terrain.dat truncated at byte 33: needed 1 more bytes"},
      {"MissingSecondVein", terrain_dat(5, kLeaf, {one_block}, 2),
       "terrain.dat truncated at byte 33: needed 2 more bytes"},
      {"OneTrailingByte", one_vein + "x", "terrain.dat has 1 trailing bytes after vein list"},
      {"TrailingAfterEmptyVeinList", terrain_dat(5, kLeaf) + std::string(300, '\0'),
       "terrain.dat has 300 trailing bytes after vein list"},
  };
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// RejectCase; failures then show the case name, not raw bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class TerrainArchiveReject : public ::testing::TestWithParam<RejectCase> {};

TEST_P(TerrainArchiveReject, GivesTheExactText) {
  const auto parsed = parse_terrain_archive(GetParam().bytes);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(to_string(parsed.error()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerrainArchiveReject, ::testing::ValuesIn(reject_cases()),
                         [](const auto& info) { return info.param.name; });

// Inputs here use only the flag and present values that the writer itself produces, since the
// parser keeps no trace of others. The full vein has 255 blocks, the most a one-byte count can
// hold.
TEST(TerrainArchiveRoundTrip, WritesParsedBytesBackUnchanged) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"smallest", terrain_dat(1, kLeaf)},
      {"mixed", terrain_dat(12, mixed_octree(), mixed_veins())},
      {"vein without blocks", terrain_dat(3, kLeaf, {{{-1, -2, -3}, {7, 8, 9}, 42, {}}})},
      {"full vein", terrain_dat(3, kLeaf, {{{1, 1, 1}, {2, 2, 2}, 1, std::vector<BlockSpec>(255, {1, 2, 3, 4, 1})}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_terrain_archive(row.bytes);
    ASSERT_TRUE(parsed) << to_string(parsed.error());
    EXPECT_EQ(write_terrain_archive(*parsed), row.bytes);
  }
}

// Two bits of a flag byte count: 0x01 marks a leaf and 0x02 a modified node. 0xFD has the first
// set and the second clear, so it is written as 0x01; 0xFE is the reverse and becomes 0x02. A
// nonzero present byte is written as 1, so these inputs do not come back byte for byte.
TEST(TerrainArchiveRoundTrip, NormalisesIgnoredBitsAndPresentBytes) {
  struct Row {
    const char* name;
    std::string input;
    std::string written;
  };
  const auto with_block = [](std::uint8_t present) {
    return terrain_dat(2, kLeaf, {{{0, 0, 0}, {0, 0, 0}, 5, {{9, 9, 9, 9, present}}}});
  };
  std::array<std::string, 8> leaves;
  leaves.fill(kLeaf);
  const Row rows[] = {
      {"leaf flags 0x07 is a modified leaf", terrain_dat(2, leaf_node(8, 9, 0x07)),
       terrain_dat(2, leaf_node(8, 9, 0x03))},
      {"leaf flags 0xFD is an unmodified leaf", terrain_dat(2, leaf_node(8, 9, 0xFD)),
       terrain_dat(2, leaf_node(8, 9, 0x01))},
      {"inner flags 0xFE is a modified inner node", terrain_dat(2, inner_node(leaves, 0xFE)),
       terrain_dat(2, inner_node(leaves, 0x02))},
      {"inner flags 0xFC is an unmodified inner node", terrain_dat(2, inner_node(leaves, 0xFC)),
       terrain_dat(2, inner_node(leaves, 0x00))},
      {"present 2 is present", with_block(2), with_block(1)},
      {"present 255 is present", with_block(255), with_block(1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_terrain_archive(row.input);
    ASSERT_TRUE(parsed) << to_string(parsed.error());
    EXPECT_EQ(write_terrain_archive(*parsed), row.written);
  }
}

TEST(TerrainArchiveWrite, LaysOutABuiltArchive) {
  TerrainArchive archive;
  archive.max_depth = 4;
  archive.size = 16;
  // A new archive already holds its root at index 0, so the leaves pushed next land at 1 to 8,
  // matching the root's first child index of 1. A first child index of 0 marks a leaf, as the root
  // is nobody's child.
  archive.root() = OctreeNode{1, true, 0, 0};
  for (std::uint8_t i = 0; i < 8; ++i)
    archive.nodes.push_back(OctreeNode{0, i == 3, i, static_cast<std::uint8_t>(i + 1)});
  // An inner node's density and type are never written.
  archive.root().density = 200;
  archive.root().nodeType = 9;
  archive.veins.push_back({{-2, 300, 4}, {5, -6, 7}, 0x11223344, {{1, 2, 3, 4, true}, {5, 6, 7, 8, false}}});

  std::string expected = u32_le(4) + "\x02";
  for (std::uint8_t i = 0; i < 8; ++i) expected += leaf_node(i, i + 1, i == 3 ? 0x03 : 0x01);
  expected += u32_le(1);
  for (std::int16_t v : {-2, 300, 4, 5, -6, 7}) expected += i16_le(v);
  expected += u32_le(0x11223344);
  // The length is given because the text ends in a zero byte, which a plain C string would drop:
  // one count byte plus two blocks of five make 11.
  expected += std::string("\x02\x01\x02\x03\x04\x01\x05\x06\x07\x08\x00", 11);
  EXPECT_EQ(write_terrain_archive(archive), expected);
}

TEST(TerrainArchiveWrite, KeepsTheFileReadableWhenAVeinHoldsMoreBlocksThanItsCountByte) {
  // The count is one byte; 256 blocks must not be written as a count of 0
  // followed by 1280 bytes that the reader would take for later records.
  TerrainArchive archive;
  // Max depth and root keep their defaults, which must therefore form a readable file too.
  archive.veins.push_back({{0, 0, 0}, {0, 0, 0}, 1, std::vector<VeinBlock>(256, VeinBlock{1, 2, 3, 4, true})});
  // This vein is the alignment check: if the count and the blocks before it disagreed, its
  // position would not read back as 9, 9, 9.
  archive.veins.push_back({{9, 9, 9}, {0, 0, 0}, 2, {}});
  const auto reread = parse_terrain_archive(write_terrain_archive(archive));
  ASSERT_TRUE(reread) << to_string(reread.error());
  ASSERT_EQ(reread->veins.size(), 2u);
  EXPECT_EQ(reread->veins[0].blocks.size(), 255u);
  EXPECT_EQ(reread->veins[1].position, (TerrainPoint{9, 9, 9}));
}

// Hostile or extreme nesting: the format sets no depth limit, so a deep but
// complete tree reads, writes back and is destroyed without touching the call
// stack's limit.
TEST(TerrainArchiveNesting, ReadsAndWritesAVeryDeepTree) {
  // One call frame per level would overflow an ordinary stack at this depth, so parser and writer
  // have to walk the tree without such recursion. The stored max depth stays at 20, as the parser
  // does not hold the nesting to it.
  constexpr std::size_t kLevels = 400'000;
  const std::string bytes = terrain_dat(20, nested_octree(kLevels));
  auto parsed = parse_terrain_archive(bytes);
  ASSERT_TRUE(parsed) << to_string(parsed.error());
  // Turning a leaf into an inner node adds eight nodes, so 400,000 levels give 3,200,000 nodes
  // plus the root.
  EXPECT_EQ(parsed->nodes.size(), 8 * kLevels + 1);
  std::uint32_t node = 0;
  std::size_t depth = 0;
  while (!parsed->nodes[node].is_leaf()) {
    EXPECT_TRUE(parsed->nodes[parsed->nodes[node].child(7)].is_leaf());
    node = parsed->nodes[node].child(0);
    ++depth;
  }
  EXPECT_EQ(depth, kLevels);
  EXPECT_EQ(write_terrain_archive(*parsed), bytes);
}

// Caps the address space of this process at what it holds now plus
// `headroom` bytes.
void limit_address_space(std::size_t headroom) {
  // The first field of statm is the total virtual size in pages, the same quantity that RLIMIT_AS
  // bounds. If it cannot be read, the function returns and sets no limit.
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) return;
  rlimit limit{};
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  // Lowering the hard limit too means an unprivileged process cannot raise it again, so this
  // belongs in a child process and not in the test runner itself.
  limit.rlim_max = limit.rlim_cur;
  setrlimit(RLIMIT_AS, &limit);
}

// Runs `body` in a child process whose address space may grow by at most
// `headroom` bytes: a reservation driven by a declared count instead of the
// bytes present fails there with bad_alloc and the child dies.
template <class Body>
void expect_within_memory(std::size_t headroom, Body body) {
  // In this style the child runs the test binary afresh and repeats the test up to the exit check,
  // so the rows are built again there before the limit is taken.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the result, 0 when body returns true and 1 otherwise. _Exit skips exit
  // handlers and static destructors, which would otherwise run under the cap.
  EXPECT_EXIT(
      {
        limit_address_space(headroom);
        std::_Exit(body() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TerrainArchiveHostileDeathTest, FailsWithoutLargeAllocations) {
  // This is 96 MiB. Ten million veins, at no less than 16 bytes for coordinates and id, would take
  // 160 million bytes, so a reservation made from the declared count cannot fit.
  constexpr std::size_t kHeadroom = 96u << 20;
  struct Row {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Four million inner-node bytes promise 28 million nodes they do not hold.
  const std::string claims = u32_le(20) + std::string(4'000'000, '\0');
  // The offsets are where the input ends: 4 + 4,000,000 for the nested nodes, 11 for the tiny
  // file, and 11 + 3 * 22 = 77 for three veins, whose record is 17 fixed bytes plus one block of
  // 5.
  const Row rows[] = {
      {"nested inner nodes without leaves", claims, "terrain.dat truncated at byte 4000004: needed 1 more bytes"},
      {"largest vein count in a tiny file", terrain_dat(5, kLeaf, {}, 10'000'000),
       "terrain.dat truncated at byte 11: needed 2 more bytes"},
      {"largest vein count with a few veins",
       terrain_dat(5, kLeaf, std::vector<VeinSpec>(3, VeinSpec{{1, 1, 1}, {}, 1, {BlockSpec{}}}), 10'000'000),
       "terrain.dat truncated at byte 77: needed 2 more bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expect_within_memory(kHeadroom, [&] {
      const auto parsed = parse_terrain_archive(row.bytes);
      return !parsed && to_string(parsed.error()) == row.text;
    });
  }
}

TEST(TerrainArchiveLoad, ReadsTheEntryOfASave) {
  testing::TempDir dir;
  const std::string bytes = terrain_dat(12, mixed_octree(), mixed_veins());
  // Another entry comes first in the zip, so the loader must pick terrain.dat by name.
  const auto save =
      testing::write_save_zip(dir.path() / "World.save", {{"world.xml", "<WorldData/>"}, {"terrain.dat", bytes}});
  const auto loaded = load_terrain_archive(save);
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  EXPECT_EQ(loaded->veins.size(), 3u);
  EXPECT_EQ(write_terrain_archive(*loaded), bytes);
}

TEST(TerrainArchiveLoad, ShowsTheHeldErrorTextUnchanged) {
  testing::TempDir dir;
  const auto missing_entry = testing::write_save_zip(dir.path() / "NoTerrain.save", {{"world.xml", "<WorldData/>"}});
  // Max depth and a leaf flag byte make 5 bytes; the leaf's density would be byte 5, hence the
  // text expected below.
  const auto short_entry = testing::write_save_zip(dir.path() / "Short.save", {{"terrain.dat", u32_le(5) + "\x01"}});
  const auto absent = dir.path() / "Absent.save";

  struct Row {
    const char* name;
    std::filesystem::path save;
    bool from_archive;  // else the parse
  };
  const Row rows[] = {
      {"no such file", absent, true},
      {"no terrain entry", missing_entry, true},
      {"cut terrain entry", short_entry, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto loaded = load_terrain_archive(row.save);
    ASSERT_FALSE(loaded);
    // The error is a variant holding either the archive's failure or the parser's, so a caller can
    // tell by its type which stage failed.
    EXPECT_EQ(std::holds_alternative<SaveArchiveError>(loaded.error()), row.from_archive);
    if (row.from_archive) {
      const auto direct = read_archive_entry(row.save, "terrain.dat");
      ASSERT_FALSE(direct);
      EXPECT_EQ(to_string(loaded.error()), to_string(direct.error()));
    } else {
      EXPECT_EQ(to_string(loaded.error()), "terrain.dat truncated at byte 5: needed 1 more bytes");
    }
  }
}

}  // namespace
}  // namespace stationeers
