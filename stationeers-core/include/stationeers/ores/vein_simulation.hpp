#pragma once

// Replays the game's ore-vein placement over a world. The world is cut into
// chunks of 32 x 32 x 32 m; each chunk gets its own SubtractiveRandom
// (stationeers/ores/subtractive_random.hpp) seeded from its corner and the
// world seed; the chunk's matching rules draw positions and vein types, and a
// candidate is kept only where the base terrain is solid, once per voxel and
// chunk, and inside a sphere around the world's centre. Chunks are simulated in parallel and joined in chunk
// order, so the result is the same for any number of threads.
//
// The arithmetic is the game's to the bit: 32-bit floats where it uses them,
// 64-bit where it does, and no fused multiply-add (the core is compiled with
// -ffp-contract=off).

#include <cstddef>
#include <vector>

#include "stationeers/ores/simulation_types.hpp"

namespace stationeers {

// The whole world: a sphere around (0, world_size / 2, 0) holding every voxel.
SimulationResult simulate_world_veins(const SimulationContext& context);

// Every chunk that may touch the sphere, on the worker pool of the calling
// thread's arena; counters.clusters_scanned is the number of chunks. Stops,
// with too_many_veins set, once more than `max_veins` veins are placed.
SimulationResult simulate_sphere(const SimulationContext& context, const SimulationSphere& sphere,
                                 std::size_t max_veins = kMaxSimulatedVeins);

// The chunks of the sphere's bounding box, clamped to the world: y outermost,
// then z, x fastest.
std::vector<ChunkCorner> enumerate_chunks(const SimulationContext& context, const SimulationSphere& sphere);

// One chunk: appends its veins to `veins` and adds its counts to `counters`
// (clusters_scanned is left alone). A chunk without a matching rule adds nothing.
void simulate_chunk(const SimulationContext& context, ChunkCorner corner, const SimulationSphere& sphere,
                    SimulationCounters& counters, std::vector<PlacedVein>& veins);

}  // namespace stationeers
