/*
 * Checks how a vein plan prepares the rules and decides which of them apply to a chunk. Rules are
 * written as XML, parsed and put in a context, from which the plan is built; matching then fills a
 * scratch with the indices of the passing rules. The scratch is reused from chunk to chunk, so
 * tests move it between heights and plans to show that nothing stale remains. One table also runs
 * the full chunk simulation, which must agree with the plan.
 */
#include "ores/vein_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ores/rule_text.hpp"
#include "stationeers/ores/vein_simulation.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

using detail::SurfaceNeed;
using detail::VeinPlan;
using testing::one_rule;
using testing::rules_from;

// A radius this large keeps the sphere from excluding any chunk used here, so the rules'
// conditions alone decide.
SimulationSphere everywhere() { return SimulationSphere{0, 0, 0, 1e9}; }

// The rules the plan matches for the chunk, with a scratch of its own.
std::vector<std::uint32_t> matched(const SimulationContext& context, ChunkCorner corner) {
  const VeinPlan plan(context, everywhere());
  VeinPlan::Scratch scratch;
  detail::ChunkTerrain terrain(context, corner);
  const bool any = plan.match(corner, terrain, scratch);
  // The return value and the list must tell the same story, since a caller may rely on either.
  EXPECT_EQ(any, !scratch.matched.empty());
  return scratch.matched;
}

// The placed veins are thrown away; the counter alone shows whether a rule took effect.
std::uint32_t clusters_accepted(const SimulationContext& context, ChunkCorner corner) {
  SimulationCounters counters;
  std::vector<PlacedVein> veins;
  simulate_chunk(context, corner, everywhere(), counters, veins);
  return counters.clusters_accepted;
}

TEST(VeinPlanMatch, DepthAndTheConditionsThatAreNotCompared) {
  struct Row {
    const char* name;
    const char* conditions;
    std::int32_t y;
    bool exclude_regions;
    bool matches;
  };
  // The depth compared is the chunk's y plus 16: y 0 gives 16, y 32 gives 48 and y 64 gives 80,
  // which lies between 50 and 100. Text that is no number reads as 0, while nan is kept and fails
  // all three comparisons. Without a store the surface bit counts as clear, so a Surface condition
  // fails and its negation passes.
  const Row rows[] = {
      {"no conditions", "", 0, false, true},
      {"Depth not a number without operator is equal to 0", "<Depth Depth=\"x\"/>", 0, false, false},
      {"depth value of y 0 is 16", "<Depth Depth=\"16\"/>", 0, false, true},
      {"Greater 15.5", "<Depth Depth=\"15.5\" Operator=\"Greater\"/>", 0, false, true},
      {"Less 16 at y 0", "<Depth Depth=\"16\" Operator=\"Less\"/>", 0, false, false},
      {"Less 16.5 at y 0", "<Depth Depth=\"16.5\" Operator=\"Less\"/>", 0, false, true},
      {"Less 16.5 at y 32", "<Depth Depth=\"16.5\" Operator=\"Less\"/>", 32, false, false},
      {"nan Greater", "<Depth Depth=\"nan\" Operator=\"Greater\"/>", 0, false, false},
      {"nan Less", "<Depth Depth=\"nan\" Operator=\"Less\"/>", 0, false, false},
      {"nan Equal", "<Depth Depth=\"nan\"/>", 0, false, false},
      {"Difficulty passes", "<Difficulty Id=\"Hard\"/>", 0, true, true},
      {"Region passes", "<Region Id=\"North\"/>", 0, false, true},
      {"Region excluded", "<Region Id=\"North\"/>", 0, true, false},
      {"Surface without store", "<Surface/>", 0, false, false},
      {"Surface FALSE without store", "<Surface Value=\"FALSE\"/>", 0, false, true},
      {"all must pass", "<Depth Depth=\"100\" Operator=\"Less\"/><Depth Depth=\"50\" Operator=\"Greater\"/>", 64,
       false, true},
      {"one fails", "<Depth Depth=\"100\" Operator=\"Less\"/><Depth Depth=\"50\" Operator=\"Greater\"/>", 0, false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const VeinRules rules = one_rule("", row.conditions);
    const SimulationContext context{rules, nullptr, 0, 4096, row.exclude_regions};
    // The single rule has index 0, so the list is either that index or empty.
    EXPECT_EQ(matched(context, ChunkCorner{0, row.y, 0}), row.matches ? std::vector<std::uint32_t>{0}
                                                                       : std::vector<std::uint32_t>{});
    // The simulation agrees: a chunk without a matching rule adds nothing.
    EXPECT_EQ(clusters_accepted(context, ChunkCorner{0, row.y, 0}), row.matches ? 1u : 0u);
  }
}

// Rules a to d have indices 0 to 3. They name no veins, which does not matter for matching: the
// conditions alone are tested. Rule c cannot pass in the tests below, as they give no store.
constexpr std::string_view kBandedRules = R"(<D>
    <Minables Id="a"><Depth Depth="100" Operator="Greater"/></Minables>
    <Minables Id="b"></Minables>
    <Minables Id="c"><Surface/></Minables>
    <Minables Id="d"><Depth Depth="100" Operator="Less"/></Minables></D>)";

TEST(VeinPlanMatch, EveryPassingRuleInRuleOrder) {
  const VeinRules rules = rules_from(kBandedRules);
  const SimulationContext context{rules, nullptr, 0, 4096, false};
  // Depth 16 passes b and d, and so does depth 80 at y 64; depth 144 at y 128 passes a and b.
  EXPECT_EQ(matched(context, ChunkCorner{0, 0, 0}), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(matched(context, ChunkCorner{0, 128, 0}), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(matched(context, ChunkCorner{0, 64, 0}), (std::vector<std::uint32_t>{1, 3}));
}

// A worker's scratch keeps the rules of the layer it last saw: moving to
// another height, and back, must not leave the old layer's rules in place,
// nor the last chunk's matches.
TEST(VeinPlanMatch, AScratchFollowsTheLayerItIsAskedAbout) {
  const VeinRules rules = rules_from(kBandedRules);
  const SimulationContext context{rules, nullptr, 0, 4096, false};
  const VeinPlan plan(context, everywhere());
  VeinPlan::Scratch scratch;
  struct Step {
    std::int32_t y;
    std::vector<std::uint32_t> rules;
  };
  // The repeated 0 asks about an unchanged layer, the next steps cross the depth limit of 100 and
  // return, and the last one tries a height far above it.
  const Step steps[] = {{0, {1, 3}}, {0, {1, 3}}, {128, {0, 1}}, {0, {1, 3}}, {4064, {0, 1}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.y);
    const ChunkCorner corner{-32, step.y, 32};
    // The terrain belongs to one chunk and is made anew in each step; the scratch is what carries
    // over.
    detail::ChunkTerrain terrain(context, corner);
    EXPECT_TRUE(plan.match(corner, terrain, scratch));
    EXPECT_EQ(scratch.matched, step.rules);
  }
  // A layer where nothing passes clears the matches too.
  const VeinRules deep = one_rule("", "<Depth Depth=\"0\" Operator=\"Less\"/>");
  const SimulationContext none{deep, nullptr, 0, 4096, false};
  const VeinPlan empty(none, everywhere());
  detail::ChunkTerrain terrain(none, ChunkCorner{0, 0, 0});
  // The scratch comes from the other plan, last used at height 4064, and gets a leftover match by
  // hand. A false result must still empty the list, or a reader of the scratch would see rule 7.
  scratch.matched = {7};
  EXPECT_FALSE(empty.layer_has_rules(0, scratch));
  EXPECT_FALSE(empty.match(ChunkCorner{0, 0, 0}, terrain, scratch));
  EXPECT_TRUE(scratch.matched.empty());
}

TEST(VeinPlan, PreparesEachRulesCandidatesAttemptsAndSurfaceNeed) {
  testing::TempDir dir;
  // A store with no cluster files: the surface bit may be set in principle.
  const MasterClusterStore store = open_master_cluster_store(dir.path(), 4096);
  // The need combines a rule's Surface conditions into one value: Any without a condition, Set or
  // Clear when they agree, and Never when they contradict each other or ask for a set bit with no
  // store to supply it.
  struct Row {
    const char* name;
    const char* conditions;
    bool with_store;
    SurfaceNeed need;
  };
  const Row rows[] = {
      {"no Surface condition", "<Depth Depth=\"5\"/>", true, SurfaceNeed::Any},
      {"Surface", "<Surface/>", true, SurfaceNeed::Set},
      {"Surface without a store can never pass", "<Surface/>", false, SurfaceNeed::Never},
      {"Surface false", "<Surface Value=\"false\"/>", false, SurfaceNeed::Clear},
      {"the same twice", "<Surface/><Surface Value=\"true\"/>", true, SurfaceNeed::Set},
      {"two that disagree", "<Surface/><Surface Value=\"false\"/>", true, SurfaceNeed::Never},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const VeinRules rules = one_rule("", row.conditions);
    const VeinPlan plan(SimulationContext{rules, row.with_store ? &store : nullptr, 0, 4096, false}, everywhere());
    // Fatal, because the next line reads the first rule.
    ASSERT_EQ(plan.rules().size(), 1u);
    EXPECT_EQ(plan.rules()[0].surface, row.need);
  }

  // Candidates in the rule's order, a repeat counted twice, an unknown name
  // left out; the weights summed as floats; the density clamped and scaled.
  const VeinRules rules = rules_from(R"(<D><OreVein Id="V" Type="Iron" Weight="1.5"/>
      <OreVein Id="W" Type="Gold" Weight="0.25"/>
      <Minables Id="r" OreDensity="0.5"><OreVein Id="W"/><OreVein Id="nothing"/><OreVein Id="V"/>
        <OreVein Id="W"/></Minables>
      <Minables Id="dense" OreDensity="40"><OreVein Id="V"/></Minables></D>)");
  const VeinPlan plan(SimulationContext{rules, nullptr, 0, 4096, false}, everywhere());
  ASSERT_EQ(plan.rules().size(), 2u);
  // The indices are looked up by name, so the test does not depend on how the definitions are
  // numbered.
  const std::uint32_t v = *rules.find_definition("V");
  const std::uint32_t w = *rules.find_definition("W");
  EXPECT_EQ(plan.rules()[0].candidates, (std::vector<std::uint32_t>{w, v, w}));
  EXPECT_EQ(plan.rules()[0].weights, (std::vector<float>{0.25f, 1.5f, 0.25f}));
  // 0.25 + 1.5 + 0.25 is exact in binary, so the float sum can be compared for equality.
  EXPECT_EQ(plan.rules()[0].total, 2.0f);
  // The scale is 12 times the density: 0.5 gives 6, while 40 is first clamped to 10 and gives 120.
  EXPECT_EQ(plan.rules()[0].attempts_scale, 6.0);
  EXPECT_EQ(plan.rules()[1].attempts_scale, 120.0);
}

}  // namespace
}  // namespace stationeers
