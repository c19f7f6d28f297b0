#pragma once

// Writers of the folder trees that discovery reads: a user profile with its
// documents folders, save folders in the game's layout, installations with their
// StreamingAssets, and links between them. Paths are joined the way discovery
// joins them, so a test can compare discovered paths with these texts exactly.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stationeers/install/discovery.hpp"  // EnvironmentGetter

namespace stationeers::testing {

// An environment in which only the variables set here exist.
class FakeEnvironment {
 public:
  FakeEnvironment& set(std::string name, std::string value);
  FakeEnvironment& unset(std::string_view name);
  // A getter over a copy of the variables: later changes do not reach it, and it
  // may be used from any thread.
  EnvironmentGetter getter() const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

// Each throws std::runtime_error when the file system refuses.
void make_folder(const std::filesystem::path& path);  // with the folders above it
void make_file(const std::filesystem::path& path, std::string_view bytes = {});
// A symbolic link at `link` to `target`; `target` need not exist.
void make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Where discovery looks under one documents folder.
std::filesystem::path steam_library_root(const std::filesystem::path& documents);
std::filesystem::path saves_root(const std::filesystem::path& documents);

// Where discovery looks inside one Steam library without USERPROFILE: the game
// as Steam installs it, and the Windows user folder of the game's Proton prefix.
std::filesystem::path proton_install_root(const std::filesystem::path& library);
std::filesystem::path proton_user_folder(const std::filesystem::path& library);
// <steam_root>/steamapps/libraryfolders.vdf as the Steam client writes it: one
// numbered block per library with its "path" (backslashes and quotes escaped),
// a label and an app list.
void write_library_folders(const std::filesystem::path& steam_root, const std::vector<std::string>& libraries);

// root/rocketstation_Data/StreamingAssets, empty. Returns StreamingAssets.
std::filesystem::path make_install(const std::filesystem::path& root);
// StreamingAssets/Worlds/<world>, with an empty Terrain folder when asked. Returns
// the world folder.
std::filesystem::path make_world(const std::filesystem::path& streaming_assets, std::string_view world,
                                 bool with_terrain);

struct SaveSpec {
  std::string name;
  // The bytes of <name>.save; nothing writes no such file.
  std::optional<std::string> primary_save = std::string();
  bool autosave = false;  // an autosave folder
  // Further files inside the save folder, by name (the game's backups, say).
  std::vector<std::string> files = {};
};

// <documents>/My Games/Stationeers/saves/<name> laid out as `spec` says. Returns
// the save folder.
std::filesystem::path make_save_folder(const std::filesystem::path& documents, const SaveSpec& spec);

// A user profile folder and the documents folders discovery derives from it.
class ProfileTree {
 public:
  explicit ProfileTree(std::filesystem::path profile);  // creates the profile folder

  const std::filesystem::path& profile() const { return profile_; }
  // profile/Documents
  std::filesystem::path documents() const;
  // profile/<folder>/Documents, for "OneDrive", "OneDrive - Personal", "OneDrive - Company".
  std::filesystem::path onedrive_documents(std::string_view folder = "OneDrive") const;
  // USERPROFILE set to the profile, nothing else.
  FakeEnvironment environment() const;

 private:
  std::filesystem::path profile_;
};

// Makes `folder` the working directory until the object goes. The process has one
// working directory, so only single-threaded tests may use it.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& folder);
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// The world files of an installation, each returning what it wrote. The
// world name is joined as given, so a test can write where no reader should look.

// StreamingAssets/Worlds/<world>/<world>.xml holding `xml`.
std::filesystem::path write_world_definition(const std::filesystem::path& streaming_assets, std::string_view world,
                                             std::string_view xml);
// StreamingAssets/<relative> holding `png` (a region texture names its place
// relative to StreamingAssets).
std::filesystem::path write_region_texture(const std::filesystem::path& streaming_assets, std::string_view relative,
                                           std::string_view png);
// StreamingAssets/Worlds/<world>/Terrain, created empty if missing.
std::filesystem::path make_terrain_folder(const std::filesystem::path& streaming_assets, std::string_view world);
// Terrain<index>.dat in that folder holding `file_bytes` (see cluster_writer.hpp).
std::filesystem::path write_terrain_cluster(const std::filesystem::path& streaming_assets, std::string_view world,
                                            std::uint32_t index, std::string_view file_bytes);

}  // namespace stationeers::testing
