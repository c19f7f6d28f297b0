/*
 * Answers one request with a JSON object holding a world's height grid, its lowest and highest
 * heights and, when one loads, its region map. The command works in two phases: under the state
 * lock it checks its preconditions, fills the loaded world's master cluster store if that is still
 * empty, and gathers every result into a Snapshot. After the lock is released, the Snapshot alone
 * is turned into text. The store stays in the loaded world for later calls, while the grid, the
 * range and the region map are computed anew each time. A failed check or step returns a command
 * failure before any JSON is written.
 */
#include "commands/terrain_commands.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <sodium.h>

#include "commands/command_failure.hpp"
#include "state/app_state.hpp"
#include "state/logging.hpp"
#include "stationeers/install/discovery.hpp"  // is_existing_folder
#include "stationeers/install/world_paths.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/terrain/heightmap.hpp"
#include "stationeers/terrain/master_cluster.hpp"
#include "stationeers/terrain/regions.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

// The base terrain is opened as a world of 4096 m whatever the world definition
// says, and drawn on a grid of 8 m cells (512 x 512).
constexpr std::uint32_t kStoreWorldSize = 4096;
constexpr std::uint32_t kCellMeters = 8;

// The image is held already encoded, so the base64 work happens while the lock is held and the
// writer only copies text.
struct RegionMapAnswer {
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  std::string png_base64;
  std::vector<stationeers::DeepMinerRegion> regions;
};

// What the answer is written from once the lock is released.
struct Snapshot {
  // Held by value, like the other members, because the loaded world may not be read once the lock
  // is gone.
  std::string world_name;
  std::uint32_t world_size = 0;
  stationeers::Heightmap heightmap;
  HeightRange range;
  std::optional<RegionMapAnswer> regions;
};

// The region map when the installation has one; a world without one is no
// failure of the snapshot, only worth an informational record.
std::optional<RegionMapAnswer> region_map_answer(const std::filesystem::path& streaming_assets,
                                                 const std::string& world_name) {
  // Whatever error load_regions gives ends as an info record and an empty optional, which
  // write_snapshot turns into a null member.
  auto map = stationeers::load_regions(streaming_assets, world_name);
  if (!map) {
    library_log().info("no deep-miner region map for {}: {}", world_name,
                       stationeers::to_string(map.error()));
    return std::nullopt;
  }
  return RegionMapAnswer{map->width, map->height, encode_base64(map->texture_bytes), std::move(map->regions)};
}

// The nested objects append to the same string as the outer one, so each must be ended before the
// next key of its parent is written; otherwise that key would land inside the child.
void write_snapshot(std::string& out, const Snapshot& snapshot) {
  json::JsonObject object(out);
  json::write_text_field(object, "world_name", snapshot.world_name);
  json::write_u32_field(object, "world_size", snapshot.world_size);

  const stationeers::Heightmap& map = snapshot.heightmap;
  object.key("heightmap");
  json::JsonObject heightmap(out);
  json::write_f64_field(heightmap, "world_origin_x", map.world_origin_x);
  json::write_f64_field(heightmap, "world_origin_z", map.world_origin_z);
  json::write_u32_field(heightmap, "width", map.width);
  json::write_u32_field(heightmap, "height", map.height);
  json::write_f64_field(heightmap, "cell_meters", map.cell_meters);
  json::write_i32_field(heightmap, "min_y", snapshot.range.min_y);
  json::write_i32_field(heightmap, "max_y", snapshot.range.max_y);
  write_heights_field(heightmap, map.heights);
  json::end_json_object(heightmap);

  // The key is written in both cases, so a reader finds either an object or null and never a
  // missing member.
  object.key("deep_miner_regions");
  if (!snapshot.regions) {
    out += "null";
  } else {
    json::JsonObject regions(out);
    json::write_u32_field(regions, "pixel_width", snapshot.regions->pixel_width);
    json::write_u32_field(regions, "pixel_height", snapshot.regions->pixel_height);
    json::write_text_field(regions, "png_base64", snapshot.regions->png_base64);
    json::write_array_field(regions, "regions", snapshot.regions->regions,
                            [](std::string& text, const stationeers::DeepMinerRegion& region) {
                              json::JsonObject row(text);
                              json::write_text_field(row, "id", region.id);
                              json::write_text_field(row, "display_name", region.display_name);
                              json::write_u8_field(row, "r", region.r);
                              json::write_u8_field(row, "g", region.g);
                              json::write_u8_field(row, "b", region.b);
                              json::end_json_object(row);
                            });
    json::end_json_object(regions);
  }
  json::end_json_object(object);
}

}  // namespace

void write_heights_field(json::JsonObject& object, const std::vector<std::int32_t>& heights) {
  json::write_array_field(object, "heights", heights,
                          [](std::string& out, std::int32_t height) { json::write_i64(out, height); });
}

// Both bounds start at the opposite extreme, so the first real height replaces them. Cells equal
// to kNoHeight are skipped: 5, kNoHeight, -3 gives min_y -3 and max_y 5. With an empty span or
// only skipped cells, low keeps its starting value and the zero range is returned.
HeightRange height_range(std::span<const std::int32_t> heights) {
  std::int32_t low = std::numeric_limits<std::int32_t>::max();
  std::int32_t high = std::numeric_limits<std::int32_t>::min();
  for (const std::int32_t height : heights) {
    if (height == stationeers::kNoHeight) continue;
    low = std::min(low, height);
    high = std::max(high, height);
  }
  // A grid whose only heights are the largest value counts as empty too, as
  // the running minimum cannot tell it apart.
  if (low == std::numeric_limits<std::int32_t>::max()) return {};
  return {low, high};
}

std::string encode_base64(std::string_view bytes) {
  // libsodium's codec, already the updater's; it needs no sodium_init().
  const std::size_t room = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The room counts the terminating NUL: 1 to 3 input bytes need 4 characters plus 1, so 5. Empty
  // input needs 1, which the resize below brings down to an empty string.
  std::string text(room, '\0');
  sodium_bin2base64(text.data(), room, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(room - 1);  // the terminating NUL
  return text;
}

CommandResult cmd_get_terrain_snapshot(AppState& state) {
  // Declared outside the locked block so that it outlives the guard and can be serialized without
  // holding up other users of the state.
  Snapshot snapshot;
  {
    // Held for the whole computation, the parallel preload and grid included.
    auto world = state.lock();
    if (!world.world()) return command_failure(failure::NoWorldCallLoadWorld{});
    LoadedWorld& loaded = *world.world();
    if (!loaded.streaming_assets) return command_failure(failure::NoInstallForWorld{});
    snapshot.world_name = loaded.meta.world_name;

    // An empty result means no folder could be formed from the world name, so it must be ruled out
    // before the dereference below.
    const auto folder = stationeers::world_terrain_folder(*loaded.streaming_assets, snapshot.world_name);
    if (!folder) return command_failure(failure::WorldNameNotPlain{snapshot.world_name});
    const std::filesystem::path& terrain = *folder;
    if (!stationeers::is_existing_folder(terrain)) {
      return command_failure(failure::TerrainFolderMissing{stationeers::display_path(terrain)});
    }

    // Only the first successful call pays for opening and preloading; later calls go straight to
    // the grid.
    if (!loaded.master_clusters) {
      stationeers::MasterClusterStore store = stationeers::open_master_cluster_store(terrain, kStoreWorldSize);
      if (auto preloaded = stationeers::preload_master_clusters(store); !preloaded) {
        return command_failure(
            failure::LoadingMasterCluster{stationeers::to_string(preloaded.error())});
      }
      // Stored only after the preload has succeeded, so a failure leaves the member empty and the
      // next call starts over instead of using a half-loaded store.
      loaded.master_clusters = std::move(store);
    }
    auto grid = stationeers::build_heightmap(*loaded.master_clusters, kCellMeters);
    if (!grid) {
      return command_failure(failure::BuildingHeightmap{stationeers::to_string(grid.error())});
    }
    snapshot.heightmap = std::move(grid).value();
    snapshot.regions = region_map_answer(*loaded.streaming_assets, snapshot.world_name);
    // Must follow the move of the grid into the snapshot, since it reads the heights from there.
    snapshot.range = height_range(snapshot.heightmap.heights);
    snapshot.world_size = loaded.master_clusters->world_size();
  }

  // The lock is released by now and the reference to the loaded world is out of scope, so only the
  // snapshot may be used from here on.
  std::string out = json::new_answer_buffer();
  write_snapshot(out, snapshot);
  return out;
}

}  // namespace quillmoor
