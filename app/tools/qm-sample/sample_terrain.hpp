#pragma once

// The terrain side of the sample: the installation's base terrain of the
// world Mars (16 gzip clusters with hills and caves), its world definition
// with deep-mining regions and ore rules, the region texture, the ore
// catalogue, and each save's terrain.dat with recorded veins. Also the seed
// files of the terrain readers' fuzz targets.

#include <filesystem>
#include <string>
#include <string_view>

namespace qm_sample {

// How many veins the rules of Mars place: the game's own densities (some 2.35
// million veins, what players see), as many as the densest world's rules
// place (some 3.16 million, for benchmarks), or a few tens of thousands for
// tests that read every vein.
enum class VeinDensity { Game, Densest, Sparse };

// Writes StreamingAssets/Data/mineables.xml and, for Mars, Worlds/Mars/Mars.xml,
// the region texture and Worlds/Mars/Terrain/Terrain{i}.dat. False, with a
// message on standard error, when a file cannot be written.
bool write_sample_installation(const std::filesystem::path& streaming_assets, VeinDensity density);

// A place on a world's ground, in world metres.
struct GroundPlace {
  double x = 0;
  double z = 0;
};

// Where the colony of each sample save stands: its base on the flat top of
// Mars's central mountain, the player a little south-east of it, and the
// recorded veins of the save's terrain.dat in the ground around them.
inline constexpr GroundPlace kBaseCentre{-6, 20};
inline constexpr GroundPlace kPlayerPlace{12, -8};

// The height (world y, metres) of the ground of `world` at world x, z, on
// which the sample's things stand: on Mars the surface of the base terrain
// that write_sample_installation writes. The installation holds no base
// terrain of the Moon, so nothing says where its ground lies; its things
// stand on a level plain at the height of Mars's.
double ground_height(std::string_view world, double x, double z);

// terrain.dat of a save of `world`: on Mars, veins in the ground around the
// colony, near the surface and deeper down, some mined out; elsewhere no veins.
std::string sample_terrain_dat(std::string_view world);

// Seed inputs of the fuzz targets of the installation's files and the save's
// terrain (master_cluster_fuzz, region_png_fuzz, world_definition_fuzz,
// mineables_fuzz, vein_rules_fuzz, terrain_archive_fuzz), one folder each
// under `dir`.
bool write_fuzz_seeds(const std::filesystem::path& dir);

}  // namespace qm_sample
