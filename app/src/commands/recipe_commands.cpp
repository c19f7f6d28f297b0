/*
 * Turns an installation's recipes into one JSON array. cmd_load_recipes gathers candidate folders
 * in order of preference, loads from the first that resolves and hands the list to
 * serialize_recipes, whose row writers append each recipe to one shared string. It fails only when
 * no candidate resolves.
 */
#include "commands/recipe_commands.hpp"

#include <filesystem>
#include <utility>

#include "commands/command_failure.hpp"
#include "state/app_state.hpp"
#include "stationeers/install/install_root.hpp"
#include "stationeers/json/json_writer.hpp"

namespace quillmoor {

namespace json = stationeers::json;

namespace {

void write_ingredient(std::string& out, const stationeers::Ingredient& ingredient) {
  json::JsonObject object(out);
  json::write_text_field(object, "name", ingredient.name);
  json::write_f64_field(object, "quantity", ingredient.quantity);
  json::end_json_object(object);
}

// Gives json::write_string the (out, element) shape that write_array_field calls for each element.
void write_condition(std::string& out, const std::string& condition) { json::write_string(out, condition); }

void write_recipe(std::string& out, const stationeers::Recipe& recipe) {
  json::JsonObject object(out);
  json::write_u32_field(object, "id", recipe.id);
  json::write_text_field(object, "fabricator", recipe.fabricator);
  json::write_text_field(object, "output", recipe.output);
  json::write_array_field(object, "ingredients", recipe.ingredients, write_ingredient);
  json::write_opt_f64_field(object, "time", recipe.time);
  json::write_opt_f64_field(object, "energy", recipe.energy);
  json::write_array_field(object, "conditions", recipe.conditions, write_condition);
  json::write_bool_field(object, "produces_kit", recipe.produces_kit);
  json::end_json_object(object);
}

}  // namespace

std::string serialize_recipes(const std::vector<stationeers::Recipe>& recipes) {
  std::string out = json::new_answer_buffer();
  json::write_array(out, recipes, write_recipe);
  return out;
}

CommandResult cmd_load_recipes(AppState& state, const std::optional<std::string>& install_root,
                               const stationeers::EnvironmentGetter& env) {
  std::vector<std::filesystem::path> candidates;
  if (install_root && !install_root->empty()) candidates.emplace_back(*install_root);
  if (std::optional<WorldView> loaded = state.view_unless_poisoned()) {
    if (loaded->install_root) candidates.push_back(std::move(*loaded->install_root));
    if (loaded->streaming_assets) candidates.push_back(std::move(*loaded->streaming_assets));
  }
  // Discovery runs on every call, even when an earlier candidate will resolve. Only its first
  // installation becomes a candidate; later ones are not tried.
  stationeers::DiscoveryResult found = stationeers::discover_installs_and_saves(env);
  if (!found.installs.empty()) candidates.push_back(std::move(found.installs.front().root));

  // A candidate that does not resolve is passed over without a word. With an `install_root` that
  // does not resolve and no save loaded, the recipes come from the first discovered installation,
  // not from the folder the caller named.
  for (const std::filesystem::path& candidate : candidates) {
    if (std::optional<std::filesystem::path> root = stationeers::resolve_install_root(candidate)) {
      // The first root that resolves settles the answer: whatever list it yields is written, and
      // later candidates are not consulted.
      return serialize_recipes(stationeers::load_recipes(*root));
    }
  }
  return command_failure(failure::NoInstallFound{});
}

}  // namespace quillmoor
