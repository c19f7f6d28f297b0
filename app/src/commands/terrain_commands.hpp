#pragma once

// The terrain map's background: the base terrain's height grid and the
// world's deep-mining region map.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_result.hpp"
#include "stationeers/json/json_writer.hpp"

namespace quillmoor {

class AppState;

// Opens and preloads the base terrain of the loaded save's world once (kept in
// the loaded world), then answers its 8 m height grid and region map.
CommandResult cmd_get_terrain_snapshot(AppState& state);

// The member `heights`: every value in decimal.
void write_heights_field(stationeers::json::JsonObject& object, const std::vector<std::int32_t>& heights);

// The lowest and highest height over the cells with data; both 0 when no cell has any.
struct HeightRange {
  std::int32_t min_y = 0;
  std::int32_t max_y = 0;
};
HeightRange height_range(std::span<const std::int32_t> heights);

// Standard base64 (RFC 4648) with the closing "=" padding and no line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace quillmoor
