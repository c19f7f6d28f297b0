#include "stationeers/install/discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "stationeers/install/path_components.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/xml/text.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;

// The game's default Steam folder on its own platform. Here the text is a relative
// name, so it only counts when such a folder exists under the working directory.
constexpr std::string_view kWindowsSteamRoot = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Stationeers";
constexpr std::string_view kSteamLibraryPiece = "SteamLibrary/steamapps/common/Stationeers";
constexpr std::string_view kSavesPiece = "My Games/Stationeers/saves";
constexpr std::string_view kBackupInfix = ".save.backup-";

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return path;
  return canonical;
}

// The names of a folder's entries, or nothing when it cannot be listed. An entry
// whose name cannot be had is skipped; a failure to step further ends the listing
// with what was read so far, since the iterator cannot go on after one.
std::optional<std::vector<std::string>> list_entry_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  while (it != fs::directory_iterator()) {
    std::string name = it->path().filename().native();
    if (!name.empty()) names.push_back(std::move(name));
    it.increment(ec);
    if (ec) break;
  }
  return names;
}

std::vector<GameInstall> discover_installs(const fs::path& profile, const EnvironmentGetter& env) {
  std::vector<GameInstall> candidates;
  candidates.push_back({fs::path(std::string(kWindowsSteamRoot)), {}, InstallOrigin::WindowsSteam});
  for (const fs::path& documents : documents_roots(profile, env)) {
    candidates.push_back({join_path(documents, kSteamLibraryPiece), {}, InstallOrigin::SteamLibrary});
  }

  std::vector<GameInstall> installs;
  for (GameInstall& candidate : candidates) {
    candidate.streaming_assets =
        join_path(join_path(candidate.root, "rocketstation_Data"), "StreamingAssets");
    if (is_existing_folder(candidate.streaming_assets)) installs.push_back(std::move(candidate));
  }
  std::stable_sort(installs.begin(), installs.end(), [](const GameInstall& a, const GameInstall& b) {
    return compare_path_components(a.root, b.root) < 0;
  });

  // Only neighbours are compared: the same folder reached through two texts that
  // sort apart stays listed twice.
  std::vector<GameInstall> kept;
  for (GameInstall& install : installs) {
    if (!kept.empty() && same_file_path(kept.back().root, install.root)) continue;
    kept.push_back(std::move(install));
  }
  return kept;
}

std::vector<fs::path> list_backups(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> backups;
  std::optional<std::vector<std::string>> entries = list_entry_names(folder);
  if (!entries) return backups;
  const std::string prefix = name + std::string(kBackupInfix);
  std::vector<std::string> matching;
  for (std::string& entry : *entries) {
    if (!xml::is_valid_utf8(entry) || !entry.starts_with(prefix)) continue;
    matching.push_back(std::move(entry));
  }
  std::sort(matching.begin(), matching.end(), std::greater<>());
  backups.reserve(matching.size());
  for (const std::string& entry : matching) backups.push_back(join_path(folder, entry));
  return backups;
}

std::vector<SaveFolder> discover_saves(const fs::path& profile, const EnvironmentGetter& env) {
  std::vector<fs::path> saves_roots;
  for (const fs::path& documents : documents_roots(profile, env)) {
    push_unique_path(saves_roots, join_path(documents, kSavesPiece));
  }

  std::vector<SaveFolder> saves;
  std::set<fs::path, PathComponentsLess> seen;
  for (const fs::path& saves_root : saves_roots) {
    std::optional<std::vector<std::string>> entries = list_entry_names(saves_root);
    if (!entries) continue;
    for (const std::string& entry : *entries) {
      fs::path folder = join_path(saves_root, entry);
      if (!is_existing_folder(folder)) continue;
      // The identity stays recorded even when the name below is refused.
      if (!seen.insert(canonical_or_same(folder)).second) continue;
      if (!xml::is_valid_utf8(entry)) continue;

      SaveFolder save;
      save.name = entry;
      save.primary_save = join_path(folder, entry + ".save");
      fs::path autosave = join_path(folder, "autosave");
      if (is_existing_folder(autosave)) save.autosave_dir = std::move(autosave);
      save.backups = list_backups(folder, entry);
      save.folder = std::move(folder);
      saves.push_back(std::move(save));
    }
  }
  std::stable_sort(saves.begin(), saves.end(),
                   [](const SaveFolder& a, const SaveFolder& b) { return a.name < b.name; });
  return saves;
}

}  // namespace

std::string_view to_string(InstallOrigin origin) {
  switch (origin) {
    case InstallOrigin::CrossOverBottle:
      return "CrossOverBottle";
    case InstallOrigin::NativeSteam:
      return "NativeSteam";
    case InstallOrigin::SteamLibrary:
      return "SteamLibrary";
    case InstallOrigin::WindowsSteam:
      return "WindowsSteam";
  }
  return "SteamLibrary";  // unreachable: every value is handled above
}

const EnvironmentGetter& process_environment() {
  static const EnvironmentGetter getter = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return getter;
}

DiscoveryResult discover_installs_and_saves(const EnvironmentGetter& env) {
  DiscoveryResult result;
  // Read once per list, as each list depends on the profile alone.
  if (std::optional<std::string> profile = env("USERPROFILE")) {
    result.installs = discover_installs(fs::path(*profile), env);
  }
  if (std::optional<std::string> profile = env("USERPROFILE")) {
    result.saves = discover_saves(fs::path(*profile), env);
  }
  return result;
}

std::vector<fs::path> documents_roots(const fs::path& profile, const EnvironmentGetter& env) {
  std::vector<fs::path> roots;
  push_unique_path(roots, join_path(profile, "Documents"));
  for (std::string_view variable : {"OneDrive", "OneDriveCommercial"}) {
    std::optional<std::string> value = env(variable);
    if (value && xml::is_valid_utf8(*value)) push_unique_path(roots, join_path(fs::path(*value), "Documents"));
  }
  for (std::string_view folder : {"OneDrive", "OneDrive - Personal", "OneDrive - Company"}) {
    push_unique_path(roots, join_path(join_path(profile, folder), "Documents"));
  }
  return roots;
}

void push_unique_path(std::vector<fs::path>& paths, const fs::path& path) {
  auto equal = [&path](const fs::path& listed) { return path_components_equal(listed, path); };
  if (std::none_of(paths.begin(), paths.end(), equal)) paths.push_back(path);
}

bool same_file_path(const fs::path& a, const fs::path& b) {
  return path_components_equal(canonical_or_same(a), canonical_or_same(b));
}

bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && fs::is_directory(status);
}

}  // namespace stationeers
