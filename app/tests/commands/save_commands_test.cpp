/*
 * Checks how saves are loaded, read and discovered, on archives and installations written to a
 * temporary folder. Most tests send a command name and JSON arguments through invoke_handler with
 * the fixture's AppState and fake environment, then compare the answer or the error text. State
 * carries from one call to the next within a test, so cmd_validate_restore after a load shows
 * which save, if any, is held. The tests near the end run qm-invoke as a process of its own
 * through the shell and compare what it prints.
 */
#include "commands/save_commands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>  // mkfifo

#include <cstdio>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "stationeers/world/world_summary.hpp"
#include "support/install_tree.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace quillmoor {
namespace {

namespace st = stationeers::testing;
using nlohmann::json;

// What the shell command writes to its standard output, and in `status` how it ended.
std::string command_output(const std::string& command, int& status) {
  // popen hands the text to the shell, so redirections and variable prefixes in it work. The pipe
  // carries standard output alone; standard error has to be redirected by the command itself.
  FILE* pipe = popen(command.c_str(), "r");
  // `status` stays as the caller set it here, which is why callers start it at -1 and not at 0.
  if (pipe == nullptr) return "<popen failed>";
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  // This is a wait status, not a plain exit code; 0 means the command exited normally with code 0.
  status = pclose(pipe);
  return output;
}

// The name goes into the XML unescaped, so it must hold no markup characters. Elements left out
// here, such as the game version and the counts, come back as empty strings and zeros.
std::string world_meta(std::string_view world_name, long long ticks = 638000000000000000LL) {
  return "<?xml version=\"1.0\"?><WorldMetaData Id=\"abc\"><Game>Stationeers</Game><DateTime>" +
         std::to_string(ticks) + "</DateTime><DaysPast>3</DaysPast><WorldName>" + std::string(world_name) +
         "</WorldName></WorldMetaData>";
}

// Three things that the tests count on: one human, one wall at x 10.5, z -4, and one chip without
// a position. `difficulty_element` is pasted in as raw XML and may be empty, which leaves the save
// without a difficulty.
std::string world_xml(std::string_view difficulty_element) {
  return "<WorldData>" + std::string(difficulty_element) +
         "<AllThings>"
         "<ThingSaveData xsi:type=\"HumanSaveData\"><ReferenceId>1</ReferenceId><WorldPosition><x>1</x><y>2</y><z>3</z>"
         "</WorldPosition></ThingSaveData>"
         "<ThingSaveData xsi:type=\"StructureSaveData\"><ReferenceId>2</ReferenceId><PrefabName>StructureWall</PrefabName>"
         "<WorldPosition><x>10.5</x><y>0</y><z>-4</z></WorldPosition></ThingSaveData>"
         "<ThingSaveData xsi:type=\"ProgrammableChipSaveData\"><ReferenceId>3</ReferenceId></ThingSaveData>"
         "</AllThings></WorldData>";
}

// A profile with one save; tests add installations as they need.
class SaveCommands : public ::testing::Test {
 protected:
  SaveCommands() : profile_(dir_.path() / "profile") {}

  // The archive lands at <saves root>/<name>/<name>.save under the profile's Documents folder.
  // Entries left out of the list are absent from the archive, which is how tests get a save
  // without world.xml.
  std::filesystem::path save(std::string_view name, std::vector<st::ZipEntry> entries) {
    std::filesystem::path path = st::saves_root(profile_.documents()) / std::string(name) / (std::string(name) + ".save");
    return st::write_save_zip(path, entries);
  }

  // A failed command answers with plain text and not JSON, so its body is wrapped as a JSON string
  // and tests can compare it with a literal. A successful body is parsed. Pass `ok` where the test
  // must tell the two apart.
  json call(std::string_view command, const json& args, bool* ok = nullptr) {
    auto reply = invoke_handler(state_, command, CommandPayload{args.dump()}, env_.getter());
    EXPECT_TRUE(reply.has_value());
    if (ok != nullptr) *ok = reply->ok;
    if (!reply->ok) return json(reply->body);
    return json::parse(reply->body);
  }

  // Order matters here: profile_ is built from dir_'s path and env_ from profile_, and members are
  // initialised in the order they are declared.
  st::TempDir dir_;
  st::ProfileTree profile_;
  st::FakeEnvironment env_ = profile_.environment();
  AppState state_;
};

TEST_F(SaveCommands, LoadChoosesTheInstallationThatHoldsTheWorld) {
  // Sorted by root, profile/Documents comes before profile/OneDrive/Documents.
  auto first = st::make_install(st::steam_library_root(profile_.documents()));
  // Only this second root gets the Mars folder, so picking the first installation in the list
  // would give the wrong install_root below.
  auto second = st::make_install(st::steam_library_root(profile_.onedrive_documents()));
  st::make_world(second, "Mars", /*with_terrain=*/true);
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}, {"world.xml", world_xml("<DifficultySetting Id=\"Easy\"/>")}});

  bool ok = false;
  json answer = call("cmd_load_world", {{"savePath", path.string()}}, &ok);
  ASSERT_TRUE(ok) << answer.dump();
  EXPECT_EQ(answer["install_root"], st::steam_library_root(profile_.onedrive_documents()).string());
  EXPECT_EQ(answer["has_terrain"], true);
  EXPECT_EQ(answer["difficulty"], "Easy");
  // Easy doubles the yield; a save with no readable difficulty gets 1.0, as the test without
  // world.xml shows.
  EXPECT_EQ(answer["mining_yield"], 2.0);
  EXPECT_EQ(answer["human_count"], 1);
  EXPECT_EQ(answer["chip_count"], 1);
  EXPECT_EQ(answer["meta"]["world_name"], "Mars");
  (void)first;
}

// Neither installation holds Mars, since the second has Moon alone. The answer still names a root,
// the first in order, and has_terrain tells the caller that the world was not found there.
TEST_F(SaveCommands, LoadFallsBackToTheFirstInstallationWithoutTerrain) {
  st::make_install(st::steam_library_root(profile_.documents()));
  auto second = st::make_install(st::steam_library_root(profile_.onedrive_documents()));
  st::make_world(second, "Moon", /*with_terrain=*/true);
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}, {"world.xml", world_xml("")}});

  json answer = call("cmd_load_world", {{"savePath", path.string()}});
  EXPECT_EQ(answer["install_root"], st::steam_library_root(profile_.documents()).string());
  EXPECT_EQ(answer["has_terrain"], false);
}

TEST_F(SaveCommands, WorldWithoutTerrainFolderHasNoTerrain) {
  auto install = st::make_install(st::steam_library_root(profile_.documents()));
  // The Mars folder exists but has no Terrain inside, so finding the world's folder is not enough
  // for has_terrain.
  st::make_world(install, "Mars", /*with_terrain=*/false);
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}});
  EXPECT_EQ(call("cmd_load_world", {{"savePath", path.string()}})["has_terrain"], false);
}

TEST_F(SaveCommands, WorldNameThatIsNotOneComponentNamesNoFolder) {
  // A save could name "../../Other" to make the program look outside Worlds/.
  auto install = st::make_install(st::steam_library_root(profile_.documents()));
  // Worlds/../Other/Terrain leads to this folder, so joining the name to the path unchecked would
  // report terrain.
  st::make_folder(install / "Other" / "Terrain");
  // Worlds itself has to exist, or the system could not resolve the ".." through it and the test
  // would pass without the name being checked.
  st::make_folder(install / "Worlds");
  auto path = save("A", {{"world_meta.xml", world_meta("../Other")}});
  json answer = call("cmd_load_world", {{"savePath", path.string()}});
  EXPECT_EQ(answer["has_terrain"], false);
  EXPECT_EQ(answer["install_root"], st::steam_library_root(profile_.documents()).string());
}

TEST_F(SaveCommands, MissingWorldXmlLoadsWithoutSummary) {
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}});
  bool ok = false;
  json answer = call("cmd_load_world", {{"savePath", path.string()}}, &ok);
  ASSERT_TRUE(ok) << answer.dump();
  // No installation was made in this profile, so there is no root even to fall back to.
  EXPECT_TRUE(answer["install_root"].is_null());
  EXPECT_TRUE(answer["difficulty"].is_null());
  EXPECT_TRUE(answer["world_setting"].is_null());
  EXPECT_TRUE(answer["start_condition"].is_null());
  EXPECT_TRUE(answer["start_location"].is_null());
  EXPECT_EQ(answer["mining_yield"], 1.0);
  EXPECT_EQ(answer["human_count"], 0);
  EXPECT_EQ(answer["chip_count"], 0);
  EXPECT_EQ(answer["thing_type_counts"], json::array());
  EXPECT_EQ(answer["summary_error"], "save archive " + path.string() + " does not contain world.xml");
  // The commands that need the summary read world.xml again and report it then.
  json blocked = call("cmd_validate_restore", {{"xMin", 0}, {"xMax", 1}, {"zMin", 0}, {"zMax", 1}});
  // The same reader text as in summary_error, with a prefix that says which step of this command
  // failed.
  EXPECT_EQ(blocked, "reading world.xml: save archive " + path.string() + " does not contain world.xml");
}

// A world.xml that is there but does not read (a bad checksum, a broken
// Deflate stream, text cut short) loads the save all the same, with empty
// counts and the reader's own text beside them: empty counts never pass for
// a world. A save that reads has none.
TEST_F(SaveCommands, WorldXmlThatDoesNotReadIsNamedInTheAnswer) {
  const std::string world = world_xml("<DifficultySetting Id=\"Easy\"/>");
  // Stored text has no stream to break, so damage to it is left for the checksum to catch; damage
  // to Deflated bytes hits the stream. The last row is a sound archive entry whose XML stops
  // halfway.
  const struct {
    const char* name;
    st::ZipMethod method;
    std::string bytes;
    bool damage;
  } rows[] = {
      {"reads", st::ZipMethod::Deflated, world, false},
      {"fails its checksum", st::ZipMethod::Stored, world, true},
      {"broken Deflate stream", st::ZipMethod::Deflated, world, true},
      {"malformed text", st::ZipMethod::Deflated, world.substr(0, world.size() / 2), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string archive = st::make_save_zip({{"world_meta.xml", world_meta("Mars")}, {"world.xml", row.bytes, row.method}});
    if (row.damage) st::corrupt_entry_data(archive, "world.xml", 3);
    const auto path = st::write_bytes(dir_.path() / row.name / "A.save", archive);
    bool ok = false;
    json answer = call("cmd_load_world", {{"savePath", path.string()}}, &ok);
    ASSERT_TRUE(ok) << answer.dump();
    auto summary = stationeers::load_world_summary(path);
    // Guards the table itself: a damaged row that still read, or a sound one that did not, would
    // make the checks below prove nothing.
    ASSERT_EQ(summary.has_value(), std::string_view(row.name) == "reads");
    if (summary) {
      EXPECT_TRUE(answer["summary_error"].is_null());
      EXPECT_EQ(answer["human_count"], 1);
      continue;
    }
    // The expected text comes from running the reader on the same file, so this holds the command
    // to passing the text on unchanged without fixing its wording.
    EXPECT_EQ(answer["summary_error"], stationeers::to_string(summary.error()));
    EXPECT_NE(answer["summary_error"].get<std::string>(), "");
    EXPECT_EQ(answer["human_count"], 0);
    EXPECT_EQ(answer["thing_type_counts"], json::array());
    EXPECT_TRUE(answer["difficulty"].is_null());
  }
}

TEST_F(SaveCommands, AnswerMembersStandInTheirOrder) {
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}});
  // Uses the raw body and not call(): nlohmann's default object sorts its keys on parsing, which
  // would lose the order under test.
  auto reply = invoke_handler(state_, "cmd_load_world", CommandPayload{json{{"savePath", path.string()}}.dump()},
                              env_.getter());
  ASSERT_TRUE(reply && reply->ok);
  // Stops at save_path because the temporary path that follows differs between runs. The second
  // fragment picks up after it and ends before the path inside summary_error.
  const std::string expected_meta =
      R"({"meta":{"id":"abc","game":"Stationeers","game_version":"","date_time_ticks":638000000000000000,)"
      R"("days_past":3,"world_name":"Mars","world_file_name":"","workshop_file_handle":"","number_of_rooms":0,)"
      R"("number_of_pipe_networks":0,"number_of_cable_networks":0,"number_of_things":0,"number_of_atmospheres":0},)"
      R"("has_terrain":false,"save_path":)";
  EXPECT_EQ(reply->body.substr(0, expected_meta.size()), expected_meta);
  EXPECT_NE(reply->body.find(R"("install_root":null,"difficulty":null,"mining_yield":1.0,"world_setting":null,)"
                             R"("start_condition":null,"start_location":null,"human_count":0,"chip_count":0,)"
                             R"("thing_type_counts":[],"summary_error":"save archive )"),
            std::string::npos)
      << reply->body;
}

TEST_F(SaveCommands, FailedLoadKeepsThePreviousSave) {
  auto good = save("A", {{"world_meta.xml", world_meta("Mars")}, {"world.xml", world_xml("")}});
  call("cmd_load_world", {{"savePath", good.string()}});
  auto broken = st::write_bytes(dir_.path() / "broken.save", "not a zip at all");

  // Starts as true so that the check below proves the call set it to false.
  bool ok = true;
  json failure = call("cmd_load_world", {{"savePath", broken.string()}}, &ok);
  EXPECT_FALSE(ok);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // archive reader's own wording open.
  EXPECT_EQ(failure.get<std::string>().rfind("could not read world_meta.xml: ", 0), 0u) << failure.dump();

  // Save A is still loaded, summary cache and all: its structure blocks the box.
  json blocked = call("cmd_validate_restore", {{"xMin", 10}, {"xMax", 10}, {"zMin", -4}, {"zMax", -4}}, &ok);
  EXPECT_FALSE(ok);
  // The wall at x 10.5 is reported as x 10 and is caught by a box from 10 to 10, so the bounds
  // include both ends. Had the failed load cleared the state, the answer would be "no world
  // loaded".
  EXPECT_EQ(blocked, R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":10,"y":0,"z":-4}]})");
}

TEST_F(SaveCommands, PathWithANulByteIsAnArgumentError) {
  // Cut at the NUL, the path would name a real save; for recipes, "/" would
  // pass the folder checks while no file below it could be read.
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}});
  // The length is given because a plain literal would end at the NUL: one NUL and the six
  // characters of ".other" make 7. JSON writes the NUL as an escape, so it reaches the command
  // intact.
  const std::string with_nul = path.string() + std::string("\0.other", 7);
  const std::string reason = "invalid value: a string holding a NUL byte, expected a path";
  struct Row {
    const char* command;
    const char* key;
    std::string value;
  };
  const Row rows[] = {
      {"cmd_load_world", "savePath", with_nul},
      {"cmd_read_world_meta", "savePath", with_nul},
      {"cmd_load_world_detail", "savePath", with_nul},
      {"cmd_load_recipes", "installRoot", std::string("/\0/x", 4)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    bool ok = true;
    json failure = call(row.command, {{row.key, row.value}}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure, "invalid args `" + std::string(row.key) + "` for command `" + row.command + "`: " + reason);
  }
}

TEST_F(SaveCommands, AFifoOrAFolderAsTheSaveEndsAtOnceWithItsText) {
  // Opened for reading, a FIFO without a writer would wait for one for good.
  const std::filesystem::path fifo = dir_.path() / "Fifo.save";
  // No writer ever opens this FIFO, so a command that opened it the usual way would hang the test
  // and not fail it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path folder = dir_.path() / "Folder.save";
  std::filesystem::create_directories(folder);
  struct Row {
    const char* name;
    std::filesystem::path path;
    std::string text;
  };
  const Row rows[] = {
      {"fifo", fifo, "could not open save archive " + fifo.string() + ": not a regular file"},
      {"folder", folder, folder.string() + " is a folder, not a save"},
  };
  for (const Row& row : rows) {
    // Both commands must refuse with the same text, so neither may open the path before checking
    // what kind of file it is.
    for (const char* command : {"cmd_load_world", "cmd_load_world_detail"}) {
      SCOPED_TRACE(std::string(row.name) + " " + command);
      bool ok = true;
      EXPECT_EQ(call(command, {{"savePath", row.path.string()}}, &ok), row.text);
      EXPECT_FALSE(ok);
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(SaveCommands, ReadWorldMetaLeavesTheStateAlone) {
  // Negative ticks must come through as they stand, neither clamped nor refused.
  auto path = save("A", {{"world_meta.xml", world_meta("Mars", -5)}});
  json meta = call("cmd_read_world_meta", {{"savePath", path.string()}});
  EXPECT_EQ(meta["date_time_ticks"], -5);
  bool ok = true;
  // The metadata was read just before, yet the state still holds no save.
  EXPECT_EQ(call("cmd_validate_restore", {{"xMin", 0}, {"xMax", 0}, {"zMin", 0}, {"zMax", 0}}, &ok), "no world loaded");
  EXPECT_FALSE(ok);
}

TEST_F(SaveCommands, DiscoveryAnswersInstallsAndSaves) {
  st::make_install(st::steam_library_root(profile_.documents()));
  st::make_save_folder(profile_.documents(), {"Base", std::string("zip"), true, {"Base.save.backup-1", "Base.save.backup-2"}});
  json found = call("cmd_discover_saves", json::object());
  ASSERT_EQ(found["installs"].size(), 1u);
  EXPECT_EQ(found["installs"][0]["origin"], "SteamLibrary");
  ASSERT_EQ(found["saves"].size(), 1u);
  EXPECT_EQ(found["saves"][0]["name"], "Base");
  EXPECT_FALSE(found["saves"][0]["autosave_dir"].is_null());
  EXPECT_EQ(found["saves"][0]["backups"].size(), 2u);
}

TEST_F(SaveCommands, PathThatIsNotUtf8FailsTheAnswer) {
  st::make_save_folder(profile_.documents(), {"Base", std::string("zip")});
  // A second save folder whose name is not UTF-8 is skipped by discovery, so
  // make the profile itself carry the invalid byte.
  st::TempDir other;
  // The byte 0xFF cannot occur in UTF-8, and each path below this profile inherits it.
  st::ProfileTree odd(other.path() / "pro\xff");
  st::make_install(st::steam_library_root(odd.documents()));
  // Calls invoke_handler directly because call() would use the fixture's own environment and
  // search the wrong profile.
  auto reply = invoke_handler(state_, "cmd_discover_saves", CommandPayload{"{}"}, odd.environment().getter());
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  // One path that cannot be written as JSON fails the whole answer; it is not dropped or altered.
  EXPECT_EQ(reply->body, "JSON error: path contains invalid UTF-8 characters");
}

TEST_F(SaveCommands, QmInvokeRunsCallsInOrderAgainstOneState) {
  auto path = save("A", {{"world_meta.xml", world_meta("Mars")}, {"world.xml", world_xml("")}});
  auto calls = dir_.write_file(
      "calls.json",
      json::array({json{{"cmd", "cmd_validate_restore"}, {"args", {{"xMin", 0}, {"xMax", 0}, {"zMin", 0}, {"zMax", 0}}}},
                   json{{"cmd", "cmd_load_world"}, {"args", {{"savePath", path.string()}}}},
                   json{{"cmd", "cmd_validate_restore"}, {"args", {{"xMin", 0}, {"xMax", 0}, {"zMin", 0}, {"zMax", 0}}}},
                   json{{"cmd", "cmd_Load_World"}, {"args", json::object()}}})
          .dump());
  // QM_INVOKE_PATH is a string literal that joins its neighbours when compiled. The single quotes
  // keep spaces in paths together for the shell, but a path holding a single quote would break the
  // command.
  std::string command = "USERPROFILE='" + profile_.profile().string() + "' '" QM_INVOKE_PATH "' '" + calls.string() + "'";
  int status = -1;
  const std::string output = command_output(command, status);
  // Two of the four calls answer with an error, yet the process ends with 0: errors are reported
  // per call and do not stop the run.
  ASSERT_EQ(status, 0) << output;
  std::vector<std::string> lines;
  // Text after the last newline is not collected, so an answer missing its line end would show up
  // as a wrong count.
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << output;
  EXPECT_EQ(lines[0], R"({"err":"no world loaded"})");
  EXPECT_EQ(json::parse(lines[1])["ok"]["meta"]["world_name"], "Mars");
  // The same call as the first, now with a save loaded. No structure stands at 0, 0, and an
  // unblocked box answers null.
  EXPECT_EQ(lines[2], R"({"ok":null})");
  // Command names are matched with their case.
  EXPECT_EQ(lines[3], R"({"err":"Command cmd_Load_World not found"})");
}

// Arguments nested 200,000 deep pass through qm-invoke to the dispatcher,
// which refuses them; the call after them is answered as usual.
TEST_F(SaveCommands, QmInvokePassesDeeplyNestedArgumentsToTheDispatcher) {
  // Joined as text because dumping a json value of this depth would recurse once per level in the
  // test itself.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto calls = dir_.write_file("calls.json", R"([{"cmd":"cmd_apply_edits","args":{"edits":)" + deep +
                                                 R"(}},{"cmd":"cmd_validate_restore","args":{"xMin":0,"xMax":0,"zMin":0,"zMax":0}}])");
  std::string command = "'" QM_INVOKE_PATH "' '" + calls.string() + "'";
  int status = -1;
  const std::string output = command_output(command, status);
  EXPECT_EQ(status, 0);
  // The second line shows that the process survived the deep input and went on to the next call.
  EXPECT_EQ(output,
            "{\"err\":\"invalid args `edits` for command `cmd_apply_edits`: the arguments could not be read: arrays "
            "and objects nest deeper than 64 levels\"}\n{\"err\":\"no world loaded\"}\n");
}

// Runs qm-invoke on `calls` with `environment` prefixed to the command line and
// gives what it wrote to standard error.
std::string qm_invoke_stderr(const std::string& environment, const std::filesystem::path& calls) {
  int status = -1;
  // The order of the redirections matters: standard error is first pointed at the pipe, then
  // standard output is thrown away. Swapped, both would go to /dev/null and the result would be
  // empty.
  return command_output(environment + " '" QM_INVOKE_PATH "' '" + calls.string() + "' 2>&1 >/dev/null", status);
}

TEST(Logging, OnlyErrorsWithoutAFilterAndDebugRecordsOnRequest) {
  st::TempDir dir;
  auto calls = dir.write_file("calls.json", R"([{"cmd":"cmd_discover_saves","args":{}}])");
  // Unsets both variables in case the shell running the tests has them. env applies its -u options
  // before its assignments, so the values appended further down still take effect.
  const std::string base = "env -u QUILLMOOR_LOG -u QUILLMOOR_LOG_STYLE USERPROFILE='" + dir.path().string() + "'";
  EXPECT_EQ(qm_invoke_stderr(base, calls), "");
  const std::string debug = qm_invoke_stderr(base + " QUILLMOOR_LOG=debug QUILLMOOR_LOG_STYLE=never", calls);
  EXPECT_NE(debug.find("invoke cmd_discover_saves"), std::string::npos) << debug;
  EXPECT_NE(debug.find("debug"), std::string::npos) << debug;
  // A time stamp leads the record: 2026-12-16T10:00:00.000000Z.
  ASSERT_GE(debug.size(), 27u);
  // The stamp is 27 characters long; index 4 is the dash after the year and index 10 the T between
  // date and time.
  EXPECT_EQ(debug[4], '-');
  EXPECT_EQ(debug[10], 'T');
  // Escape followed by a bracket opens a terminal colour sequence.
  EXPECT_EQ(debug.find("\x1b["), std::string::npos) << "no colours when the style says never";
}

}  // namespace
}  // namespace quillmoor
