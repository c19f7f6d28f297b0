/*
 * Replays vein placement one chunk at a time. The constructor prepares weights, attempt scales and
 * surface needs once; fill_layer keeps the rules that can pass at one chunk height; simulate then
 * makes the draws for the rules matched in a chunk. The plan itself stays constant in these calls,
 * and Scratch carries the working state. The order of rules and draws decides the result, so it
 * must not change.
 */
#include "ores/vein_plan.hpp"

#include <algorithm>
#include <utility>

#include "ores/chunk_grid.hpp"  // chunk_seed
#include "ores/vein_math.hpp"
#include "stationeers/ores/subtractive_random.hpp"

namespace stationeers::detail {

namespace {

// The chunk's depth value: the height of its middle above the world's bottom.
float depth_value(std::int32_t chunk_y) { return static_cast<float>(chunk_y) + 16.0f; }

// A condition that does not look at the surface bit; Surface passes here.
bool passes_without_surface(const PlacementCondition& condition, float depth, bool exclude_region_rules) {
  switch (condition.kind) {
    case PlacementCondition::Kind::Surface:
      return true;
    case PlacementCondition::Kind::DepthEqual:
      // Exact comparison works because depths are whole numbers: a chunk at y 64 has depth 80, so
      // only a value of exactly 80 matches it.
      return depth == condition.value;
    case PlacementCondition::Kind::DepthGreater:
      return depth > condition.value;
    case PlacementCondition::Kind::DepthLess:
      return depth < condition.value;
    case PlacementCondition::Kind::Difficulty:
      return true;
    case PlacementCondition::Kind::Region:
      return !exclude_region_rules;
  }
  return false;
}

}  // namespace

VeinPlan::VeinPlan(const SimulationContext& context, const SimulationSphere& sphere)
    : context_(context), sphere_(sphere), radius_squared_(sphere.radius * sphere.radius) {
  // Keeps one entry per rule, in the same order, even for rules that can never match, because
  // fill_layer uses one index for both lists.
  rules_.reserve(context.rules.rules.size());
  for (const PlacementRule& rule : context.rules.rules) {
    PreparedRule prepared;
    prepared.candidates = rule_candidate_indices(context.rules, rule);
    for (std::uint32_t index : prepared.candidates) {
      // Weights run parallel to candidates, so the index chosen by weight also picks the
      // definition.
      prepared.weights.push_back(context.rules.definitions[index].weight);
      prepared.total += prepared.weights.back();
    }
    prepared.attempts_scale = attempts_scale(rule.ore_density);
    for (const PlacementCondition& condition : rule.conditions) {
      if (condition.kind != PlacementCondition::Kind::Surface) continue;
      const SurfaceNeed need = condition.flag ? SurfaceNeed::Set : SurfaceNeed::Clear;
      // Merges all Surface conditions into one need: Set with Set stays Set, Set with Clear
      // becomes Never, and Never is final.
      if (prepared.surface == SurfaceNeed::Any) {
        prepared.surface = need;
      } else if (prepared.surface != need) {
        prepared.surface = SurfaceNeed::Never;
      }
    }
    // Without a store the surface bit is false everywhere.
    if (context.store == nullptr && prepared.surface == SurfaceNeed::Set) prepared.surface = SurfaceNeed::Never;
    rules_.push_back(std::move(prepared));
  }
}

void VeinPlan::fill_layer(std::int32_t y, Scratch& scratch) const {
  scratch.layer_y = y;
  scratch.layer.clear();
  const float depth = depth_value(y);
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i].surface == SurfaceNeed::Never) continue;
    const std::vector<PlacementCondition>& conditions = context_.rules.rules[i].conditions;
    const bool passes = std::all_of(conditions.begin(), conditions.end(), [&](const PlacementCondition& c) {
      return passes_without_surface(c, depth, context_.exclude_region_rules);
    });
    // The surface need travels with the index, since the conditions tested here let Surface
    // through unchecked.
    if (passes) scratch.layer.push_back(LayerRule{static_cast<std::uint32_t>(i), rules_[i].surface});
  }
}

void VeinPlan::simulate(ChunkCorner corner, Scratch& scratch, SimulationCounters& counters,
                        std::vector<PlacedVein>& veins) const {
  ChunkTerrain terrain(context_, corner);
  // A chunk without a match leaves before the generator is seeded and adds nothing to the
  // counters.
  if (!match(corner, terrain, scratch)) return;

  // One generator serves the whole chunk, seeded from its corner and the world seed, so its draws
  // do not depend on chunks handled earlier.
  SubtractiveRandom random(chunk_seed(corner, context_.world_seed));
  SimulationCounters local;
  for (std::uint32_t index : scratch.matched) {
    const PreparedRule& rule = rules_[index];
    // A skipped rule takes no draw at all, not even the one for its attempt count, so the next
    // rule starts at the same point in the sequence.
    if (rule.total <= 0.0f) continue;  // not-a-number is not skipped
    // A density of 0.625 scales to 7.5, which gives 8 attempts when the draw is below 0.5 and 7
    // otherwise.
    const std::int32_t attempts = attempt_count(rule.attempts_scale, random.sample());
    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
      // Four draws in this order; never as arguments of one call.
      const std::int32_t x = voxel_from_draw(random.sample(), corner.x);
      const std::int32_t y = voxel_from_draw(random.sample(), corner.y);
      const std::int32_t z = voxel_from_draw(random.sample(), corner.z);
      // With weights 1 and 3, a draw of 0.5 gives r = 2; the first weight is too small and leaves
      // 1, so the second is chosen.
      const float r = static_cast<float>(random.sample()) * rule.total;
      const std::size_t choice = choose_candidate(rule.weights.data(), rule.weights.size(), r);

      ++local.candidates_generated;
      // Tested after all the draws, so a rejected attempt does not shift the next ones, and before
      // the insert, so it does not occupy its voxel.
      if (!terrain.solid(x, y, z)) {
        ++local.candidates_rejected_by_density;
        continue;
      }
      if (!scratch.taken.insert(corner, x, y, z)) {
        ++local.candidates_rejected_by_dedup;
        continue;
      }
      ++local.veins_accepted;
      const double dx = static_cast<double>(x) - sphere_.x;
      const double dy = static_cast<double>(y) - sphere_.y;
      const double dz = static_cast<double>(z) - sphere_.z;
      // The sphere is checked last: a vein outside it is not output but still holds its voxel and
      // counts as accepted, so the sphere never changes which attempts win.
      if (dx * dx + dy * dy + dz * dz > radius_squared_) continue;
      veins.push_back(PlacedVein{rule.candidates[choice], corner.x, corner.y, corner.z, x, y, z, terrain.surface()});
    }
  }
  // Taken voxels count only within one chunk, so the set must be empty before the scratch serves
  // the next.
  scratch.taken.clear();
  local.clusters_accepted = 1;
  counters.add(local);
}

}  // namespace stationeers::detail
