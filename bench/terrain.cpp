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
//   terrain [--smoke]   (--smoke: the same world with leaves of 8 m, a few MB)

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tbb/global_control.h>

#include "stationeers/terrain/heightmap.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "support/base_terrain.hpp"
#include "support/bench_process.hpp"
#include "support/cluster_writer.hpp"

namespace {

namespace bench = quillmoor::bench;
namespace st = stationeers::testing;

constexpr const char* kUsage = "usage: terrain [--smoke]\n";

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "terrain: %s\n", message.c_str());
  std::exit(1);
}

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
    if (!loaded) fail(stationeers::format_master_cluster_error(loaded.error()));
    if (*loaded != expected_clusters) fail("preloaded " + std::to_string(*loaded) + " clusters");
    auto built = stationeers::build_heightmap(*store, 8);
    if (!built) fail(stationeers::format_master_cluster_error(built.error()));
    map.emplace(std::move(built).value());
  }));
  const auto with_data = std::count_if(map->heights.begin(), map->heights.end(),
                                       [](std::int32_t h) { return h != stationeers::kNoHeight; });
  // The ground covers the world; the corner prune may leave a few cells of a
  // hollow without data, never many.
  if (with_data < 512 * 512 * 99 / 100) fail("the grid has only " + std::to_string(with_data) + " cells with data");
  return 0;
}

struct Generated {
  std::size_t clusters = 0;
  std::size_t packed_bytes = 0;
  std::size_t raw_bytes = 0;
};

Generated generate(const std::filesystem::path& terrain, const st::BaseTerrainShape& shape) {
  std::filesystem::create_directories(terrain);
  const std::vector<std::uint32_t> indices = st::ground_clusters(shape);
  std::atomic<std::size_t> next{0}, packed{0}, raw{0};
  auto work = [&] {
    for (std::size_t i = next++; i < indices.size(); i = next++) {
      const std::string bytes = st::generate_cluster_bytes(shape, indices[i]);
      const std::string file = st::gzip_bytes(bytes, 6);
      raw += bytes.size();
      packed += file.size();
      FILE* out = std::fopen((terrain / stationeers::master_cluster_file_name(indices[i])).c_str(), "wb");
      if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        fail("cannot write a cluster");
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  return {indices.size(), packed, raw};
}

int run(const bench::Options& options) {
  st::BaseTerrainShape shape;
  shape.min_edge = options.smoke ? 8 : 1;
  const int rounds = options.smoke ? 1 : 3;
  bench::TempFolder folder;
  const std::filesystem::path terrain = folder.path() / "Terrain";
  const Generated facts = generate(terrain, shape);
  const double raw_mib = facts.raw_bytes / bench::kMiB;
  std::printf("base terrain: %zu clusters, %.1f MB of gzip (%.2f MB each), %.1f MB decompressed\n", facts.clusters,
              facts.packed_bytes / bench::kMiB, facts.packed_bytes / bench::kMiB / facts.clusters, raw_mib);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string clusters = std::to_string(facts.clusters);
  bench::PhaseSummary floor, one, all;
  for (int round = 0; round < rounds; ++round) {
    const auto f = bench::run_phase("floor", {terrain.string()});
    const auto o = bench::run_phase("terrain", {terrain.string(), "1", clusters});
    const auto a = bench::run_phase("terrain", {terrain.string(), std::to_string(cores), clusters});
    if (!f || !o || !a) return 1;
    floor.add(*f);
    one.add(*o);
    all.add(*a);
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::parse_options(argc, argv, kUsage);
  try {
    if (!options.phase) return run(options);
    if (*options.phase == "floor") return phase_floor(options.phase_args);
    if (*options.phase == "terrain") return phase_terrain(options.phase_args);
    fail("unknown phase " + *options.phase);
  } catch (const std::exception& error) {
    fail(error.what());
  }
}
