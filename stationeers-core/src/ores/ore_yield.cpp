/*
 * Maps a difficulty name, matched exactly, to a mining yield; a missing or unknown name gives 1.
 */
#include "stationeers/ores/ore_yield.hpp"

#include <string_view>

namespace stationeers {

float mining_yield_for(const std::optional<std::string>& difficulty) {
  const std::string_view text = difficulty ? std::string_view(*difficulty) : std::string_view("Normal");
  if (text == "Easy") return 2.0f;
  if (text == "Creative") return 5.0f;
  return 1.0f;
}

}  // namespace stationeers
