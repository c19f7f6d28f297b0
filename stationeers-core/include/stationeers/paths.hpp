#pragma once

// How paths appear in texts and answers.

#include <filesystem>
#include <string>
#include <string_view>

namespace stationeers {

// The path's characters for error texts, with bytes that are not valid UTF-8
// replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Joins the way paths reach the answers: a separator is inserted unless the
// left side already ends in one, and the right side is appended as written.
std::filesystem::path join_path(const std::filesystem::path& left, std::string_view right);

// True when `name`, read from a file, may be joined into a path as one folder
// or file name: not empty, not "." or "..", no separator of either kind, no
// drive colon, no NUL.
bool is_plain_path_component(std::string_view name);

}  // namespace stationeers
