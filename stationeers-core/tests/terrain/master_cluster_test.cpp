/*
 * Covers the octree clusters of the base terrain from file bytes to answered queries. The parser
 * tests feed hand-built octrees through cluster_bytes and check inner nodes, depth bounds and
 * error texts. The store tests write files, open a store, and then request clusters or query
 * voxels; the store loads a cluster on its first request and keeps the octree or the failure for
 * later ones. Opening therefore has to follow the writes that should be seen, and repeated
 * requests on one store can answer differently from the first. The closing tests put a memory
 * budget around loading and call the single-file loader directly.
 */
#include "stationeers/terrain/master_cluster.hpp"

#include <sys/stat.h>  // mkfifo

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "stationeers/fixtures/cluster_writer.hpp"
#include "support/install_tree.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/terrain_writer.hpp"

namespace stationeers {
namespace {

using testing::cluster_bytes;
using testing::cluster_file;
using testing::gzip_bytes;
using testing::inner_node;
using testing::leaf_node;
using testing::nested_octree;

std::string air() { return leaf_node(0, 0); }

// Root inner; child 0 inner with eight distinct leaves; child 7 a solid leaf;
// the rest air. Densities of child 0's leaves: 255, 255, 0, 0, 0, 0, 0, 1;
// types 1, 2, 0, 0, 0, 0, 0, 4.
std::string sample_octree() {
  // The writer's child order puts x in bit 0, y in bit 1 and z in bit 2, so child 1 is the upper x
  // half and child 7 the upper half on each axis. Child 0 therefore spans 0 to 511 on each axis,
  // and its own child 1 starts at x 256.
  return inner_node({inner_node({leaf_node(255, 1), leaf_node(255, 2), leaf_node(0, 0), leaf_node(0, 0),
                                 leaf_node(0, 0), leaf_node(0, 0), leaf_node(0, 0), leaf_node(1, 4)}),
                     air(), air(), air(), air(), air(), air(), leaf_node(200, 8)});
}

TEST(MasterClusterIndex, TakesBitsTenAndElevenOfEachAxis) {
  struct Row {
    const char* name;
    std::uint32_t x, y, z, index;
  };
  // Bit 10 of x, y and z gives index bits 0, 1 and 2, and bit 11 gives bits 3, 4 and 5. The far
  // corner sets all six, hence 63. 4096 + 1024 has bits 12 and 10 set; bit 12 is dropped and the
  // index is 1.
  const Row rows[] = {
      {"origin", 0, 0, 0, 0},
      {"last voxel of cluster 0", 1023, 1023, 1023, 0},
      {"x bit 10", 1024, 0, 0, 1},
      {"y bit 10", 0, 1024, 0, 2},
      {"z bit 10", 0, 0, 1024, 4},
      {"x bit 11", 2048, 0, 0, 8},
      {"y bit 11", 0, 2048, 0, 16},
      {"z bit 11", 0, 0, 2048, 32},
      {"far corner", 4095, 4095, 4095, 63},
      {"higher bits ignored", 4096 + 1024, 0, 8192, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(master_cluster_index(row.x, row.y, row.z), row.index);
  }
  EXPECT_EQ(master_cluster_file_name(0), "Terrain0.dat");
  EXPECT_EQ(master_cluster_file_name(63), "Terrain63.dat");
}

TEST(ParseMasterChunk, DerivesInnerNodesFromTheirChildren) {
  auto parsed = parse_master_chunk(cluster_bytes(sample_octree()) + "trailing bytes are ignored");
  ASSERT_TRUE(parsed) << to_string(parsed.error());
  const ClusterNode root = parsed->root();
  ASSERT_FALSE(root.is_leaf());
  const ClusterNode inner = root.child(0);
  ASSERT_FALSE(inner.is_leaf());
  EXPECT_EQ(inner.density(), 63);  // (255 + 255 + 1) / 8, rounded down
  // Types combine by bitwise or, here 1 | 2 | 4 = 7, so an inner node's type tells which type bits
  // occur below it.
  EXPECT_EQ(inner.nodeType(), 7);
  EXPECT_EQ(inner.edge(), 512u);
  EXPECT_EQ(inner.child(7).density(), 1);
  // Child 7 lies in the upper half on each axis, so its corner is the parent's corner plus half of
  // the parent's edge of 512.
  EXPECT_EQ(inner.child(7).x0(), 256u);
  EXPECT_EQ(inner.child(7).y0(), 256u);
  EXPECT_EQ(inner.child(7).z0(), 256u);
  EXPECT_TRUE(root.child(7).is_leaf());
  EXPECT_EQ(root.child(7).density(), 200);
  // The root: (63 + 200) / 8 and 7 | 8.
  EXPECT_EQ(root.density(), 32);
  // The root is derived from its direct children's finished values: 263 / 8 rounds down to 32.
  // Children have to be complete before their parent, or the 63 and the 7 would be missing.
  EXPECT_EQ(root.nodeType(), 15);
  // One root, its eight children, and the eight leaves below child 0.
  EXPECT_EQ(parsed->node_count(), 17u);
}

TEST(ParseMasterChunk, KeepsEachNodesChildrenApartAtEveryLevel) {
  // Two inner children at depth 1 with inner grandchildren of their own: the
  // level-by-level layout must still find each node's own children.
  auto grandchild = [](std::uint8_t density) {
    // The last leaf is the same in each grandchild, and the density of the first tells the
    // grandchildren apart; swapped blocks would show as a wrong number.
    return inner_node({leaf_node(density, 1), air(), air(), air(), air(), air(), air(), leaf_node(8, 2)});
  };
  const std::string octree =
      inner_node({air(), inner_node({grandchild(16), air(), air(), air(), air(), air(), air(), grandchild(32)}), air(),
                  leaf_node(50, 5), inner_node({air(), air(), grandchild(64), air(), air(), air(), air(), air()}),
                  air(), air(), air()});
  auto parsed = parse_master_chunk(cluster_bytes(octree));
  ASSERT_TRUE(parsed) << to_string(parsed.error());
  const ClusterNode root = parsed->root();
  EXPECT_EQ(root.child(1).child(0).child(0).density(), 16);
  EXPECT_EQ(root.child(1).child(7).child(0).density(), 32);
  EXPECT_EQ(root.child(1).child(7).child(7).nodeType(), 2);
  EXPECT_EQ(root.child(4).child(2).child(0).density(), 64);
  EXPECT_TRUE(root.child(4).child(3).is_leaf());
  EXPECT_EQ(root.child(3).density(), 50);
  // Rounding happens at each level: the grandchildren give 24 / 8 = 3 and 40 / 8 = 5, and their
  // parent (3 + 5) / 8 = 1.
  EXPECT_EQ(root.child(1).density(), ((16 + 8) / 8 + (32 + 8) / 8) / 8);
}

TEST(ParseMasterChunk, TakesTheOctreesBlocksFromTheBudget) {
  // The sample holds three blocks: the root's, its children's, child 0's children's.
  const std::string bytes = cluster_bytes(sample_octree());
  // There is one block for the root and one for the children of each inner node. The message
  // checked below names 71 bytes, one less than 3 * 24, so a change to the size of ClusterBlock
  // also needs a new expected text.
  const std::uint64_t needed = 3 * sizeof(detail::ClusterBlock);
  detail::MemoryBudget tight(needed - 1);
  auto refused = parse_master_chunk(bytes, &tight);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ClusterParseError::Kind::OverBudget);
  EXPECT_EQ(to_string(refused.error()), "the base terrain would take more than 71 bytes of memory");
  EXPECT_TRUE(tight.take(tight.total()));  // a refusal takes nothing

  // A budget of exactly the needed size has to be enough; together with the refusal at one byte
  // less this fixes the amount that is charged.
  detail::MemoryBudget exact(needed);
  auto parsed = parse_master_chunk(bytes, &exact);
  ASSERT_TRUE(parsed) << to_string(parsed.error());
  EXPECT_EQ(parsed->memory_bytes(), needed);
  EXPECT_FALSE(exact.take(1));  // the octree's bytes stay taken
}

TEST(ParseMasterChunk, RejectsShortInputWithTheFieldThatWasMissing) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // A zero flags byte starts an inner node. The count form of the constructor is needed because a
  // literal holding just a zero byte would become an empty string.
  std::string seven_children = std::string(1, '\0');
  for (int i = 0; i < 7; ++i) seven_children += air();
  // A leaf is read as a flags byte of 1, then density, then type, and each row cuts the input
  // before the next field. An inner node with seven children fails on the flags of the eighth,
  // since nothing in the format marks where the list ends.
  const Row rows[] = {
      {"empty", "", "reading maxDepth: failed to fill whole buffer"},
      {"two bytes", std::string("\x0a\x00", 2), "reading maxDepth: failed to fill whole buffer"},
      {"no root", cluster_bytes(""), "unexpected EOF reading node flags"},
      {"leaf without density", cluster_bytes("\x01"), "unexpected EOF reading leaf density"},
      {"leaf without type", cluster_bytes(std::string("\x01\xff", 2)), "unexpected EOF reading leaf nodeType"},
      {"inner node short of a child", cluster_bytes(seven_children), "unexpected EOF reading node flags"},
      {"nested past the depth bound", cluster_bytes(nested_octree(33)), "octree deeper than 32 levels"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_master_chunk(row.bytes);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(to_string(parsed.error()), row.message);
  }
  // As deep as allowed: read iteratively, nothing below the voxel is visited.
  auto deep = parse_master_chunk(cluster_bytes(nested_octree(32)));
  // Depth 32 is accepted and 33 is refused, so the bound is inclusive.
  ASSERT_TRUE(deep) << to_string(deep.error());
  // Halving 1024 ten times reaches edge 1, so the search for size 1 ends there although the octree
  // goes on for more levels.
  EXPECT_EQ(deep->root().find(0, 0, 0, 1).edge(), 1u);
}

class MasterClusterStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { terrain_ = testing::make_terrain_folder(testing::make_install(dir_.path()), "Mars"); }

  // Writes the bytes as they are, without compressing them, so tests can also store damaged files.
  // The returned path serves for building expected messages.
  std::filesystem::path write(std::uint32_t index, std::string_view bytes) {
    return testing::write_bytes(terrain_ / master_cluster_file_name(index), bytes);
  }

  testing::TempDir dir_;
  std::filesystem::path terrain_;
};

TEST_F(MasterClusterStoreTest, RecordsRegularFilesAsPresent) {
  write(0, cluster_file(air()));
  write(17, cluster_file(air()));
  // A folder with a cluster's name is not a regular file and must not be listed as present.
  testing::make_folder(terrain_ / "Terrain5.dat");
  write(64, cluster_file(air()));  // beyond the 64 clusters of a 4096 world
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  EXPECT_EQ(store.per_axis(), 4u);
  EXPECT_EQ(store.total(), 64u);
  // The indices are expected in ascending order, and the exact comparison also shows that neither
  // 5 nor 64 was recorded.
  EXPECT_EQ(store.present_clusters(), (std::vector<std::uint32_t>{0, 17}));
  EXPECT_EQ(store.dir(), terrain_);
}

TEST_F(MasterClusterStoreTest, WorldSizeBoundsTheSlots) {
  struct Row {
    const char* name;
    std::uint32_t world_size;
    std::uint32_t per_axis;
  };
  // The index tells four clusters apart per axis, so a larger size gets no
  // more slots (and opening does not examine millions of names).
  const Row rows[] = {{"below one cluster", 1023, 0},
                      {"two", 2048, 2},
                      {"game size", 4096, 4},
                      {"not a multiple", 4500, 4},
                      {"huge", 4000000000u, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MasterClusterStore store = open_master_cluster_store(terrain_, row.world_size);
    EXPECT_EQ(store.world_size(), row.world_size);
    EXPECT_EQ(store.per_axis(), row.per_axis);
    EXPECT_EQ(store.total(), row.per_axis * row.per_axis * row.per_axis);
  }
}

TEST_F(MasterClusterStoreTest, GetAnswersInTheSpecifiedOrder) {
  write(0, cluster_file(sample_octree()));
  write(1, gzip_bytes(std::string("\x0a\x00", 2)));
  write(2, "not gzip at all");
  write(3, cluster_file(sample_octree()));
  testing::make_folder(terrain_ / "Terrain5.dat");
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  // The store looked at the folder when it was opened, so cluster 3 counts as present and its
  // first load fails on opening. Removing the file before that point would turn it into an absent
  // cluster, which reads as empty.
  std::filesystem::remove(terrain_ / "Terrain3.dat");  // present when opened, gone when loaded

  const std::string dir = terrain_.string();
  struct Row {
    const char* name;
    std::uint32_t index;
    std::string first;   // error text, or "" for success
    std::string second;  // the same request again
  };
  const std::string short_chunk =
      "malformed master chunk " + dir + "/Terrain1.dat: reading maxDepth: failed to fill whole buffer";
  const std::string not_gzip = "could not gunzip " + dir + "/Terrain2.dat: incorrect header check";
  const std::string gone = "could not open " + dir + "/Terrain3.dat: No such file or directory";
  // The first failing request reports the cause itself. Later ones wrap the remembered text in the
  // malformed form with the path, so the path appears twice for indices 1 to 3. An index out of
  // range belongs to no slot, and both requests give the same text.
  const Row rows[] = {
      {"loaded", 0, "", ""},
      {"absent file reads as the empty leaf", 9, "", ""},
      {"folder in the file's place", 5, "", ""},
      {"index out of range", 64, "malformed master chunk " + dir + ": chunk index 64 out of range (max 64)",
       "malformed master chunk " + dir + ": chunk index 64 out of range (max 64)"},
      {"short chunk, then remembered", 1, short_chunk,
       "malformed master chunk " + dir + "/Terrain1.dat: " + short_chunk},
      {"gunzip failure, then remembered", 2, not_gzip, "malformed master chunk " + dir + "/Terrain2.dat: " + not_gzip},
      {"open failure, then remembered", 3, gone, "malformed master chunk " + dir + "/Terrain3.dat: " + gone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both requests run on the same store and in this order; with a new store for each, the
    // remembered form would not appear.
    for (const std::string& expected : {row.first, row.second}) {
      auto root = master_cluster_get(store, row.index);
      if (expected.empty()) {
        ASSERT_TRUE(root) << to_string(root.error());
      } else {
        ASSERT_FALSE(root);
        EXPECT_EQ(to_string(root.error()), expected);
      }
    }
  }
  EXPECT_EQ(master_cluster_get(store, 0)->density(), 32);
  // An absent cluster still gets a node at its own place in the world, so that position checks on
  // the answer hold: 1024 + 2048 = 3072 on x.
  const ClusterNode empty = *master_cluster_get(store, 9);
  EXPECT_TRUE(empty.is_leaf());
  EXPECT_EQ(empty.density(), 0);
  EXPECT_EQ(empty.nodeType(), 0);
  EXPECT_EQ(empty.x0(), 3072u);  // index 9: x bits 10 and 11 set
  EXPECT_EQ(empty.z0(), 0u);
  // The first load failed in parsing and was Malformed already, so for this index the kind does
  // not change between requests; the wrapped text is what differs.
  EXPECT_EQ(master_cluster_get(store, 1).error().kind, MasterClusterError::Kind::Malformed);

  // A remembered failure does not look at the file again, even once it is good.
  write(1, cluster_file(air()));
  EXPECT_FALSE(master_cluster_get(store, 1));
}

TEST_F(MasterClusterStoreTest, SmallWorldHasNoClusters) {
  write(0, cluster_file(leaf_node(255, 1)));
  // 1000 is below one cluster width, so the store has no slots and the solid file written above is
  // not consulted.
  const MasterClusterStore store = open_master_cluster_store(terrain_, 1000);
  auto root = master_cluster_get(store, 0);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message, "chunk index 0 out of range (max 0)");
  // The same position that fails as a direct cluster request succeeds as a query: outside the
  // store's clusters a query answers with an empty leaf, not an error.
  auto query = octree_query(store, 5, 5, 5, 1);
  ASSERT_TRUE(query && query->has_value());
  EXPECT_EQ((*query)->density, 0);
  EXPECT_EQ((*query)->nodeType, 0);
  EXPECT_TRUE((*query)->node.is_leaf());
}

TEST_F(MasterClusterStoreTest, QueriesStopAtTheNodeSizeOrALeaf) {
  // Cluster 0 of the sample octree, and cluster 1 (x from 1024) a root leaf.
  write(0, cluster_file(sample_octree()));
  write(1, cluster_file(leaf_node(90, 3)));
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  struct Row {
    const char* name;
    std::uint32_t x, y, z, node_size;
    std::uint8_t density, type;
    std::uint32_t edge;
    bool leaf;
  };
  // The walk halves the edge until it equals the requested size or the node is a leaf. At (300, 5,
  // 5) it enters child 0, since 300 is below 512, and then that node's child 1, since 300 is at
  // least 256: density 255, type 2. At (1000, 600, 700) each coordinate is at least 512, so it
  // ends at child 7. An edge larger than the requested size shows that a leaf stopped it.
  const Row rows[] = {
      {"size 1024 is the root", 5, 5, 5, 1024, 32, 15, 1024, false},
      {"size 512 in child 0", 5, 5, 5, 512, 63, 7, 512, false},
      {"size 256 reaches a leaf of child 0", 5, 5, 5, 256, 255, 1, 256, true},
      {"size 1 stops at that leaf", 5, 5, 5, 1, 255, 1, 256, true},
      {"upper x half of child 0", 300, 5, 5, 1, 255, 2, 256, true},
      {"high corner of child 0", 511, 511, 511, 32, 1, 4, 256, true},
      {"child 7 is a leaf", 1000, 600, 700, 1, 200, 8, 512, true},
      {"a root leaf answers every size", 1024 + 77, 8, 900, 1, 90, 3, 1024, true},
      {"and again at 1024", 2047, 1023, 1023, 1024, 90, 3, 1024, true},
      {"absent cluster", 3000, 3000, 3000, 32, 0, 0, 1024, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto query = octree_query(store, row.x, row.y, row.z, row.node_size);
    ASSERT_TRUE(query) << to_string(query.error());
    ASSERT_TRUE(query->has_value());
    // The outer layer tells whether loading worked and the inner one whether there is an answer,
    // hence the two dereferences after both were checked.
    const ClusterQuery& answer = **query;
    EXPECT_EQ(answer.density, row.density);
    EXPECT_EQ(answer.nodeType, row.type);
    EXPECT_EQ(answer.node.edge(), row.edge);
    EXPECT_EQ(answer.node.is_leaf(), row.leaf);
    // The position is in world voxels, so for cluster 1 this also checks that nodes carry the
    // cluster's offset of 1024.
    EXPECT_TRUE(answer.node.contains(row.x, row.y, row.z));
    const std::optional<ClusterQuery> probe = octree_probe(store, row.x, row.y, row.z, row.node_size);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->density, row.density);
  }
  // 2048 is larger than a cluster, so no node can have that size. The query succeeds without an
  // answer, which callers must tell apart from a failed load.
  auto too_big = octree_query(store, 5, 5, 5, 2048);
  ASSERT_TRUE(too_big);
  EXPECT_FALSE(too_big->has_value());
  EXPECT_FALSE(octree_probe(store, 5, 5, 5, 2048));
}

TEST_F(MasterClusterStoreTest, QueriesIntoAFailedClusterFailOrAnswerNothing) {
  write(0, "broken");
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  auto query = octree_query(store, 1, 1, 1, 1);
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().kind, MasterClusterError::Kind::Gunzip);
  // The probe has no error channel: a failed cluster looks the same as a request without an
  // answer. It comes after the first query, so the failure it meets is the remembered one.
  EXPECT_FALSE(octree_probe(store, 1, 1, 1, 1));
  auto again = octree_query(store, 1, 1, 1, 1);
  ASSERT_FALSE(again);
  // The kind changes from Gunzip to Malformed once the failure is remembered, so code that
  // branches on the cause sees it just on the first request.
  EXPECT_EQ(again.error().kind, MasterClusterError::Kind::Malformed);
}

TEST_F(MasterClusterStoreTest, ConcurrentFirstRequestsAllSeeOneCluster) {
  write(0, cluster_file(sample_octree()));
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  // The threads only count wrong answers, and the check follows after all have been joined.
  // Cluster 0 is not loaded beforehand, so the eight threads can meet in its first load.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto query = octree_query(store, 5, 5, 5, 512);
        // Density 63 belongs to child 0, which is an inner node, so a thread that saw the octree
        // before its derived values were complete would be counted.
        if (!query || !query->has_value() || (*query)->density != 63) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MasterClusterStoreTest, PreloadLoadsEveryPresentClusterOnce) {
  for (std::uint32_t index : {0u, 1u, 8u, 40u}) write(index, cluster_file(sample_octree()));
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  auto loaded = preload_master_clusters(store);
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  EXPECT_EQ(*loaded, 4u);
  // Kept: the files are no longer needed.
  std::filesystem::remove_all(terrain_);
  // The folder is gone by now, so a store that kept only paths would fail here. The root density
  // of 32 shows that the whole octree was kept.
  EXPECT_EQ(master_cluster_get(store, 40)->density(), 32);
}

TEST_F(MasterClusterStoreTest, PreloadReturnsTheFailure) {
  write(0, cluster_file(sample_octree()));
  // Cluster 6 is the only bad one, which makes the reported path predictable even when several
  // workers load at once.
  write(6, cluster_file(nested_octree(40)));
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096);
  auto loaded = preload_master_clusters(store);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(to_string(loaded.error()),
            "malformed master chunk " + (terrain_ / "Terrain6.dat").string() + ": octree deeper than 32 levels");
}

// ---------------------------------------------------------------------------
// One memory budget for the whole store: what loading clusters take while
// they load, and what loaded clusters keep.

// Every node split down to `depth` levels: 8^depth leaves, and an octree
// about as large as its file's inflated bytes.
std::string full_octree(unsigned depth) {
  // A leaf takes three bytes in the file and an inner node one. Depth 6 gives 262144 leaves and
  // 37449 inner nodes, so 823881 bytes, against 37450 blocks of 24 bytes in memory, 898800 bytes.
  if (depth == 0) return leaf_node(255, 1);
  const std::string child = full_octree(depth - 1);
  return inner_node({child, child, child, child, child, child, child, child});
}

std::string budget_text(std::uint64_t budget) {
  return "the base terrain would take more than " + std::to_string(budget) + " bytes of memory";
}

TEST_F(MasterClusterStoreTest, AClusterPastTheBudgetFailsAndIsRemembered) {
  const std::filesystem::path path = write(3, cluster_file(sample_octree()));
  // The sample octree alone needs 72 bytes, so a budget of 16 cannot hold it.
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096, 16);
  auto first = master_cluster_get(store, 3);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, MasterClusterError::Kind::TooLarge);
  const std::string text = "could not load " + path.string() + ": " + budget_text(16);
  EXPECT_EQ(to_string(first.error()), text);
  auto again = master_cluster_get(store, 3);
  ASSERT_FALSE(again);
  EXPECT_EQ(to_string(again.error()), "malformed master chunk " + path.string() + ": " + text);
  // A cluster without a file takes nothing.
  EXPECT_TRUE(master_cluster_get(store, 4));
}

TEST_F(MasterClusterStoreTest, WhatALoadHeldIsGivenBackAndOnlyTheOctreesStay) {
  const std::string file = cluster_file(full_octree(6));
  // This load has no budget and serves to measure what one octree keeps, so the budget below
  // follows the block size without a fixed number.
  auto alone = load_master_chunk(write(0, file));
  ASSERT_TRUE(alone) << to_string(alone.error());
  const std::uint64_t kept = alone->memory_bytes();
  // Two octrees and one load's file and inflated bytes (under 1.5 MiB); a
  // third octree does not fit beside two.
  const std::uint64_t budget = 2 * kept + (std::uint64_t{3} << 19);
  for (std::uint32_t index : {1u, 2u}) write(index, file);
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096, budget);
  for (std::uint32_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    auto root = master_cluster_get(store, index);
    ASSERT_TRUE(root) << to_string(root.error());
  }
  auto third = master_cluster_get(store, 2);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().kind, MasterClusterError::Kind::TooLarge);
  // The message names the store's whole budget, not the part that was still free when the load was
  // refused.
  EXPECT_EQ(third.error().message, budget_text(budget));
}

TEST_F(MasterClusterStoreTest, PreloadOfManyLargeClustersStopsAtTheBudget) {
  // Sixteen clusters loading on every worker at once, in a budget that holds
  // three of them.
  const std::string file = cluster_file(full_octree(6));
  for (std::uint32_t index = 0; index < 16; ++index) write(index, file);
  // Sixteen octrees of 898800 bytes come to about 14 million, more than twice the 6291456 allowed,
  // so the preload must fail in whatever order the workers run.
  const std::uint64_t budget = std::uint64_t{6} << 20;
  const MasterClusterStore store = open_master_cluster_store(terrain_, 4096, budget);
  auto loaded = preload_master_clusters(store);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, MasterClusterError::Kind::TooLarge);
  // Which cluster is refused first depends on the threads, so the test compares the message
  // without a path.
  EXPECT_EQ(loaded.error().message, budget_text(budget));
}

TEST(LoadMasterChunk, ReadsAGzipClusterFile) {
  testing::TempDir dir;
  const std::filesystem::path path = dir.write_file("Terrain0.dat", cluster_file(sample_octree(), 7));
  auto octree = load_master_chunk(path);
  ASSERT_TRUE(octree) << to_string(octree.error());
  EXPECT_EQ(octree->root().child(0).density(), 63);
  auto missing = load_master_chunk(dir.path() / "Terrain1.dat");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, MasterClusterError::Kind::Open);
  // A FIFO put in a cluster's place after the store looked: opened without
  // blocking, and refused.
  const std::filesystem::path fifo = dir.path() / "Terrain2.dat";
  // Opening a FIFO for reading normally waits for a writer, and none comes here; a loader that
  // opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refused = load_master_chunk(fifo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "could not open " + fifo.string() + ": not a regular file");
}

}  // namespace
}  // namespace stationeers
