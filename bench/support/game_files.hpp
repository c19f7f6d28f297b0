#pragma once

// What the world benchmarks lay out of an installation: the base terrain's
// cluster files and the vein placement rules in the shapes the game ships.
//
// Header-only, like the rest of bench/support; the generators of the base
// terrain come from the fixtures library, which every benchmark links.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_process.hpp"    // Options, TempFolder
#include "command_session.hpp"  // profile_terrain_folder
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/fixtures/base_terrain.hpp"
#include "stationeers/fixtures/cluster_writer.hpp"

namespace quillmoor::bench {

// The installation's vein types and rules: surface rules by surface bit,
// depth bands below the ground, a deep rule limited to a region, and weights
// that differ per type.
inline constexpr const char* kMineablesXml = R"(<?xml version="1.0" encoding="utf-8"?>
<GameData>
  <OreVein Id="IronSurface" Type="Iron" Weight="6" MaxSize="120" MinDropQuantity="1" MaxDropQuantity="3"/>
  <OreVein Id="CopperSurface" Type="Copper" Weight="5" MaxSize="120"/>
  <OreVein Id="IceSurface" Type="Ice" Weight="4" MaxSize="80"/>
  <OreVein Id="CoalSurface" Type="Coal" Weight="3"/>
  <OreVein Id="SiliconSurface" Type="Silicon" Weight="2"/>
  <OreVein Id="DefaultIronVein" Type="Iron" Weight="8" MaxSize="254" MaxDropQuantity="4"/>
  <OreVein Id="DefaultCopperVein" Type="Copper" Weight="7"/>
  <OreVein Id="DefaultGoldVein" Type="Gold" Weight="2"/>
  <OreVein Id="DefaultSilverVein" Type="Silver" Weight="2"/>
  <OreVein Id="DefaultNickelVein" Type="Nickel" Weight="3"/>
  <OreVein Id="DefaultLeadVein" Type="Lead" Weight="3"/>
  <OreVein Id="DefaultCobaltVein" Type="Cobalt" Weight="1.5"/>
  <OreVein Id="DefaultUraniumVein" Type="Uranium" Weight="0.5"/>
  <OreVein Id="DefaultIceVein" Type="Ice" Weight="5"/>
  <Minables Id="SurfaceOres" OreDensity="1">
    <Surface Value="true"/>
    <OreVein Id="IronSurface"/><OreVein Id="CopperSurface"/><OreVein Id="IceSurface"/>
    <OreVein Id="CoalSurface"/><OreVein Id="SiliconSurface"/>
  </Minables>
  <Minables Id="ShallowOres" OreDensity="0.2">
    <Surface Value="false"/><Depth Depth="200" Operator="Greater"/>
    <OreVein Id="DefaultIronVein"/><OreVein Id="DefaultCopperVein"/><OreVein Id="DefaultIceVein"/>
    <OreVein Id="DefaultNickelVein"/><OreVein Id="DefaultLeadVein"/>
  </Minables>
  <Minables Id="DeepOres" OreDensity="0.15">
    <Depth Depth="200" Operator="Less"/>
    <OreVein Id="DefaultGoldVein"/><OreVein Id="DefaultSilverVein"/><OreVein Id="DefaultCobaltVein"/>
    <OreVein Id="DefaultIronVein"/>
  </Minables>
  <Minables Id="CoreOres" OreDensity="0.05">
    <Depth Depth="96" Operator="Less"/><Region Id="Core"/>
    <OreVein Id="DefaultUraniumVein"/><OreVein Id="DefaultGoldVein"/>
  </Minables>
</GameData>
)";

// The world's own file: the rules it uses, some refined.
inline constexpr const char* kWorldRulesXml = R"(<?xml version="1.0" encoding="utf-8"?>
<WorldSettingData>
  <Minables Id="SurfaceOres" OreDensity="1.5"></Minables>
  <Minables Id="ShallowOres" OreDensity="0.25"><Depth Depth="600" Operator="Less"/></Minables>
  <Minables Id="DeepOres" OreDensity="0.12"></Minables>
  <Minables Id="CoreOres" OreDensity="0.05"></Minables>
</WorldSettingData>
)";

struct BaseTerrainFiles {
  std::size_t clusters = 0;
  std::size_t packed_bytes = 0;  // the gzip files together
  std::size_t raw_bytes = 0;     // what they decompress to
};

// The ground clusters of `shape` as gzip files (level 6) in `terrain`, made on
// all cores; throws std::runtime_error when a file cannot be written.
inline BaseTerrainFiles write_base_terrain(const std::filesystem::path& terrain,
                                           const stationeers::testing::BaseTerrainShape& shape) {
  namespace st = stationeers::testing;
  std::filesystem::create_directories(terrain);
  const std::vector<std::uint32_t> indices = st::ground_clusters(shape);
  std::atomic<std::size_t> next{0}, packed{0}, raw{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i = next++; i < indices.size(); i = next++) {
      const std::string bytes = st::generate_cluster_bytes(shape, indices[i]);
      const std::string file = st::gzip_bytes(bytes, 6);
      raw += bytes.size();
      packed += file.size();
      FILE* out = std::fopen((terrain / stationeers::master_cluster_file_name(indices[i])).c_str(), "wb");
      const bool written = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size();
      if (out == nullptr || std::fclose(out) != 0 || !written) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  if (failed) throw std::runtime_error("cannot write a cluster file in " + terrain.string());
  return {indices.size(), packed, raw};
}

// The base terrain of a run: leaves of 8 m for a smoke run, else down to
// single voxels.
inline stationeers::testing::BaseTerrainShape base_terrain_shape(const Options& options) {
  stationeers::testing::BaseTerrainShape shape;
  shape.min_edge = options.smoke ? 8 : 1;
  return shape;
}

// Where a terrain benchmark's run starts: a fresh folder holding a profile
// whose installation has the base terrain of `world`.
struct GeneratedTerrain {
  GeneratedTerrain(const Options& options, std::string_view world)
      : profile(folder.path() / "profile"),
        terrain(profile_terrain_folder(profile, world)),
        facts(write_base_terrain(terrain, base_terrain_shape(options))) {}

  const TempFolder folder;  // first: the profile lies in it
  const std::filesystem::path profile;
  const std::filesystem::path terrain;  // the world's cluster files
  const BaseTerrainFiles facts;
};

}  // namespace quillmoor::bench
