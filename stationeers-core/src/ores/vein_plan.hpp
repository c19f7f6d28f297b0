#pragma once

// One run's vein rules made ready for the chunk loop, and the replay of one
// chunk with them. The rules' height conditions are decided once per layer
// of chunks, what they ask of the surface bit once per chunk.

#include <cstdint>
#include <limits>
#include <vector>

#include "ores/chunk_terrain.hpp"
#include "ores/voxel_set.hpp"
#include "stationeers/ores/simulation_types.hpp"

namespace stationeers::detail {

// What a rule asks of the surface bit.
enum class SurfaceNeed : std::uint8_t { Any, Set, Clear, Never };

// A rule made ready for the chunk loop: its candidates and their weights,
// its attempt scale, and the one thing its Surface conditions ask of the
// surface bit (Never when two of them disagree, or when one asks for the bit
// set and there is no store to set it).
struct PreparedRule {
  std::vector<std::uint32_t> candidates;
  std::vector<float> weights;
  float total = 0.0f;
  double attempts_scale = 0.0;
  SurfaceNeed surface = SurfaceNeed::Any;
};

// A rule that passes a layer's height conditions, with its surface need.
struct LayerRule {
  std::uint32_t rule;
  SurfaceNeed surface;
};

// Shared read-only by every worker of a run.
class VeinPlan {
 public:
  VeinPlan(const SimulationContext& context, const SimulationSphere& sphere);

  // What a worker keeps from chunk to chunk: the rules of the current layer,
  // the matches of the current chunk and the voxel set.
  struct Scratch {
    std::int64_t layer_y = std::numeric_limits<std::int64_t>::min();
    std::vector<LayerRule> layer;
    std::vector<std::uint32_t> matched;
    VoxelSet taken;
  };

  // The context's rules made ready, in their order.
  const std::vector<PreparedRule>& rules() const { return rules_; }

  // Whether any rule passes the height conditions of chunks at `y`.
  bool layer_has_rules(std::int32_t y, Scratch& scratch) const {
    if (scratch.layer_y != y) fill_layer(y, scratch);
    return !scratch.layer.empty();
  }

  // The rules whose conditions all pass for the chunk, as indices into the
  // context's rules in their order, into scratch.matched; false when none.
  // The terrain is asked for the surface bit only when a rule needs it.
  bool match(ChunkCorner corner, ChunkTerrain& terrain, Scratch& scratch) const {
    scratch.matched.clear();
    if (!layer_has_rules(corner.y, scratch)) return false;
    for (const LayerRule& entry : scratch.layer) {
      if (entry.surface != SurfaceNeed::Any && terrain.surface() != (entry.surface == SurfaceNeed::Set)) continue;
      scratch.matched.push_back(entry.rule);
    }
    return !scratch.matched.empty();
  }

  // One chunk: appends its veins to `veins` and adds its counts to
  // `counters` (clusters_scanned is left alone). A chunk without a matching
  // rule adds nothing.
  void simulate(ChunkCorner corner, Scratch& scratch, SimulationCounters& counters,
                std::vector<PlacedVein>& veins) const;

 private:
  void fill_layer(std::int32_t y, Scratch& scratch) const;

  const SimulationContext& context_;
  SimulationSphere sphere_;
  double radius_squared_;
  std::vector<PreparedRule> rules_;
};

}  // namespace stationeers::detail
