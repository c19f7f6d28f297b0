// One fabricator recipe file over any bytes: ids run on without gaps and every
// recipe has an output.
#include <cstdint>
#include <string_view>
#include <vector>

#include "stationeers/install/recipes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<stationeers::Recipe> recipes;
  std::uint32_t next_id = 5;
  stationeers::detail::read_recipe_file(std::string_view(reinterpret_cast<const char*>(data), size), "Furnace",
                                        next_id, recipes);
  if (next_id != 5 + recipes.size()) __builtin_trap();
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    if (recipes[i].id != 5 + i || recipes[i].output.empty()) __builtin_trap();
  }
  return 0;
}
