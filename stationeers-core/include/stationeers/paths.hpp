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

}  // namespace stationeers
