#pragma once

// Commands timed end to end through the dispatcher, as the window runs them:
// a profile folder laid out where discovery finds an installation and a save,
// and one application state that a phase calls commands against.
//
// Header-only, like the rest of bench/support; the programs that use it link
// the command layer.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"

namespace quillmoor::bench {

// The installation's StreamingAssets folder under a profile folder.
inline std::filesystem::path profile_streaming_assets(const std::filesystem::path& profile) {
  return profile / "Documents/SteamLibrary/steamapps/common/Stationeers/rocketstation_Data/StreamingAssets";
}
// The world's base terrain in that installation.
inline std::filesystem::path profile_terrain_folder(const std::filesystem::path& profile, std::string_view world) {
  return profile_streaming_assets(profile) / "Worlds" / std::string(world) / "Terrain";
}
// The save "Bench" under the profile's saves folder.
inline std::filesystem::path profile_save_path(const std::filesystem::path& profile) {
  return profile / "Documents/My Games/Stationeers/saves/Bench/Bench.save";
}

// Writes `bytes` to `path`, folders created; false when the file system refuses.
inline bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

// One application state whose discovery sees only `profile`.
class CommandSession {
 public:
  explicit CommandSession(const std::filesystem::path& profile) : profile_(profile.string()) {}

  // The answer of `command`; a failure throws std::runtime_error with its text
  // (the benchmarks' main functions report it and end).
  std::string call(std::string_view command, std::string_view args_json = "{}") {
    const stationeers::EnvironmentGetter env = [this](std::string_view name) {
      return name == "USERPROFILE" ? std::optional<std::string>(profile_) : std::nullopt;
    };
    auto reply = invoke_handler(state_, command, CommandPayload{std::string(args_json)}, env);
    if (reply && reply->ok) return std::move(reply->body);
    throw std::runtime_error(std::string(command) + " failed: " + (reply ? reply->body : "no reply"));
  }

 private:
  std::string profile_;
  AppState state_;
};

}  // namespace quillmoor::bench
