#pragma once

// Where an installation keeps the ore data and each world's files, under its
// StreamingAssets folder. A world name comes from a save or a world
// definition, so it names a folder only when it is one plain path component;
// otherwise the world has none.

#include <filesystem>
#include <optional>
#include <string_view>

namespace stationeers {

// StreamingAssets/Data/mineables.xml.
std::filesystem::path mineables_xml_path(const std::filesystem::path& streaming_assets);

// StreamingAssets/Worlds/<world name>.
std::optional<std::filesystem::path> world_folder(const std::filesystem::path& streaming_assets,
                                                  std::string_view world_name);

// The world's definition, <world folder>/<world name>.xml.
std::optional<std::filesystem::path> world_definition_path(const std::filesystem::path& streaming_assets,
                                                           std::string_view world_name);

// The world's base terrain, <world folder>/Terrain.
std::optional<std::filesystem::path> world_terrain_folder(const std::filesystem::path& streaming_assets,
                                                          std::string_view world_name);

}  // namespace stationeers
