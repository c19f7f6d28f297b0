/*
 * Builds folder trees on the real disk, and an environment held in memory, so that tests can look
 * for installs, worlds and saves without a real one. Some functions only compute a path, while the
 * make and write functions also create what they name. Nearly all disk writes go through
 * make_folder and make_file, which create missing parents and throw on failure, so a broken
 * fixture stops the test at its cause. The path that make_install returns is the streaming_assets
 * argument of the world, texture and terrain writers.
 */
#include "support/install_tree.hpp"

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "stationeers/paths.hpp"

namespace stationeers::testing {

namespace fs = std::filesystem;

FakeEnvironment& FakeEnvironment::set(std::string name, std::string value) {
  values_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

FakeEnvironment& FakeEnvironment::unset(std::string_view name) {
  // Erasing through the iterator lets the lookup work on the string_view; an unknown name is left
  // as a no-op.
  if (auto it = values_.find(name); it != values_.end()) values_.erase(it);
  return *this;
}

EnvironmentGetter FakeEnvironment::getter() const {
  // The lambda owns a copy of the map, so it may outlive this object, and a later set or unset
  // does not reach a getter already handed out.
  return [values = values_](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

void make_folder(const fs::path& path) {
  std::error_code ec;
  // An existing folder is no error here, so helpers can share parents and be called in any order.
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("could not create " + path.string() + ": " + ec.message());
}

void make_file(const fs::path& path, std::string_view bytes) {
  make_folder(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a late write failure such as a full disk still
  // shows in the stream state.
  out.close();
  if (!out) throw std::runtime_error("could not write " + path.string());
}

void make_link(const fs::path& target, const fs::path& link) {
  make_folder(link.parent_path());
  std::error_code ec;
  // The target need not exist, which allows dangling links; something already at the link's own
  // place makes this throw.
  fs::create_directory_symlink(target, link, ec);
  if (ec) throw std::runtime_error("could not link " + link.string() + ": " + ec.message());
}

fs::path steam_library_root(const fs::path& documents) {
  return join_path(documents, "SteamLibrary/steamapps/common/Stationeers");
}

fs::path saves_root(const fs::path& documents) { return join_path(documents, "My Games/Stationeers/saves"); }

fs::path proton_install_root(const fs::path& library) {
  return join_path(library, "steamapps/common/Stationeers");
}

fs::path proton_user_folder(const fs::path& library) {
  return join_path(library, "steamapps/compatdata/544550/pfx/drive_c/users/steamuser");
}

void write_library_folders(const fs::path& steam_root, const std::vector<std::string>& libraries) {
  // Backslashes and quotes get a backslash in front, so D:\Games is written as "D:\\Games" and a
  // quote cannot end the value early.
  auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '\\' || c == '"') out.push_back('\\');
      out.push_back(c);
    }
    return out + "\"";
  };
  std::string vdf = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n";
    vdf += "\t\t\"path\"\t\t" + quoted(libraries[i]) + "\n";
    vdf += "\t\t\"label\"\t\t\"\"\n";
    vdf += "\t\t\"contentid\"\t\t\"4913281123049824\"\n";
    vdf += "\t\t\"apps\"\n\t\t{\n\t\t\t\"544550\"\t\t\"6817206373\"\n\t\t}\n";
    vdf += "\t}\n";
  }
  vdf += "}\n";
  make_file(join_path(steam_root, "steamapps/libraryfolders.vdf"), vdf);
}

fs::path make_install(const fs::path& root) {
  fs::path streaming_assets = join_path(join_path(root, "rocketstation_Data"), "StreamingAssets");
  make_folder(streaming_assets);
  return streaming_assets;
}

fs::path make_world(const fs::path& streaming_assets, std::string_view world, bool with_terrain) {
  fs::path folder = join_path(join_path(streaming_assets, "Worlds"), world);
  // Creating the Terrain subfolder creates the world folder too, but the world folder is what is
  // returned in both cases.
  make_folder(with_terrain ? join_path(folder, "Terrain") : folder);
  return folder;
}

fs::path make_save_folder(const fs::path& documents, const SaveSpec& spec) {
  fs::path folder = join_path(saves_root(documents), spec.name);
  make_folder(folder);
  // Presence decides, not content: without a primary save the folder still exists, just with no
  // main file in it.
  if (spec.primary_save) make_file(join_path(folder, spec.name + ".save"), *spec.primary_save);
  if (spec.autosave) make_folder(join_path(folder, "autosave"));
  for (const std::string& file : spec.files) make_file(join_path(folder, file));
  return folder;
}

ProfileTree::ProfileTree(fs::path profile) : profile_(std::move(profile)) { make_folder(profile_); }

fs::path ProfileTree::documents() const { return join_path(profile_, "Documents"); }

fs::path ProfileTree::onedrive_documents(std::string_view folder) const {
  return join_path(join_path(profile_, folder), "Documents");
}

FakeEnvironment ProfileTree::environment() const {
  FakeEnvironment env;
  env.set("USERPROFILE", profile_.native());
  return env;
}

// The old directory is read before the switch. If the switch throws, the destructor does not run,
// and the working directory has not changed.
ScopedWorkingDirectory::ScopedWorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ec;
  // The error_code overload keeps a failed restore from throwing out of a destructor.
  fs::current_path(previous_, ec);
}

fs::path write_world_definition(const fs::path& streaming_assets, std::string_view world, std::string_view xml) {
  // The world's name serves as both folder and file name: Mars gives Worlds/Mars/Mars.xml.
  fs::path file = join_path(join_path(join_path(streaming_assets, "Worlds"), world), std::string(world) + ".xml");
  make_file(file, xml);
  return file;
}

fs::path write_region_texture(const fs::path& streaming_assets, std::string_view relative, std::string_view png) {
  fs::path file = join_path(streaming_assets, relative);
  make_file(file, png);
  return file;
}

fs::path make_terrain_folder(const fs::path& streaming_assets, std::string_view world) {
  return join_path(make_world(streaming_assets, world, true), "Terrain");
}

fs::path write_terrain_cluster(const fs::path& streaming_assets, std::string_view world, std::uint32_t index,
                               std::string_view file_bytes) {
  // Index 5 gives Terrain5.dat, and the bytes are stored as passed, so the caller does any
  // compression first.
  fs::path file = join_path(make_terrain_folder(streaming_assets, world), "Terrain" + std::to_string(index) + ".dat");
  make_file(file, file_bytes);
  return file;
}

}  // namespace stationeers::testing
