// Base terrain as the terrain snapshot builds it: open the store of a 4096 m
// world, preload its clusters and build the 8 m height grid, on a generated
// terrain of 16 clusters of the game's size (about 7 MB of gzip each, leaves
// down to single voxels), against the floor of inflating every cluster file
// serially with zlib, measured in the same run. Each phase runs in a fresh
// process (support/bench_process.hpp), once per round; the best time of each
// is compared. The terrain phase runs on one worker and on all cores. Prints
// MB/s of decompressed data, the ratios to the floor and the peak memory
// against the decompressed size.
//
// The terrain lies in an installation beside a save of its world, so the same
// run also times cmd_get_terrain_snapshot end to end through the dispatcher:
// the first call of a loaded save (store, preload, grid, region map, JSON
// answer) and a later one (the kept store: grid and answer only).
//
//   terrain [--smoke]   (--smoke: the same world with leaves of 8 m, a few MB)

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <tbb/global_control.h>

#include "state/logging.hpp"
#include "stationeers/terrain/heightmap.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/fixtures/base_terrain.hpp"
#include "support/bench_process.hpp"
#include "support/command_session.hpp"
#include "support/game_files.hpp"
#include "stationeers/fixtures/png_writer.hpp"
#include "support/world_save_generator.hpp"

namespace {

namespace bench = quillmoor::bench;
namespace st = stationeers::testing;

using bench::fail;

constexpr bench::Program kProgram{"terrain", "usage: terrain [--smoke]\n"};

std::string read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path.string());
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) fail("cannot read " + path.string());
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return bytes;
}

// Inflates one gzip file into a buffer of the size its trailer records.
std::size_t inflate_file(const std::filesystem::path& path) {
  const std::string packed = read_all(path);
  const auto* tail = reinterpret_cast<const unsigned char*>(packed.data() + packed.size() - 4);
  const std::size_t size = tail[0] | tail[1] << 8 | tail[2] << 16 | static_cast<std::size_t>(tail[3]) << 24;
  std::unique_ptr<char[]> out(new char[size]);
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.get());
  z.avail_out = static_cast<uInt>(size);
  const int status = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (status != Z_STREAM_END) fail("inflate " + path.string());
  return size;
}

std::vector<std::filesystem::path> cluster_files(const std::filesystem::path& terrain) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(terrain)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::filesystem::path terrain_folder(const std::filesystem::path& profile) {
  return bench::profile_terrain_folder(profile, "Mars");
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (!bench::write_whole_file(path, bytes)) fail("cannot write " + path.string());
}

// A small save of the world Mars, and the world's definition with a region
// set whose texture is 1024 pixels a side, four regions in quadrants: the
// snapshot reads nothing else.
void write_save_and_regions(const std::filesystem::path& profile) {
  const std::filesystem::path path = bench::profile_save_path(profile);
  std::filesystem::create_directories(path.parent_path());
  const std::string meta =
      "<WorldMetaData><WorldName>Mars</WorldName><DateTime>133794627166458378</DateTime></WorldMetaData>";
  bench::write_save_archive(path, {{"world_meta.xml", meta}, {"world.xml", "<WorldData/>"}});

  const std::filesystem::path world = terrain_folder(profile).parent_path();
  write_file(world / "Mars.xml", R"(<WorldSettings><TerrainSettings WorldSize="4096"/>
<DeepMinablesRegionData><RegionSet Id="MarsRegions"/></DeepMinablesRegionData>
<RegionSet Id="MarsRegions"><Texture Path="Worlds/Mars/regions.png"/>
<Region Id="RegionNorthWest" R="180" G="70" B="50"/><Region Id="RegionNorthEast" R="70" G="140" B="200"/>
<Region Id="RegionSouthWest" R="210" G="190" B="80"/><Region Id="RegionSouthEast" R="120" G="200" B="110"/>
</RegionSet></WorldSettings>)");
  st::PngSpec texture;
  texture.width = texture.height = 1024;
  texture.colour_type = 3;
  texture.palette = {{180, 70, 50}, {70, 140, 200}, {210, 190, 80}, {120, 200, 110}};
  texture.samples.resize(1024 * 1024);
  for (std::size_t i = 0; i < texture.samples.size(); ++i) {
    texture.samples[i] = static_cast<std::uint16_t>((i / 1024 < 512 ? 0 : 2) + (i % 1024 < 512 ? 0 : 1));
  }
  write_file(world / "regions.png", st::encode_png(texture));
}

// The floor: every cluster file read and inflated, one after the other.
int phase_floor(const std::vector<std::string>& args) {
  const std::vector<std::filesystem::path> files = cluster_files(args.at(0));
  std::size_t total = 0;
  bench::report(bench::measure([&] {
    for (const std::filesystem::path& file : files) total += inflate_file(file);
  }));
  if (total == 0) fail("nothing inflated");
  return 0;
}

// What the snapshot command does with the base terrain, on `threads` workers.
int phase_terrain(const std::vector<std::string>& args) {
  const std::filesystem::path terrain = args.at(0);
  const auto threads = static_cast<std::size_t>(std::stoul(args.at(1)));
  const std::size_t expected_clusters = std::stoul(args.at(2));
  tbb::global_control workers(tbb::global_control::max_allowed_parallelism, threads);
  std::optional<stationeers::MasterClusterStore> store;
  std::optional<stationeers::Heightmap> map;
  bench::report(bench::measure([&] {
    store.emplace(stationeers::open_master_cluster_store(terrain, 4096));
    auto loaded = stationeers::preload_master_clusters(*store);
    if (!loaded) fail(stationeers::to_string(loaded.error()));
    if (*loaded != expected_clusters) fail("preloaded " + std::to_string(*loaded) + " clusters");
    auto built = stationeers::build_heightmap(*store, 8);
    if (!built) fail(stationeers::to_string(built.error()));
    map.emplace(std::move(built).value());
  }));
  const auto with_data = std::count_if(map->heights.begin(), map->heights.end(),
                                       [](std::int32_t h) { return h != stationeers::kNoHeight; });
  // The ground covers the world; the corner prune may leave a few cells of a
  // hollow without data, never many.
  if (with_data < 512 * 512 * 99 / 100) fail("the grid has only " + std::to_string(with_data) + " cells with data");
  return 0;
}

// The snapshot command on a save of the generated world, on `threads`
// workers: the first call after loading the save, or ("again") a call after
// one unmeasured call, when the store is kept.
int phase_snapshot(const std::vector<std::string>& args) {
  quillmoor::configure_logging();
  const std::filesystem::path profile = args.at(0);
  const auto threads = static_cast<std::size_t>(std::stoul(args.at(1)));
  const bool again = args.at(2) == "again";
  tbb::global_control workers(tbb::global_control::max_allowed_parallelism, threads);
  bench::CommandSession session(profile);
  session.call("cmd_load_world", nlohmann::json{{"savePath", bench::profile_save_path(profile).string()}}.dump());
  if (again) session.call("cmd_get_terrain_snapshot");
  std::string answer;
  bench::report(bench::measure([&] { answer = session.call("cmd_get_terrain_snapshot"); }));
  const nlohmann::json snapshot = nlohmann::json::parse(answer);
  if (snapshot.at("heightmap").at("heights").size() != 512 * 512) fail("the answer has no 512 x 512 grid");
  if (snapshot.at("deep_miner_regions").is_null()) fail("the answer has no region map");
  if (args.size() > 3 && args[3] == "show") {
    std::printf("snapshot answer: %.2f MB of JSON\n", answer.size() / bench::kMiB);
  }
  return 0;
}

int run(const bench::Options& options) {
  const bench::GeneratedTerrain generated(options, "Mars");
  write_save_and_regions(generated.profile);
  const double raw_mib = generated.facts.raw_bytes / bench::kMiB;
  std::printf("base terrain: %zu clusters, %.1f MB of gzip (%.2f MB each), %.1f MB decompressed\n",
              generated.facts.clusters, generated.facts.packed_bytes / bench::kMiB,
              generated.facts.packed_bytes / bench::kMiB / generated.facts.clusters, raw_mib);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string clusters = std::to_string(generated.facts.clusters);
  bench::PhaseSummary floor, one, all, first_call, later_call;
  for (int round = 0; round < options.rounds(); ++round) {
    // In this order, every one of them even when an earlier one failed.
    const bool ran[] = {
        bench::run_phase_into(floor, "floor", {generated.terrain.string()}),
        bench::run_phase_into(one, "terrain", {generated.terrain.string(), "1", clusters}),
        bench::run_phase_into(all, "terrain", {generated.terrain.string(), std::to_string(cores), clusters}),
        bench::run_phase_into(
            first_call, "snapshot",
            {generated.profile.string(), std::to_string(cores), "first", round == 0 ? "show" : "quiet"}),
        bench::run_phase_into(later_call, "snapshot", {generated.profile.string(), std::to_string(cores), "again"}),
    };
    if (std::count(std::begin(ran), std::end(ran), false) > 0) return 1;
  }
  const char* peak_kind = one.peak_reset && all.peak_reset ? "peak" : "process peak";
  std::printf("floor (read and inflate every cluster serially with zlib): best %.3f s, %.1f MB/s\n", floor.best_seconds,
              raw_mib / floor.best_seconds);
  std::printf("preload + 8 m height grid, 1 worker: best %.3f s, %.1f MB/s; %s %.1f MB\n", one.best_seconds,
              raw_mib / one.best_seconds, peak_kind, one.peak_mib);
  std::printf("preload + 8 m height grid, %u workers: best %.3f s, %.1f MB/s; %s %.1f MB\n", cores, all.best_seconds,
              raw_mib / all.best_seconds, peak_kind, all.peak_mib);
  std::printf("ratio to floor: 1 worker %.2fx, %u workers %.2fx (aim: under 0.5x with all cores)\n",
              one.best_seconds / floor.best_seconds, cores, all.best_seconds / floor.best_seconds);
  std::printf("peak memory with %u workers: %.2fx the decompressed size (aim: under 3x)\n", cores,
              all.peak_mib / raw_mib);
  std::printf("cmd_get_terrain_snapshot, first call of a save, %u workers: best %.3f s, %.2fx the floor; %s %.1f MB\n",
              cores, first_call.best_seconds, first_call.best_seconds / floor.best_seconds, peak_kind,
              first_call.peak_mib);
  std::printf("cmd_get_terrain_snapshot, store kept, %u workers: best %.3f s, %.2fx the floor\n", cores,
              later_call.best_seconds, later_call.best_seconds / floor.best_seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run_program(argc, argv, kProgram, run,
                            {{"floor", phase_floor}, {"terrain", phase_terrain}, {"snapshot", phase_snapshot}});
}
