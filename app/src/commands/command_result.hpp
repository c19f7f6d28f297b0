#pragma once

#include <string>

#include "stationeers/result.hpp"

namespace quillmoor {

// What a command body hands back: its JSON answer text, or the plain failure
// text with which the page's call is rejected.
using CommandResult = stationeers::Result<std::string, std::string>;

inline CommandResult command_failure(std::string text) { return stationeers::unexpected(std::move(text)); }

}  // namespace quillmoor
