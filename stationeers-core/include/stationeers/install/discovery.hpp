#pragma once

// Finds the game's installations and the player's save folders. On Windows
// everything hangs on the profile folder named by USERPROFILE and on its
// documents folders. Without USERPROFILE (Linux) the game runs under Steam's
// Proton: each Steam library may hold the game and, inside the game's Wine
// prefix, a user folder that serves as the profile. What is missing or
// unreadable is skipped, so discovery never fails.

#include <filesystem>
#include <functional>  // EnvironmentGetter
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stationeers {

enum class InstallOrigin { CrossOverBottle, NativeSteam, SteamLibrary, WindowsSteam };

// The origin's name as answers show it ("SteamLibrary", ...).
std::string_view to_string(InstallOrigin origin);

struct GameInstall {
  std::filesystem::path root;              // the folder that holds rocketstation_Data
  std::filesystem::path streaming_assets;  // root, rocketstation_Data, StreamingAssets
  InstallOrigin origin = InstallOrigin::SteamLibrary;

  bool operator==(const GameInstall&) const = default;
};

struct SaveFolder {
  std::string name;                  // the folder's own name, valid UTF-8
  std::filesystem::path folder;      // as listed under its saves folder, not canonical
  std::filesystem::path primary_save;  // folder, name + ".save"; need not exist
  std::optional<std::filesystem::path> autosave_dir;
  std::vector<std::filesystem::path> backups;  // name + ".save.backup-*", largest name first

  bool operator==(const SaveFolder&) const = default;
};

struct DiscoveryResult {
  std::vector<GameInstall> installs;  // sorted by root, neighbouring duplicates dropped
  std::vector<SaveFolder> saves;      // sorted by name, stable

  bool operator==(const DiscoveryResult&) const = default;
};

// Reads one environment variable: its bytes, or nothing when it is not set.
// Injected so that tests can give each call its own environment.
using EnvironmentGetter = std::function<std::optional<std::string>(std::string_view name)>;

// The environment of this process.
const EnvironmentGetter& process_environment();

// Looks again on every call; keeps nothing.
DiscoveryResult discover_installs_and_saves(const EnvironmentGetter& env = process_environment());

// The candidate documents folders of a profile, duplicates removed: profile/Documents,
// %OneDrive%/Documents, %OneDriveCommercial%/Documents, then profile/OneDrive,
// "OneDrive - Personal" and "OneDrive - Company", each with Documents. Nothing on disk
// is examined.
std::vector<std::filesystem::path> documents_roots(const std::filesystem::path& profile,
                                                   const EnvironmentGetter& env = process_environment());

// The Steam library folders, in order: each Steam root under HOME
// (~/.local/share/Steam, ~/.steam/steam, the Flatpak client's
// ~/.var/app/com.valvesoftware.Steam/.local/share/Steam) followed by the libraries
// its steamapps/libraryfolders.vdf lists, duplicates removed (push_unique_path).
// Nothing when HOME is unset or empty; a missing or malformed file adds nothing.
std::vector<std::filesystem::path> steam_library_folders(const EnvironmentGetter& env = process_environment());

// The "path" values of a libraryfolders.vdf text, unescaped, in file order; values
// that are empty, hold a NUL byte or are not valid UTF-8 are left out. Nothing at
// all when the text is not well-formed.
std::vector<std::string> library_folder_paths(std::string_view vdf);

// Appends `path` unless an equal path (path_components_equal) is already listed.
void push_unique_path(std::vector<std::filesystem::path>& paths, const std::filesystem::path& path);

// True when both name the same file: each is canonicalised (links resolved), or
// kept as given when that fails, and the two are compared by components.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder test: the path, links followed, is a directory. Any failure to
// examine it counts as "no folder".
bool is_existing_folder(const std::filesystem::path& path);

}  // namespace stationeers
