#include "stationeers/install/discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "detail/file_descriptor.hpp"  // read_limits
#include "stationeers/file_io.hpp"
#include "stationeers/install/path_components.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/text/utf8.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;

// The game's default Steam folder on its own platform. Here the text is a relative
// name, so it only counts when such a folder exists under the working directory.
constexpr std::string_view kWindowsSteamRoot = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Stationeers";
constexpr std::string_view kSteamLibraryPiece = "SteamLibrary/steamapps/common/Stationeers";
constexpr std::string_view kSavesPiece = "My Games/Stationeers/saves";
constexpr std::string_view kBackupInfix = ".save.backup-";

// Where Steam keeps its own folder under HOME: the usual place, ~/.steam/steam
// (which the client keeps as a link to it, or on older set-ups is the folder
// itself), and the Flatpak client's sandbox.
constexpr std::string_view kSteamRoots[] = {
    ".local/share/Steam",
    ".steam/steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
};
constexpr std::string_view kLibraryFoldersPiece = "steamapps/libraryfolders.vdf";
constexpr std::string_view kProtonInstallPiece = "steamapps/common/Stationeers";
// Proton keeps one Wine prefix per game (Steam app 544550); its Windows user is steamuser.
constexpr std::string_view kProtonUserPiece = "steamapps/compatdata/544550/pfx/drive_c/users/steamuser";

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

// The installations a Windows profile can have: the default Steam folder, then a
// Steam library under each documents folder.
std::vector<GameInstall> profile_install_candidates(const fs::path& profile, const EnvironmentGetter& env) {
  std::vector<GameInstall> candidates;
  candidates.push_back({fs::path(std::string(kWindowsSteamRoot)), {}, InstallOrigin::WindowsSteam});
  for (const fs::path& documents : documents_roots(profile, env)) {
    candidates.push_back({join_path(documents, kSteamLibraryPiece), {}, InstallOrigin::SteamLibrary});
  }
  return candidates;
}

std::vector<GameInstall> library_install_candidates(const std::vector<fs::path>& libraries) {
  std::vector<GameInstall> candidates;
  for (const fs::path& library : libraries) {
    candidates.push_back({join_path(library, kProtonInstallPiece), {}, InstallOrigin::NativeSteam});
  }
  return candidates;
}

std::vector<GameInstall> keep_installs(std::vector<GameInstall> candidates) {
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

void push_saves_roots(std::vector<fs::path>& saves_roots, const fs::path& profile, const EnvironmentGetter& env) {
  for (const fs::path& documents : documents_roots(profile, env)) {
    push_unique_path(saves_roots, join_path(documents, kSavesPiece));
  }
}

// The saves folders of the Proton user folder of each library. OneDrive and
// OneDriveCommercial describe a Windows session and name no folder inside a Wine
// prefix, so only the OneDrive folders under the user folder are tried.
std::vector<fs::path> library_saves_roots(const std::vector<fs::path>& libraries) {
  static const EnvironmentGetter no_variables = [](std::string_view) { return std::optional<std::string>(); };
  std::vector<fs::path> saves_roots;
  for (const fs::path& library : libraries) {
    fs::path user = join_path(library, kProtonUserPiece);
    if (is_existing_folder(user)) push_saves_roots(saves_roots, user, no_variables);
  }
  return saves_roots;
}

std::vector<fs::path> list_backups(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> backups;
  std::optional<std::vector<std::string>> entries = list_entry_names(folder);
  if (!entries) return backups;
  const std::string prefix = name + std::string(kBackupInfix);
  std::vector<std::string> matching;
  for (std::string& entry : *entries) {
    if (!is_valid_utf8(entry) || !entry.starts_with(prefix)) continue;
    matching.push_back(std::move(entry));
  }
  std::sort(matching.begin(), matching.end(), std::greater<>());
  backups.reserve(matching.size());
  for (const std::string& entry : matching) backups.push_back(join_path(folder, entry));
  return backups;
}

std::vector<SaveFolder> discover_saves(const std::vector<fs::path>& saves_roots) {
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
      if (!is_valid_utf8(entry)) continue;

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

// Steam's KeyValues text: quoted keys, each followed by a quoted value or a block
// in braces, with // comments to the end of a line.
class LibraryFoldersParser {
 public:
  explicit LibraryFoldersParser(std::string_view text) : text_(text) {}

  bool parse(std::vector<std::string>& paths) {
    std::size_t depth = 0;
    for (;;) {
      skip_blanks();
      if (at_ == text_.size()) return depth == 0;
      if (text_[at_] == '}') {
        if (depth == 0) return false;
        --depth;
        ++at_;
        continue;
      }
      std::string key;
      if (!parse_string(key)) return false;
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == '{') {
        ++depth;
        ++at_;
        continue;
      }
      std::string value;
      if (!parse_string(value)) return false;
      // A NUL would cut the path short and name another folder; a path that is not
      // UTF-8 could not be answered, as with the OneDrive variables.
      if (key == "path" && !value.empty() && value.find('\0') == std::string::npos && is_valid_utf8(value)) {
        paths.push_back(std::move(value));
      }
    }
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
      } else {
        return;
      }
    }
  }

  // A quoted string; \\ \" \n and \t are escapes, any other backslash stays as written.
  bool parse_string(std::string& out) {
    if (at_ == text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\' && at_ < text_.size()) {
        char next = text_[at_];
        if (next == '\\' || next == '"' || next == 'n' || next == 't') {
          out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
          ++at_;
          continue;
        }
      }
      out.push_back(c);
    }
    return false;  // no closing quote
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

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
  // Without a Windows profile the Steam libraries stand in for it; they are read
  // once for both lists.
  std::optional<std::vector<fs::path>> libraries;
  auto steam_libraries = [&]() -> const std::vector<fs::path>& {
    if (!libraries) libraries = steam_library_folders(env);
    return *libraries;
  };
  // USERPROFILE is read once per list, as each list depends on the profile alone.
  if (std::optional<std::string> profile = env("USERPROFILE")) {
    result.installs = keep_installs(profile_install_candidates(fs::path(*profile), env));
  } else {
    result.installs = keep_installs(library_install_candidates(steam_libraries()));
  }
  if (std::optional<std::string> profile = env("USERPROFILE")) {
    std::vector<fs::path> saves_roots;
    push_saves_roots(saves_roots, fs::path(*profile), env);
    result.saves = discover_saves(saves_roots);
  } else {
    result.saves = discover_saves(library_saves_roots(steam_libraries()));
  }
  return result;
}

std::vector<fs::path> steam_library_folders(const EnvironmentGetter& env) {
  std::vector<fs::path> libraries;
  std::optional<std::string> home = env("HOME");
  // An empty HOME names no folder; searching the working directory instead would
  // find whatever happens to lie there.
  if (!home || home->empty()) return libraries;
  for (std::string_view piece : kSteamRoots) {
    fs::path root = join_path(fs::path(*home), piece);
    push_unique_path(libraries, root);
    auto vdf = read_whole_file(join_path(root, kLibraryFoldersPiece), detail::read_limits::kLibraryFoldersVdf);
    if (!vdf) continue;
    for (const std::string& path : library_folder_paths(*vdf)) push_unique_path(libraries, fs::path(path));
  }
  return libraries;
}

std::vector<std::string> library_folder_paths(std::string_view vdf) {
  std::vector<std::string> paths;
  if (!LibraryFoldersParser(vdf).parse(paths)) paths.clear();
  return paths;
}

std::vector<fs::path> documents_roots(const fs::path& profile, const EnvironmentGetter& env) {
  std::vector<fs::path> roots;
  push_unique_path(roots, join_path(profile, "Documents"));
  for (std::string_view variable : {"OneDrive", "OneDriveCommercial"}) {
    std::optional<std::string> value = env(variable);
    if (value && is_valid_utf8(*value)) push_unique_path(roots, join_path(fs::path(*value), "Documents"));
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
