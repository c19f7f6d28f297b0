#pragma once

// Every fabricator recipe of an installation.

#include <optional>
#include <string>
#include <vector>

#include "commands/command_result.hpp"
#include "stationeers/install/discovery.hpp"
#include "stationeers/install/recipes.hpp"

namespace quillmoor {

class AppState;

// The installation is the first that resolves of: `install_root` (when given
// and not empty), the loaded save's installation root and then its
// StreamingAssets folder, the first discovered installation. A poisoned state
// leaves the loaded save's folders out.
CommandResult cmd_load_recipes(AppState& state, const std::optional<std::string>& install_root,
                               const stationeers::EnvironmentGetter& env);

// [{"id":..,"fabricator":..,...}, ...] in the reader's order.
std::string serialize_recipes(const std::vector<stationeers::Recipe>& recipes);

}  // namespace quillmoor
