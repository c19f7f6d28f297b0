#pragma once

// The fabricators' recipes of an installation: the recipe files under
// StreamingAssets/Data, read in a fixed order into one list. Reading never
// fails: missing or unreadable files are left out, and malformed XML ends
// only the file it is in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stationeers {

struct Ingredient {
  std::string name;  // the element's name as written, invalid UTF-8 replaced by U+FFFD
  double quantity = 0.0;
};

struct Recipe {
  std::uint32_t id = 0;  // running number within one load_recipes call
  std::string fabricator;  // display name, such as "Arc Furnace"
  std::string output;      // prefab name of what it makes; never empty
  std::vector<Ingredient> ingredients;  // document order, names may repeat; never an amount of 0
  std::optional<double> time;
  std::optional<double> energy;
  std::vector<std::string> conditions;  // "Temp 300–400 K", "Oxygen: Oxygen, Nitrogen 0.5", ...
  bool produces_kit = false;            // output starts with "ItemKit"
};

// One row of the fabricator table: the file Data/<file_key>.xml and the name
// its recipes are shown under. A fabricator may have more than one file.
struct FabricatorFile {
  std::string_view file_key;
  std::string_view display_name;
};

// In reading order.
inline constexpr std::array<FabricatorFile, 15> kFabricatorTable = {{
    {"autolathe", "Autolathe"},
    {"electronics", "Electronics Printer"},
    {"toolmanufacturer", "Tool Manufacturer"},
    {"PipeBender", "Hydraulic Pipe Bender"},
    // The pipe bender's second file: the portable things it makes.
    {"DynamicObjectsFabricator", "Hydraulic Pipe Bender"},
    {"rocketmanufactory", "Rocket Manufactory"},
    {"furnace", "Furnace"},
    {"arcfurnace", "Arc Furnace"},
    {"advancedfurnace", "Advanced Furnace"},
    {"centrifuge", "Centrifuge"},
    {"recycling", "Recycler"},
    {"chemistry", "Chemistry Station"},
    {"automatedoven", "Automated Oven"},
    {"cooking", "Microwave / Cooker"},
    {"reagentgrinder", "Reagent Grinder"},
}};

struct GasItem {
  std::string name;
  double quantity = 0.0;
};

// Every recipe of the installation at `install_root` (the folder holding
// rocketstation_Data); empty when it has no StreamingAssets/Data folder. Only
// regular files are read.
std::vector<Recipe> load_recipes(const std::filesystem::path& install_root);

// "{label} ≥ {start} {unit}" when stop is 99999 or more, else
// "{label} {start}–{stop} {unit}".
std::string format_range_condition(std::string_view label, double start, double stop, std::string_view unit);
// One text per item: the name alone for a quantity of exactly 1, else
// "{name} {quantity}".
std::vector<std::string> format_mix_items(const std::vector<GasItem>& items);

namespace detail {

// A number as the condition texts show it: a whole number (within 1e-9) in
// plain digits, saturated to the 64-bit range; otherwise the shortest digits
// that read back the same, never with an exponent; "NaN", "inf", "-inf".
std::string recipe_number_text(double value);

// Reads the recipes of one file's bytes into `recipes`, numbering them from
// `next_id` on (which is left past the last one). Malformed XML ends the file;
// the recipes appended before it stay.
void read_recipe_file(std::string_view bytes, std::string_view fabricator, std::uint32_t& next_id,
                      std::vector<Recipe>& recipes);

}  // namespace detail
}  // namespace stationeers
