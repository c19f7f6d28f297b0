#include "stationeers/ores/vein_simulation.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <utility>

#include "ores/vein_math.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/surface_bit.hpp"

namespace stationeers {

namespace {

constexpr std::int32_t kChunkEdge = 32;
constexpr std::int32_t kMBig = 2147483647;
constexpr std::int32_t kMSeed = 161803398;

// Signed 32-bit arithmetic that wraps, as the game's does.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t wrap_shl(std::int32_t a, unsigned n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}

// The seeding loops' index sequences, worked out once.
constexpr std::array<std::uint8_t, 55> kSpreadIndex = [] {
  std::array<std::uint8_t, 55> table{};
  for (int i = 1; i < 55; ++i) table[i] = static_cast<std::uint8_t>((21 * i) % 55);
  return table;
}();
constexpr std::array<std::uint8_t, 56> kMixIndex = [] {
  std::array<std::uint8_t, 56> table{};
  for (int i = 1; i < 56; ++i) table[i] = static_cast<std::uint8_t>(1 + (i + 30) % 55);
  return table;
}();

// The centre of a whole world and a radius that reaches its farthest corner
// (the factor is the game's 1.732050808, not the square root of 3 in full).
SimulationSphere world_sphere(std::uint32_t world_size) {
  const double size = static_cast<double>(world_size);
  return SimulationSphere{0.0, size * 0.5, 0.0, size * 0.5 * 1.732050808 + 32.0};
}

std::int32_t half_world(std::uint32_t world_size) { return static_cast<std::int32_t>(world_size / 2); }

// The chunks of a sphere as a box of corners, walked y, z, x.
struct ChunkGrid {
  std::int32_t low[3] = {0, 0, 0};  // x, y, z
  std::int64_t count[3] = {0, 0, 0};

  std::int64_t size() const { return count[0] * count[1] * count[2]; }
  std::int64_t layer_size() const { return count[0] * count[2]; }
  ChunkCorner corner(std::int64_t index) const {
    const std::int64_t x = index % count[0];
    const std::int64_t z = (index / count[0]) % count[2];
    const std::int64_t y = index / (count[0] * count[2]);
    return ChunkCorner{static_cast<std::int32_t>(low[0] + x * kChunkEdge),
                       static_cast<std::int32_t>(low[1] + y * kChunkEdge),
                       static_cast<std::int32_t>(low[2] + z * kChunkEdge)};
  }
};

ChunkGrid chunk_grid(std::uint32_t world_size, const SimulationSphere& sphere) {
  const double grown = (sphere.radius + 55.425625856) + 1.0;
  const std::int32_t half = half_world(world_size);
  const double centre[3] = {sphere.x, sphere.y, sphere.z};
  const std::int32_t min_low[3] = {-half, 0, -half};
  const std::int32_t max_high[3] = {wrap_sub(half, kChunkEdge),
                                    wrap_sub(static_cast<std::int32_t>(world_size), kChunkEdge),
                                    wrap_sub(half, kChunkEdge)};
  ChunkGrid grid;
  for (int axis = 0; axis < 3; ++axis) {
    std::int32_t low = wrap_shl(detail::to_int32(std::floor((centre[axis] - grown) * 0.03125)), 5);
    std::int32_t high = wrap_shl(detail::to_int32(std::ceil((centre[axis] + grown) * 0.03125)), 5);
    low = std::max(low, min_low[axis]);
    high = std::min(high, max_high[axis]);
    grid.low[axis] = low;
    // Both bounds included, in steps of 32 from the low one.
    grid.count[axis] = low > high ? 0 : (std::int64_t{high} - low) / kChunkEdge + 1;
  }
  if (grid.size() == 0) grid.count[0] = grid.count[1] = grid.count[2] = 0;
  return grid;
}

// The chunk's depth value: the height of its middle above the world's bottom.
float depth_value(std::int32_t chunk_y) { return static_cast<float>(chunk_y) + 16.0f; }

// A condition that does not look at the surface bit; Surface passes here.
bool passes_without_surface(const PlacementCondition& condition, float depth, bool exclude_region_rules) {
  switch (condition.kind) {
    case PlacementCondition::Kind::Surface:
      return true;
    case PlacementCondition::Kind::DepthEqual:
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

// What a rule asks of the surface bit.
enum class SurfaceNeed : std::uint8_t { Any, Set, Clear, Never };

// A rule made ready for the chunk loop: its candidates and their weights,
// its attempt scale, and its conditions split into those that depend on the
// chunk's height only and the one thing it asks of the surface bit.
struct PreparedRule {
  std::vector<std::uint32_t> candidates;
  std::vector<float> weights;
  float total = 0.0f;
  double attempts_scale = 0.0;
  SurfaceNeed surface = SurfaceNeed::Any;
};

// The rules that pass a layer's height conditions, with their surface needs.
struct LayerRule {
  std::uint32_t rule;
  SurfaceNeed surface;
};

// The per-chunk voxel set: a bitset over the chunk's cube and the one voxel
// layer past its upper faces (a draw close to 1 lands there); anything
// farther out, which only corners beyond a float's exact integers can give,
// goes to a short list.
class VoxelSet {
 public:
  bool insert(ChunkCorner corner, std::int32_t x, std::int32_t y, std::int32_t z) {
    const std::int64_t dx = std::int64_t{x} - corner.x;
    const std::int64_t dy = std::int64_t{y} - corner.y;
    const std::int64_t dz = std::int64_t{z} - corner.z;
    if (dx >= 0 && dx < kSide && dy >= 0 && dy < kSide && dz >= 0 && dz < kSide) {
      const auto bit = static_cast<std::uint32_t>((dy * kSide + dz) * kSide + dx);
      std::uint64_t& word = bits_[bit >> 6];
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      if (word & mask) return false;
      word |= mask;
      touched_.push_back(bit >> 6);
      return true;
    }
    const std::array<std::int32_t, 3> point = {x, y, z};
    if (std::find(outliers_.begin(), outliers_.end(), point) != outliers_.end()) return false;
    outliers_.push_back(point);
    return true;
  }

  void clear() {
    for (std::uint32_t word : touched_) bits_[word] = 0;
    touched_.clear();
    outliers_.clear();
  }

 private:
  static constexpr std::int64_t kSide = kChunkEdge + 1;
  std::array<std::uint64_t, (kSide * kSide * kSide + 63) / 64> bits_{};
  std::vector<std::uint32_t> touched_;
  std::vector<std::array<std::int32_t, 3>> outliers_;
};

// The base terrain around one chunk: the node of edge 32 at its corner,
// resolved once on first need, answers every voxel inside it.
class ChunkTerrain {
 public:
  ChunkTerrain(const SimulationContext& context, ChunkCorner corner) : context_(context), corner_(corner) {}

  bool surface() {
    resolve();
    return surface_;
  }

  // The density test: a voxel of density 127 or more is solid. Without a
  // store every voxel passes; a cluster that cannot be loaded has none.
  bool solid(std::int32_t x, std::int32_t y, std::int32_t z) {
    if (context_.store == nullptr) return true;
    resolve();
    const auto point = octree_voxel(context_.world_size, WorldVoxel{x, y, z});
    if (!point) return false;
    if (has_node_ && node_.contains(point->x, point->y, point->z)) {
      return node_.find(point->x, point->y, point->z, 1).density() >= 127;
    }
    if (cluster_failed_ && master_cluster_index(point->x, point->y, point->z) == cluster_) return false;
    const auto found = octree_probe(*context_.store, point->x, point->y, point->z, 1);
    return found && found->density >= 127;
  }

 private:
  void resolve() {
    if (resolved_) return;
    resolved_ = true;
    if (context_.store == nullptr) return;
    const auto point = octree_voxel(context_.world_size, WorldVoxel{corner_.x, corner_.y, corner_.z});
    if (!point) return;
    if (auto found = octree_probe(*context_.store, point->x, point->y, point->z, kSurfaceCellEdge)) {
      node_ = found->node;
      has_node_ = true;
      surface_ = surface_bit(*found);
    } else {
      cluster_ = master_cluster_index(point->x, point->y, point->z);
      cluster_failed_ = true;
    }
  }

  const SimulationContext& context_;
  ChunkCorner corner_;
  ClusterNode node_{nullptr, 0, 0, 0, 0, 0, 0};
  std::uint32_t cluster_ = 0;
  bool resolved_ = false;
  bool has_node_ = false;
  bool cluster_failed_ = false;
  bool surface_ = false;
};

// One run's rules made ready, shared read-only by every worker.
class VeinPlan {
 public:
  VeinPlan(const SimulationContext& context, const SimulationSphere& sphere)
      : context_(context), sphere_(sphere), radius_squared_(sphere.radius * sphere.radius) {
    rules_.reserve(context.rules.rules.size());
    for (const PlacementRule& rule : context.rules.rules) {
      PreparedRule prepared;
      prepared.candidates = rule_candidate_indices(context.rules, rule);
      for (std::uint32_t index : prepared.candidates) {
        prepared.weights.push_back(context.rules.definitions[index].weight);
        prepared.total += prepared.weights.back();
      }
      prepared.attempts_scale = detail::attempts_scale(rule.ore_density);
      for (const PlacementCondition& condition : rule.conditions) {
        if (condition.kind != PlacementCondition::Kind::Surface) continue;
        const SurfaceNeed need = condition.flag ? SurfaceNeed::Set : SurfaceNeed::Clear;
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

  // What a worker keeps from chunk to chunk: the rules of the current layer,
  // the matches of the current chunk and the voxel set.
  struct Scratch {
    std::int64_t layer_y = std::numeric_limits<std::int64_t>::min();
    std::vector<LayerRule> layer;
    std::vector<std::uint32_t> matched;
    VoxelSet taken;
  };

  // Whether any rule passes the height conditions of chunks at `y`.
  bool layer_has_rules(std::int32_t y, Scratch& scratch) const {
    if (scratch.layer_y != y) fill_layer(y, scratch);
    return !scratch.layer.empty();
  }

  void simulate(ChunkCorner corner, Scratch& scratch, SimulationCounters& counters,
                std::vector<PlacedVein>& veins) const {
    if (!layer_has_rules(corner.y, scratch)) return;

    ChunkTerrain terrain(context_, corner);
    scratch.matched.clear();
    for (const LayerRule& entry : scratch.layer) {
      if (entry.surface != SurfaceNeed::Any && terrain.surface() != (entry.surface == SurfaceNeed::Set)) continue;
      scratch.matched.push_back(entry.rule);
    }
    if (scratch.matched.empty()) return;

    SubtractiveRandom random(chunk_seed(corner, context_.world_seed));
    SimulationCounters local;
    for (std::uint32_t index : scratch.matched) {
      const PreparedRule& rule = rules_[index];
      if (rule.total <= 0.0f) continue;  // not-a-number is not skipped
      const std::int32_t attempts = detail::attempt_count(rule.attempts_scale, random.sample());
      for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        // Four draws in this order; never as arguments of one call.
        const std::int32_t x = detail::voxel_from_draw(random.sample(), corner.x);
        const std::int32_t y = detail::voxel_from_draw(random.sample(), corner.y);
        const std::int32_t z = detail::voxel_from_draw(random.sample(), corner.z);
        const float r = static_cast<float>(random.sample()) * rule.total;
        const std::size_t choice = detail::choose_candidate(rule.weights.data(), rule.weights.size(), r);

        ++local.candidates_generated;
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
        if (dx * dx + dy * dy + dz * dz > radius_squared_) continue;
        veins.push_back(PlacedVein{rule.candidates[choice], corner.x, corner.y, corner.z, x, y, z,
                                   terrain.surface()});
      }
    }
    scratch.taken.clear();
    local.clusters_accepted = 1;
    counters.add(local);
  }

 private:
  void fill_layer(std::int32_t y, Scratch& scratch) const {
    scratch.layer_y = y;
    scratch.layer.clear();
    const float depth = depth_value(y);
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (rules_[i].surface == SurfaceNeed::Never) continue;
      const std::vector<PlacementCondition>& conditions = context_.rules.rules[i].conditions;
      const bool passes = std::all_of(conditions.begin(), conditions.end(), [&](const PlacementCondition& c) {
        return passes_without_surface(c, depth, context_.exclude_region_rules);
      });
      if (passes) scratch.layer.push_back(LayerRule{static_cast<std::uint32_t>(i), rules_[i].surface});
    }
  }

  const SimulationContext& context_;
  SimulationSphere sphere_;
  double radius_squared_;
  std::vector<PreparedRule> rules_;
};

// Chunks per task: small enough to spread uneven work (air is cheap, the
// ground is not) over every worker, large enough that each task's list of
// veins is worth its allocation. Fixed, so the split does not depend on the
// number of threads.
constexpr std::int64_t kChunksPerTask = 512;

}  // namespace

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

void SimulationCounters::add(const SimulationCounters& other) {
  clusters_scanned = saturating_add(clusters_scanned, other.clusters_scanned);
  clusters_accepted = saturating_add(clusters_accepted, other.clusters_accepted);
  candidates_generated = saturating_add(candidates_generated, other.candidates_generated);
  candidates_rejected_by_density = saturating_add(candidates_rejected_by_density, other.candidates_rejected_by_density);
  candidates_rejected_by_dedup = saturating_add(candidates_rejected_by_dedup, other.candidates_rejected_by_dedup);
  veins_accepted = saturating_add(veins_accepted, other.veins_accepted);
}

SubtractiveRandom::SubtractiveRandom(std::int32_t seed) {
  seeds_[0] = 0;
  const std::int32_t subtraction =
      seed == std::numeric_limits<std::int32_t>::min() ? kMBig : (seed < 0 ? -seed : seed);
  std::int32_t mj = wrap_sub(kMSeed, subtraction);
  seeds_[55] = mj;
  std::int32_t mk = 1;
  for (int i = 1; i < 55; ++i) {
    const int ii = kSpreadIndex[i];
    seeds_[ii] = mk;
    mk = wrap_sub(mj, mk);
    if (mk < 0) mk = wrap_add(mk, kMBig);
    mj = seeds_[ii];
  }
  for (int pass = 1; pass < 5; ++pass) {
    for (int i = 1; i < 56; ++i) {
      seeds_[i] = wrap_sub(seeds_[i], seeds_[kMixIndex[i]]);
      if (seeds_[i] < 0) seeds_[i] = wrap_add(seeds_[i], kMBig);
    }
  }
}

std::int32_t SubtractiveRandom::next_raw() {
  if (++cursor_ >= 56) cursor_ = 1;
  if (++lag_cursor_ >= 56) lag_cursor_ = 1;
  std::int32_t value = wrap_sub(seeds_[cursor_], seeds_[lag_cursor_]);
  if (value == kMBig) --value;
  if (value < 0) value = wrap_add(value, kMBig);
  seeds_[cursor_] = value;
  return value;
}

std::int32_t chunk_seed(ChunkCorner corner, std::int32_t world_seed) {
  return corner.x ^ wrap_shl(corner.y, 4) ^ (corner.z >> 4) ^ wrap_shl(corner.z, 28) ^ (corner.y >> 28) ^ world_seed;
}

bool surface_bit_at(const SimulationContext& context, std::int32_t x, std::int32_t y, std::int32_t z) {
  return context.store != nullptr && surface_bit(*context.store, WorldVoxel{x, y, z});
}

std::optional<std::size_t> next_matching_rule(const SimulationContext& context, ChunkCorner corner,
                                              std::size_t from) {
  const float depth = depth_value(corner.y);
  std::optional<bool> surface;
  for (std::size_t i = from; i < context.rules.rules.size(); ++i) {
    bool passes = true;
    for (const PlacementCondition& condition : context.rules.rules[i].conditions) {
      if (condition.kind == PlacementCondition::Kind::Surface) {
        if (!surface) surface = surface_bit_at(context, corner.x, corner.y, corner.z);
        passes = *surface == condition.flag;
      } else {
        passes = passes_without_surface(condition, depth, context.exclude_region_rules);
      }
      if (!passes) break;
    }
    if (passes) return i;
  }
  return std::nullopt;
}

std::vector<ChunkCorner> enumerate_chunks(const SimulationContext& context, const SimulationSphere& sphere) {
  const ChunkGrid grid = chunk_grid(context.world_size, sphere);
  std::vector<ChunkCorner> corners;
  corners.reserve(static_cast<std::size_t>(grid.size()));
  for (std::int64_t i = 0; i < grid.size(); ++i) corners.push_back(grid.corner(i));
  return corners;
}

void simulate_chunk(const SimulationContext& context, ChunkCorner corner, const SimulationSphere& sphere,
                    SimulationCounters& counters, std::vector<PlacedVein>& veins) {
  const VeinPlan plan(context, sphere);
  VeinPlan::Scratch scratch;
  plan.simulate(corner, scratch, counters, veins);
}

SimulationResult simulate_sphere(const SimulationContext& context, const SimulationSphere& sphere,
                                 std::size_t max_veins) {
  const ChunkGrid grid = chunk_grid(context.world_size, sphere);
  const VeinPlan plan(context, sphere);
  const std::int64_t chunks = grid.size();
  const std::int64_t tasks = (chunks + kChunksPerTask - 1) / kChunksPerTask;

  // Each task fills its own slot; the slots are joined in chunk order.
  struct Part {
    std::vector<PlacedVein> veins;
    SimulationCounters counters;
  };
  std::vector<Part> parts(static_cast<std::size_t>(tasks));
  // The veins placed so far by all tasks. Whether the total passes the limit
  // does not depend on the order the rows are done in, so neither does the
  // outcome; once past it, the tasks stop.
  std::atomic<std::size_t> placed{0};
  std::atomic<bool> too_many{false};
  tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, tasks, 1), [&](const tbb::blocked_range<std::int64_t>& range) {
    VeinPlan::Scratch scratch;
    for (std::int64_t task = range.begin(); task != range.end(); ++task) {
      Part& part = parts[static_cast<std::size_t>(task)];
      const std::int64_t end = std::min(chunks, (task + 1) * kChunksPerTask);
      // Row by row of x; a layer without a rule whose height conditions
      // pass (the air above the ground, for most rule sets) is skipped whole.
      for (std::int64_t i = task * kChunksPerTask; i < end && !too_many.load(std::memory_order_relaxed);) {
        ChunkCorner corner = grid.corner(i);
        if (!plan.layer_has_rules(corner.y, scratch)) {
          i = std::min(end, (i / grid.layer_size() + 1) * grid.layer_size());
          continue;
        }
        const std::int64_t row_end = std::min(end, (i / grid.count[0] + 1) * grid.count[0]);
        const std::size_t before = part.veins.size();
        for (; i < row_end; ++i, corner.x += kChunkEdge) plan.simulate(corner, scratch, part.counters, part.veins);
        if (placed.fetch_add(part.veins.size() - before) + (part.veins.size() - before) > max_veins) {
          too_many.store(true, std::memory_order_relaxed);
        }
      }
    }
  });
  if (too_many) {
    SimulationResult stopped;
    stopped.too_many_veins = true;
    return stopped;
  }

  // Joined in chunk order; the copying is spread over the workers too.
  SimulationResult result;
  std::vector<std::size_t> offsets(parts.size() + 1, 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    offsets[i + 1] = offsets[i] + parts[i].veins.size();
    result.counters.add(parts[i].counters);
  }
  result.veins.resize(offsets.back());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size()), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      std::copy(parts[i].veins.begin(), parts[i].veins.end(), result.veins.begin() + offsets[i]);
      std::vector<PlacedVein>().swap(parts[i].veins);
    }
  });
  result.counters.clusters_scanned =
      chunks > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                          : static_cast<std::uint32_t>(chunks);
  return result;
}

SimulationResult simulate_world_veins(const SimulationContext& context) {
  return simulate_sphere(context, world_sphere(context.world_size));
}

}  // namespace stationeers
