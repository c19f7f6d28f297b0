#include "stationeers/ores/vein_simulation.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "ores/chunk_grid.hpp"
#include "ores/vein_plan.hpp"

namespace stationeers {

namespace {

// Chunks per task: small enough to spread uneven work (air is cheap, the
// ground is not) over every worker, large enough that each task's list of
// veins is worth its allocation. Fixed, so the split does not depend on the
// number of threads.
constexpr std::int64_t kChunksPerTask = 512;

}  // namespace

std::vector<ChunkCorner> enumerate_chunks(const SimulationContext& context, const SimulationSphere& sphere) {
  const detail::ChunkGrid grid = detail::chunk_grid(context.world_size, sphere);
  std::vector<ChunkCorner> corners;
  corners.reserve(static_cast<std::size_t>(grid.size()));
  for (std::int64_t i = 0; i < grid.size(); ++i) corners.push_back(grid.corner(i));
  return corners;
}

void simulate_chunk(const SimulationContext& context, ChunkCorner corner, const SimulationSphere& sphere,
                    SimulationCounters& counters, std::vector<PlacedVein>& veins) {
  const detail::VeinPlan plan(context, sphere);
  detail::VeinPlan::Scratch scratch;
  plan.simulate(corner, scratch, counters, veins);
}

SimulationResult simulate_sphere(const SimulationContext& context, const SimulationSphere& sphere,
                                 std::size_t max_veins) {
  const detail::ChunkGrid grid = detail::chunk_grid(context.world_size, sphere);
  const detail::VeinPlan plan(context, sphere);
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
    detail::VeinPlan::Scratch scratch;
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
        for (; i < row_end; ++i, corner.x += detail::kChunkEdge) plan.simulate(corner, scratch, part.counters, part.veins);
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
  return simulate_sphere(context, detail::world_sphere(context.world_size));
}

}  // namespace stationeers
