// World definitions over any bytes: no crash; every set kept has a texture and
// a region, display names come from the ids, the common prefix ends on a
// character boundary, and a texture path never leaves StreamingAssets.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/terrain/regions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stationeers;
  auto read = read_region_world_xml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  const std::filesystem::path assets = "/install/rocketstation_Data/StreamingAssets";
  for (const RegionSetRecord& set : read->sets) {
    if (!set.texture || set.regions.empty()) std::abort();
    std::vector<std::string_view> ids;
    for (const DeepMinerRegion& region : set.regions) {
      if (region.id.empty()) std::abort();
      ids.push_back(region.id);
    }
    const std::size_t prefix = common_id_prefix(ids);
    for (std::string_view id : ids) {
      if (prefix > id.size() || id.compare(0, prefix, ids.front(), 0, prefix) != 0) std::abort();
    }
    if (prefix < ids.front().size() && (static_cast<unsigned char>(ids.front()[prefix]) & 0xC0) == 0x80) std::abort();
    const std::vector<DeepMinerRegion> named = region_display_names(set.regions, prefix);
    if (named.size() != set.regions.size()) std::abort();
    if (auto path = region_texture_path(assets, *set.texture)) {
      const std::string text = path->string();
      if (text.compare(0, assets.string().size(), assets.string()) != 0) std::abort();
      for (const auto& part : *path) {
        if (part == "..") std::abort();
      }
    }
  }
  return 0;
}
