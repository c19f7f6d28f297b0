/*
 * Builds paths below a given StreamingAssets folder: the mineables file and, for a named world,
 * its folder, definition and terrain. The world name is tested once, in world_folder, and the
 * other world functions pass its refusal on as nullopt. A returned path does not tell whether
 * anything exists there.
 */
#include "stationeers/install/world_paths.hpp"

#include <string>

#include "stationeers/paths.hpp"

namespace stationeers {

std::filesystem::path mineables_xml_path(const std::filesystem::path& streaming_assets) {
  return join_path(join_path(streaming_assets, "Data"), "mineables.xml");
}

std::optional<std::filesystem::path> world_folder(const std::filesystem::path& streaming_assets,
                                                  std::string_view world_name) {
  if (!is_plain_path_component(world_name)) return std::nullopt;
  return join_path(join_path(streaming_assets, "Worlds"), world_name);
}

std::optional<std::filesystem::path> world_definition_path(const std::filesystem::path& streaming_assets,
                                                           std::string_view world_name) {
  auto folder = world_folder(streaming_assets, world_name);
  if (!folder) return std::nullopt;
  // The name serves as both folder and file stem: "Mars" gives Worlds/Mars/Mars.xml.
  return join_path(*folder, std::string(world_name) + ".xml");
}

std::optional<std::filesystem::path> world_terrain_folder(const std::filesystem::path& streaming_assets,
                                                          std::string_view world_name) {
  auto folder = world_folder(streaming_assets, world_name);
  if (!folder) return std::nullopt;
  return join_path(*folder, "Terrain");
}

}  // namespace stationeers
