#pragma once

// A profile with one installation of the world Mars and its saves, for the
// tests of the map commands: base-terrain clusters, the world definition, the
// ore catalogue and saves are written by each test from a few lines of data.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "stationeers/fixtures/cluster_writer.hpp"
#include "support/install_tree.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace quillmoor::testing {

namespace st = stationeers::testing;

// world_meta.xml of a save of `world`, its date a Windows file time.
inline std::string world_meta_xml(std::string_view world) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<WorldMetaData Id=\"t\"><Game>Stationeers</Game>"
         "<DateTime>133794627166458378</DateTime><DaysPast>4</DaysPast><WorldName>" +
         std::string(world) + "</WorldName ></WorldMetaData>";
}

struct CallReply {
  bool ok = false;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// What a process wrote.
struct ProcessOutput {
  std::string out;
  std::string err;
};

// Runs qm-invoke on the JSON list `calls` with `environment` (assignments
// before the program on a shell command line) and collects both streams.
inline ProcessOutput run_qm_invoke(const st::TempDir& dir, const std::string& environment,
                                   const nlohmann::json& calls) {
  const auto file = dir.write_file("calls.json", calls.dump());
  const auto err = dir.path() / "stderr.txt";
  const std::string command =
      "env " + environment + " '" QM_INVOKE_PATH "' '" + file.string() + "' 2>'" + err.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ProcessOutput output;
  if (!pipe) return output;
  char buffer[1 << 16];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.out.append(buffer, got);
  pipe.reset();
  output.err = st::read_file(err);
  return output;
}

// The replies qm-invoke printed, one parsed line each.
inline std::vector<nlohmann::json> reply_lines(std::string_view out) {
  std::vector<nlohmann::json> replies;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string_view::npos; start = end + 1) {
    replies.push_back(nlohmann::json::parse(out.substr(start, end - start)));
  }
  return replies;
}

// qm-sample's profile folder (installation and saves) written into `dir`,
// by default with the sparse vein rules so that a test can read every vein;
// empty when qm-sample failed.
inline std::filesystem::path write_sample_profile(const st::TempDir& dir, std::string_view veins = "sparse") {
  const std::string command =
      "'" QM_SAMPLE_PATH "' '" + dir.path().string() + "' --veins " + std::string(veins) + " >/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return dir.path() / "profile";
}

// The sample's save of the world Mars, with its recorded veins and structures.
inline std::filesystem::path sample_mars_save(const std::filesystem::path& profile) {
  return profile / "Documents/My Games/Stationeers/saves/Mars Colony/Mars Colony.save";
}

// Counts the occurrences of `needle` in `text`.
inline std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class MapCommandTest : public ::testing::Test {
 protected:
  MapCommandTest()
      : profile_(dir_.path() / "profile"),
        install_root_(st::steam_library_root(profile_.documents())),
        assets_(st::make_install(install_root_)) {}

  // StreamingAssets/Worlds/Mars/Terrain, empty.
  std::filesystem::path terrain_folder() { return st::make_terrain_folder(assets_, "Mars"); }
  void write_cluster(std::uint32_t index, const std::vector<st::BoxLeaf>& boxes) {
    st::write_terrain_cluster(assets_, "Mars", index, st::cluster_file(st::boxes_octree(boxes)));
  }
  void write_mineables(std::string_view xml) { st::make_file(assets_ / "Data" / "mineables.xml", xml); }

  // A save of `world` in the profile's saves folder.
  std::filesystem::path save(std::string_view name, std::vector<st::ZipEntry> entries,
                             std::string_view world = "Mars") {
    entries.insert(entries.begin(), st::ZipEntry{"world_meta.xml", world_meta_xml(world)});
    const std::string file = std::string(name) + ".save";
    return st::write_save_zip(st::saves_root(profile_.documents()) / std::string(name) / file, entries);
  }

  CallReply call(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    auto reply = invoke_handler(state_, command, CommandPayload{args.dump()}, env_.getter());
    EXPECT_TRUE(reply.has_value()) << command;
    if (!reply) return {};
    return {reply->ok, reply->body};
  }
  void load(const std::filesystem::path& save_path) {
    const CallReply reply = call("cmd_load_world", {{"savePath", save_path.string()}});
    ASSERT_TRUE(reply.ok) << reply.body;
  }
  // USERPROFILE for qm-invoke, so that it finds this installation.
  std::string profile_environment() const { return "USERPROFILE='" + profile_.profile().string() + "'"; }

  st::TempDir dir_;
  st::ProfileTree profile_;
  std::filesystem::path install_root_;
  std::filesystem::path assets_;
  st::FakeEnvironment env_ = profile_.environment();
  AppState state_;
};

}  // namespace quillmoor::testing
