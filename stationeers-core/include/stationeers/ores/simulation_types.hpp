#pragma once

// What a replay of the game's vein placement takes and gives: its inputs, the
// chunks it walks, the veins it places and its counts. The replay itself is
// stationeers/ores/vein_simulation.hpp; its inner pieces (the chunk grid, the
// vein plan) take these types too.

#include <cstddef>
#include <cstdint>
#include <limits>  // saturating_add
#include <vector>

#include "stationeers/ores/vein_rules.hpp"

namespace stationeers {

class MasterClusterStore;

struct SimulationContext {
  const VeinRules& rules;
  // The world's base terrain. Without it there is no density test and every
  // chunk's surface bit is false.
  const MasterClusterStore* store = nullptr;
  std::int32_t world_seed = 0;
  std::uint32_t world_size = 4096;  // edge of the world in voxels
  // When set, rules with a Region condition never match.
  bool exclude_region_rules = false;
};

// A chunk's lowest corner, world voxel coordinates, multiples of 32.
struct ChunkCorner {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  bool operator==(const ChunkCorner&) const = default;
};

struct PlacedVein {
  std::uint32_t definition = 0;  // the vein type: index into VeinRules::definitions
  std::int32_t chunk_x = 0;      // corner of the chunk that placed it
  std::int32_t chunk_y = 0;
  std::int32_t chunk_z = 0;
  std::int32_t x = 0;  // the vein's voxel: x and z centred on the world, y from its bottom
  std::int32_t y = 0;
  std::int32_t z = 0;
  bool is_surface = false;  // the surface bit of its chunk
  bool operator==(const PlacedVein&) const = default;
};

// Unsigned 32-bit, every addition stopping at 4294967295.
struct SimulationCounters {
  std::uint32_t clusters_scanned = 0;                // chunks enumerated
  std::uint32_t clusters_accepted = 0;               // chunks with a matching rule
  std::uint32_t candidates_generated = 0;            // placement attempts
  std::uint32_t candidates_rejected_by_density = 0;  // attempts on a voxel that is not solid
  std::uint32_t candidates_rejected_by_dedup = 0;    // attempts on a voxel the chunk already took
  std::uint32_t veins_accepted = 0;                  // attempts that passed both (sphere test not applied)

  void add(const SimulationCounters& other);
  bool operator==(const SimulationCounters&) const = default;
};

// Defined here: the replay adds each chunk's counts, inline in its loop.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

inline void SimulationCounters::add(const SimulationCounters& other) {
  clusters_scanned = saturating_add(clusters_scanned, other.clusters_scanned);
  clusters_accepted = saturating_add(clusters_accepted, other.clusters_accepted);
  candidates_generated = saturating_add(candidates_generated, other.candidates_generated);
  candidates_rejected_by_density = saturating_add(candidates_rejected_by_density, other.candidates_rejected_by_density);
  candidates_rejected_by_dedup = saturating_add(candidates_rejected_by_dedup, other.candidates_rejected_by_dedup);
  veins_accepted = saturating_add(veins_accepted, other.veins_accepted);
}

// A world of the game holds some hundreds of thousands of veins, the densest
// rule sets of the game about 3.2 million. Rules that would place more than
// this stop the replay instead of exhausting memory: a small rule file of
// many dense rules, each eligible everywhere, can otherwise ask for billions.
// The cap is set by what the kept veins, their answer rows and the answer's
// text take together (some 450 bytes a vein at the peak), not by the rules.
inline constexpr std::size_t kMaxSimulatedVeins = 6'000'000;

struct SimulationResult {
  std::vector<PlacedVein> veins;  // chunk order, and placement order within a chunk
  SimulationCounters counters;
  // The rules placed more than kMaxSimulatedVeins veins: the replay stopped,
  // and `veins` and `counters` are empty.
  bool too_many_veins = false;
};

// Only candidates inside this sphere (world coordinates) are placed.
struct SimulationSphere {
  double x = 0;
  double y = 0;
  double z = 0;
  double radius = 0;
};

}  // namespace stationeers
