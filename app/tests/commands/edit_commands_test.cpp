#include "commands/edit_commands.hpp"

#include <fcntl.h>     // AT_FDCWD
#include <gtest/gtest.h>
#include <sys/stat.h>  // utimensat
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "commands/dispatch.hpp"
#include "state/app_state.hpp"
#include "stationeers/archive/save_archive.hpp"
#include "stationeers/ores/mineables.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "support/install_tree.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"
#include "support/terrain_writer.hpp"
#include "support/unprivileged.hpp"
#include "support/world_xml.hpp"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
namespace st = stationeers::testing;
using st::folder_listing;
using nlohmann::json;
using stationeers::Edit;

// --- Fixture files ------------------------------------------------------------

struct Thing {
  std::string id;
  std::string prefab;
  std::string x, y, z;
};

std::string world_xml(const std::vector<Thing>& things) {
  std::string out =
      "<?xml version=\"1.0\"?>\n<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "  <DateTime>638000000000000000</DateTime>\n  <DaysPast>3</DaysPast>\n  <AllThings>\n";
  for (const Thing& t : things) {
    out += "    <ThingSaveData xsi:type=\"StructureSaveData\"><ReferenceId>" + t.id + "</ReferenceId><PrefabName>" +
           t.prefab + "</PrefabName><CustomName>old</CustomName><WorldPosition><x>" + t.x + "</x><y>" + t.y +
           "</y><z>" + t.z + "</z></WorldPosition></ThingSaveData>\n";
  }
  return out + "  </AllThings>\n</WorldData>\n";
}

// Structure 43 far from everything; structures 44 and 45 side by side near (-50, -50).
const std::vector<Thing> kThings = {
    {"43", "StructureWall", "100.5", "0", "100"},
    {"44", "StructureFrameIron", "-50", "0", "-50"},
    {"45", "StructureWall", "-51", "0", "-50.5"},
};

const std::string kMeta =
    "<?xml version=\"1.0\"?>\n<WorldMetaData><Game>Stationeers</Game><DateTime>638000000000000000</DateTime>"
    "<DaysPast>3</DaysPast><WorldName>Mars</WorldName></WorldMetaData>\n";

// One missing block per vein, in an 8-metre octree of air (x and z -4..3).
// Two veins are iron (under two vein names), one gold, one of an id that no
// catalogue knows, one of the installation's own vein type.
const std::vector<std::uint32_t> kVeinIds = {
    stationeers::mineable_id("IronSurface"), stationeers::mineable_id("DefaultIronVein"),
    stationeers::mineable_id("GoldSurface"), 99, stationeers::mineable_id("MythrilVein")};

std::string terrain_bytes() {
  std::vector<st::VeinSpec> veins;
  for (std::size_t i = 0; i < kVeinIds.size(); ++i) {
    veins.push_back({{static_cast<std::int16_t>(i - 2), 1, 0}, {}, kVeinIds[i], {{127, 127, 127, 0, 0}}});
  }
  auto air = [](std::uint32_t, std::uint32_t, std::uint32_t) { return st::LeafSpec{}; };
  return st::terrain_dat(3, st::voxel_octree(3, air), veins);
}

// A restore over the whole octree (the veins lie at x -2..2, y 1, z 0), with
// the full height range as the page sends it.
json restore_json(std::optional<json> allowed_ores = std::nullopt) {
  json edit = {{"kind", "RestoreOresInBox"}, {"x_min", -4}, {"x_max", 3},   {"y_min", -2147483648},
               {"y_max", 2147483647},        {"z_min", -4},  {"z_max", 3}};
  if (allowed_ores) edit["allowed_ores"] = *allowed_ores;
  return edit;
}

stationeers::RestoreOresInBox restore_box(std::int32_t x_min, std::int32_t x_max, std::int32_t z_min,
                                          std::int32_t z_max) {
  return {x_min, x_max, -2147483648, 2147483647, z_min, z_max};
}

stationeers::SaveWriterHooks fixed_clock() {
  stationeers::SaveWriterHooks hooks;
  hooks.now = [] {
    using namespace std::chrono;
    return sys_days{year{2026} / March / 14} + hours{9} + minutes{5};
  };
  return hooks;
}

// A profile with one save folder "Base"; the warnings of the command layer are
// captured while the fixture lives.
class EditCommands : public ::testing::Test {
 protected:
  EditCommands() : profile_(dir_.path() / "profile") {
    previous_logger_ = spdlog::default_logger();
    records_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    records_->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("test", records_);
    logger->set_level(spdlog::level::warn);
    spdlog::set_default_logger(logger);
  }
  ~EditCommands() override { spdlog::set_default_logger(previous_logger_); }

  std::vector<std::string> records() {
    std::vector<std::string> out = records_->last_formatted();
    for (std::string& line : out) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return out;
  }

  fs::path folder() const { return st::saves_root(profile_.documents()) / "Base"; }

  fs::path write_save(std::optional<std::string> world = world_xml(kThings),
                      std::optional<std::string> terrain = terrain_bytes(), std::string meta = kMeta) {
    std::vector<st::ZipEntry> entries = {{"world_meta.xml", std::move(meta)}};
    if (world) entries.push_back({"world.xml", *world});
    if (terrain) entries.push_back({"terrain.dat", *terrain});
    return st::write_save_zip(folder() / "Base.save", entries);
  }

  // An installation found by discovery; the loaded save uses it for its catalogue.
  fs::path install(std::optional<std::string> mineables_xml) {
    fs::path streaming_assets = st::make_install(st::steam_library_root(profile_.documents()));
    if (mineables_xml) st::make_file(streaming_assets / "Data" / "mineables.xml", *mineables_xml);
    return streaming_assets;
  }

  // Writes the save and loads it.
  fs::path load(std::optional<std::string> world = world_xml(kThings),
                std::optional<std::string> terrain = terrain_bytes()) {
    save_ = write_save(std::move(world), std::move(terrain));
    bool ok = false;
    json answer = call("cmd_load_world", {{"savePath", save_.string()}}, &ok);
    EXPECT_TRUE(ok) << answer.dump();
    return save_;
  }

  json call(std::string_view command, const json& args, bool* ok = nullptr) {
    auto reply = invoke_handler(state_, command, CommandPayload{args.dump()}, env_.getter());
    EXPECT_TRUE(reply.has_value());
    if (!reply) return json();
    if (ok != nullptr) *ok = reply->ok;
    if (!reply->ok) return json(reply->body);
    return json::parse(reply->body);
  }

  // The reply body, ok or not.
  std::string apply(const json& edits, bool* ok = nullptr) {
    auto reply = invoke_handler(state_, "cmd_apply_edits", CommandPayload{json{{"edits", edits}}.dump()},
                                env_.getter());
    EXPECT_TRUE(reply.has_value());
    if (!reply) return {};
    if (ok != nullptr) *ok = reply->ok;
    return reply->body;
  }

  std::string validate(std::int32_t x_min, std::int32_t x_max, std::int32_t z_min, std::int32_t z_max) {
    auto reply = invoke_handler(
        state_, "cmd_validate_restore",
        CommandPayload{json{{"xMin", x_min}, {"xMax", x_max}, {"zMin", z_min}, {"zMax", z_max}}.dump()},
        env_.getter());
    EXPECT_TRUE(reply.has_value());
    if (!reply) return {};
    return reply->ok ? "ok " + reply->body : reply->body;
  }

  // The present flag of each vein's one block in the save's terrain.dat.
  std::vector<bool> presence() {
    auto terrain = stationeers::load_terrain_archive(save_);
    if (!terrain) {
      ADD_FAILURE() << stationeers::to_string(terrain.error());
      return {};
    }
    std::vector<bool> out;
    for (const auto& vein : terrain->veins) out.push_back(vein.blocks.at(0).present);
    return out;
  }

  st::TempDir dir_;
  st::ProfileTree profile_;
  st::FakeEnvironment env_ = profile_.environment();
  AppState state_;
  fs::path save_;
  std::shared_ptr<spdlog::logger> previous_logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> records_;
};

const std::string kNothingDone =
    R"({"things_modified":0,"atmospheres_modified":0,"time_set":false,"veins_touched":0,"blocks_restored":0,)"
    R"("voxels_refilled":0,"backup_path":"","unmatched":[],"warnings":[]})";

// --- Without a save ------------------------------------------------------------

TEST_F(EditCommands, WithoutALoadedSaveNothingRuns) {
  const json lists[] = {json::array(), json::array({restore_json(json::array({"Iron"}))}),
                        json::array({json{{"kind", "SetWorldTime"}, {"days_past", 1}}})};
  for (const json& edits : lists) {
    SCOPED_TRACE(edits.dump());
    bool ok = true;
    EXPECT_EQ(apply(edits, &ok), "no world loaded");
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(validate(0, 0, 0, 0), "no world loaded");
  // The arguments are decoded first: a bad list is reported even without a save.
  EXPECT_EQ(apply(json::array({json{{"kind", "Nope"}}})),
            "invalid args `edits` for command `cmd_apply_edits`: unknown variant `Nope`, expected one of "
            "`SetThingText`, `SetThingNestedText`, `SetAtmosphereText`, `SetWorldTime`, `RestoreOresInBox`");
}

// --- Answers -------------------------------------------------------------------

TEST_F(EditCommands, EmptyListAnswersZerosAndWritesNothing) {
  load();
  bool ok = false;
  EXPECT_EQ(apply(json::array(), &ok), kNothingDone);
  EXPECT_TRUE(ok);
  EXPECT_EQ(folder_listing(folder()), (std::set<std::string>{"Base.save"}));
}

TEST_F(EditCommands, AnswerHoldsEveryCountInItsOrder) {
  load();
  const std::vector<Edit> edits = {stationeers::SetWorldTime{-5, 9},
                                   stationeers::SetThingText{"43", "CustomName", "a"},
                                   stationeers::SetThingNestedText{"43", "WorldPosition", "w", "1"},
                                   stationeers::SetThingText{"44", "CustomName", "b"},
                                   stationeers::SetAtmosphereText{"\"9\"", "Volume", "1"},
                                   restore_box(-4, 3, -4, 3)};
  auto answer = cmd_apply_edits(state_, {edits, {}}, fixed_clock());
  ASSERT_TRUE(answer) << answer.error();
  const std::string backup = stationeers::display_path(folder() / "Base.save.bak-20260314T0905Z");
  EXPECT_EQ(*answer, R"({"things_modified":2,"atmospheres_modified":0,"time_set":true,"veins_touched":5,)"
                     R"("blocks_restored":5,"voxels_refilled":5,"backup_path":)" +
                         json(backup).dump() +
                         R"(,"unmatched":[{"kind":"SetThingNestedText","reference_id":"43","child":"WorldPosition/w"},)"
                         R"({"kind":"SetAtmosphereText","reference_id":"\"9\"","child":"Volume"}],"warnings":[]})");
  EXPECT_TRUE(fs::exists(backup));
}

TEST_F(EditCommands, TimeEditIsReadBackByTheNextLoad) {
  load();
  bool ok = false;
  const std::string answer =
      apply(json::array({{{"kind", "SetWorldTime"}, {"date_time_ticks", 5}, {"days_past", 9}},
                         {{"kind", "SetThingNestedText"}, {"reference_id", "43"}, {"container", "WorldPosition"},
                          {"leaf", "x"}, {"value", "2.5"}}}),
            &ok);
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(json::parse(answer)["time_set"], true);
  json loaded = call("cmd_load_world", {{"savePath", save_.string()}}, &ok);
  ASSERT_TRUE(ok) << loaded.dump();
  EXPECT_EQ(loaded["meta"]["date_time_ticks"], 5);
  EXPECT_EQ(loaded["meta"]["days_past"], 9);
  EXPECT_EQ(validate(2, 2, 100, 100),
            R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":2,"y":0,"z":100}]})");
}

// --- Failures -------------------------------------------------------------------

TEST_F(EditCommands, BlockedBoxAnswersTheValidationText) {
  load();
  bool ok = true;
  // The frame and the wall both stand in the box; the text edit is not written.
  EXPECT_EQ(apply(json::array({{{"kind", "SetThingText"}, {"reference_id", "43"}, {"child", "CustomName"},
                                {"value", "x"}},
                               restore_json(),
                               {{"kind", "RestoreOresInBox"}, {"x_min", -60}, {"x_max", -40}, {"y_min", 0},
                                {"y_max", 0}, {"z_min", -60}, {"z_max", -40}}}),
                  &ok),
            "VALIDATION:validation: 2 structure(s) inside restore box");
  EXPECT_FALSE(ok);
  EXPECT_EQ(folder_listing(folder()), (std::set<std::string>{"Base.save"}));
}

TEST_F(EditCommands, OtherFailuresAnswerThePipelineTextAlone) {
  struct Row {
    const char* name;
    std::optional<std::string> world;
    std::optional<std::string> terrain;
    json edits;
    std::string expected;  // {save} is the save's path
  };
  const Row rows[] = {
      {"world.xml missing during the check", std::nullopt, terrain_bytes(), json::array({restore_json()}),
       "VALIDATION:validation: reading world.xml: save archive {save} does not contain world.xml"},
      {"world.xml missing for a text edit", std::nullopt, terrain_bytes(),
       json::array({{{"kind", "SetThingText"}, {"reference_id", "1"}, {"child", "c"}, {"value", "v"}}}),
       "save archive: save archive {save} does not contain world.xml"},
      {"terrain.dat missing", world_xml(kThings), std::nullopt, json::array({restore_json()}),
       "VALIDATION:validation: this save records no terrain (its archive has no terrain.dat), so no ore can be "
       "restored in it"},
      {"no edit matched",
       world_xml(kThings),
       terrain_bytes(),
       json::array({{{"kind", "SetThingText"}, {"reference_id", "123"}, {"child", "Health"}, {"value", "1"}},
                    {{"kind", "SetAtmosphereText"}, {"reference_id", ""}, {"child", "Volume"}, {"value", "2"}}}),
       "no edit matched the save, so nothing was written: SetThingText 123 Health, SetAtmosphereText (no id) Volume"},
      {"terrain.dat truncated", world_xml(kThings), terrain_bytes().substr(0, 3), json::array({restore_json()}),
       "terrain: " + stationeers::to_string(
                         stationeers::parse_terrain_archive(terrain_bytes().substr(0, 3)).error())},
      {"value XML cannot hold", world_xml(kThings), terrain_bytes(),
       json::array({{{"kind", "SetThingText"}, {"reference_id", "43"}, {"child", "CustomName"}, {"value", "\x1b"}}}),
       "xml rewrite: new text for CustomName of thing 43 holds U+001B, which XML 1.0 cannot hold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder());
    load(row.world, row.terrain);
    std::string expected = row.expected;
    if (auto at = expected.find("{save}"); at != std::string::npos) {
      expected.replace(at, 6, stationeers::display_path(save_));
    }
    bool ok = true;
    EXPECT_EQ(apply(row.edits, &ok), expected);
    EXPECT_FALSE(ok);
    EXPECT_EQ(folder_listing(folder()), (std::set<std::string>{"Base.save"}));
  }
}

TEST_F(EditCommands, BadEditInTheListWritesNothing) {
  load();
  bool ok = true;
  EXPECT_EQ(apply(json::array({{{"kind", "SetWorldTime"}, {"days_past", 1}},
                               {{"kind", "SetWorldTime"}, {"days_past", 1.5}}}),
                  &ok),
            "invalid args `edits` for command `cmd_apply_edits`: invalid type: floating point `1.5`, expected i32");
  EXPECT_FALSE(ok);
  EXPECT_EQ(folder_listing(folder()), (std::set<std::string>{"Base.save"}));
}

// --- I/O faults -------------------------------------------------------------------

// One save with all three entries replaced: a text of world.xml, the time in
// world_meta.xml and the ores of terrain.dat.
EditList all_entries_edits() {
  return {{stationeers::SetThingText{"43", "CustomName", "new"}, stationeers::SetWorldTime{638100000000000000LL, 4},
           restore_box(-4, 3, -4, 3)},
          {}};
}

struct IoCallKind {
  const char* name;
  stationeers::SaveIoCall call;
};
constexpr IoCallKind kIoCalls[] = {{"create", stationeers::SaveIoCall::Create},
                                   {"write", stationeers::SaveIoCall::Write},
                                   {"fsync", stationeers::SaveIoCall::Sync},
                                   {"close", stationeers::SaveIoCall::Close},
                                   {"rename", stationeers::SaveIoCall::Rename}};

// The Nth create, write, fsync, close or rename of the save, for every N, failing
// with ENOSPC, EIO or EACCES. Before the rename the command answers the
// failure with its cause, and the save is the old one byte for byte and
// readable, with the backup, when one is left, an exact copy of it. After the
// rename (the folder's own flush) the save is new and the answer a success
// that logs a warning. Never is a temporary file of ours left behind.
TEST_F(EditCommands, EveryFailingCallOfASaveLeavesTheOldSaveOrTheNewOne) {
  const std::string backup_name = "Base.save.bak-20260314T0905Z";
  std::map<stationeers::SaveIoCall, int> calls;
  {
    // A save that succeeds, counting the calls it makes.
    load();
    stationeers::SaveWriterHooks hooks = fixed_clock();
    hooks.io_fault = [&](stationeers::SaveIoCall call) {
      ++calls[call];
      return 0;
    };
    ASSERT_TRUE(cmd_apply_edits(state_, all_entries_edits(), hooks));
    EXPECT_EQ(presence(), std::vector<bool>(kVeinIds.size(), true));
    // Two files made, the backup's copy and the archive; the backup's copy and
    // at least two pieces of the archive; the backup, the archive and the
    // folder are flushed and closed; one rename.
    EXPECT_EQ(calls[stationeers::SaveIoCall::Create], 2);
    EXPECT_GE(calls[stationeers::SaveIoCall::Write], 3);
    EXPECT_EQ(calls[stationeers::SaveIoCall::Sync], 3);
    EXPECT_EQ(calls[stationeers::SaveIoCall::Close], 3);
    EXPECT_EQ(calls[stationeers::SaveIoCall::Rename], 1);
  }
  for (const IoCallKind& kind : kIoCalls) {
    for (const int error : {ENOSPC, EIO, EACCES}) {
      for (int n = 1; n <= calls[kind.call]; ++n) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(n) + " fails with " +
                     std::generic_category().message(error));
        fs::remove_all(folder());
        load();
        const std::string old_bytes = st::read_file(save_);
        stationeers::SaveWriterHooks hooks = fixed_clock();
        int seen = 0;
        bool renamed = false;
        std::optional<bool> failed_after_rename;
        hooks.io_fault = [&](stationeers::SaveIoCall call) {
          if (call == kind.call && ++seen == n) {
            failed_after_rename = renamed;
            return error;
          }
          if (call == stationeers::SaveIoCall::Rename) renamed = true;
          return 0;
        };
        auto result = cmd_apply_edits(state_, all_entries_edits(), hooks);
        ASSERT_TRUE(failed_after_rename.has_value()) << "the call was not reached";
        const std::set<std::string> listing = folder_listing(folder());
        EXPECT_FALSE(listing.contains("Base.save.tmp"));
        if (listing.contains(backup_name)) {
          EXPECT_EQ(st::read_file(folder() / backup_name), old_bytes);
        }
        if (*failed_after_rename) {
          // Only the folder's own flush comes after the rename.
          EXPECT_TRUE(kind.call == stationeers::SaveIoCall::Sync || kind.call == stationeers::SaveIoCall::Close);
          ASSERT_TRUE(result) << result.error();
          EXPECT_EQ(json::parse(*result)["backup_path"], stationeers::display_path(folder() / backup_name));
          EXPECT_EQ(presence(), std::vector<bool>(kVeinIds.size(), true));
          ASSERT_FALSE(records().empty());
          EXPECT_TRUE(records().back().ends_with("could not be flushed to disk: " +
                                                 std::generic_category().message(error)))
              << records().back();
          continue;
        }
        ASSERT_FALSE(result) << *result;
        EXPECT_TRUE(result.error().starts_with("save archive: could not ")) << result.error();
        EXPECT_TRUE(result.error().ends_with(": " + std::generic_category().message(error))) << result.error();
        EXPECT_EQ(st::read_file(save_), old_bytes);
        EXPECT_EQ(*stationeers::read_archive_entry(save_, "world.xml"), world_xml(kThings));
        EXPECT_EQ(stationeers::read_world_meta(save_)->days_past, 3);
        EXPECT_EQ(presence(), std::vector<bool>(kVeinIds.size(), false));
        EXPECT_TRUE(listing == std::set<std::string>({"Base.save"}) ||
                    listing == std::set<std::string>({"Base.save", backup_name}))
            << ::testing::PrintToString(listing);
      }
    }
  }
}

// --- The save on disk since the load -----------------------------------------------

// The game saves after our load: by a rename over the path or by rewriting the
// file. The apply then writes nothing and says so; a load of the new save lets
// the edits through again, and two applies of one load go through in a row.
TEST_F(EditCommands, SaveChangedOnDiskSinceTheLoadIsLeftAlone) {
  const json time_edit = json::array({{{"kind", "SetWorldTime"}, {"days_past", 11}}});
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "rewritten in place" : "renamed over");
    fs::remove_all(folder());
    load();
    // Two applies of one load in a row: the second checks the file the first wrote.
    bool ok = false;
    const std::string first = apply(time_edit, &ok);
    ASSERT_TRUE(ok) << first;
    const std::string second = apply(time_edit, &ok);
    ASSERT_TRUE(ok) << second;

    const std::string games = st::make_save_zip({{"world_meta.xml", kMeta}, {"world.xml", world_xml(kThings)}});
    if (in_place) {
      st::write_bytes(save_, games);
      const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, save_.c_str(), later, 0), 0);
    } else {
      st::write_bytes(folder() / "game.tmp", games);
      fs::rename(folder() / "game.tmp", save_);
    }
    const std::set<std::string> before = folder_listing(folder());
    EXPECT_EQ(apply(time_edit, &ok), stationeers::display_path(save_) +
                                         " changed on disk since it was loaded (the game may have saved it): "
                                         "load it again");
    EXPECT_FALSE(ok);
    EXPECT_EQ(st::read_file(save_), games);
    EXPECT_EQ(folder_listing(folder()), before);

    // Loaded again, the game's save takes the edit.
    call("cmd_load_world", {{"savePath", save_.string()}}, &ok);
    ASSERT_TRUE(ok);
    const std::string after_reload = apply(time_edit, &ok);
    EXPECT_TRUE(ok) << after_reload;
    EXPECT_EQ(stationeers::read_world_meta(save_)->days_past, 11);
  }
}

// The game rewrites the save in place while we read it: what we read then
// fails as a damaged save would (a directory cut short, an entry that fails
// its checksum). That the save changed is the answer, not the damage, and
// nothing is written. The same damage in the save that was loaded is told as
// it is.
TEST_F(EditCommands, ASaveThatFailsToReadBecauseItChangedSaysItChanged) {
  const json edit = json::array({{{"kind", "SetThingText"}, {"reference_id", "43"}, {"child", "CustomName"}, {"value", "x"}}});
  const std::string whole = st::make_save_zip({{"world_meta.xml", kMeta}, {"world.xml", world_xml(kThings), st::ZipMethod::Stored}});
  std::string damaged = whole;
  st::corrupt_entry_data(damaged, "world.xml", 10);
  const struct {
    const char* name;
    std::string on_disk;
  } rows[] = {{"half written", whole.substr(0, whole.size() / 2)}, {"an entry damaged", damaged}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder());
    load();
    st::write_bytes(save_, row.on_disk);
    const timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, save_.c_str(), later, 0), 0);
    bool ok = true;
    EXPECT_EQ(apply(edit, &ok), stationeers::display_path(save_) +
                                    " changed on disk since it was loaded (the game may have saved it): load it again");
    EXPECT_FALSE(ok);
    EXPECT_EQ(st::read_file(save_), row.on_disk);
    EXPECT_EQ(folder_listing(folder()), std::set<std::string>{"Base.save"});
  }
  // Loaded as it is, the damaged save is told as damaged.
  call("cmd_load_world", {{"savePath", save_.string()}});
  bool ok = true;
  const std::string text = apply(edit, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(text.starts_with("save archive: could not read world.xml from ")) << text;
}

// A save that is a link: loaded through the link, written into the file it
// names, the answer's backup beside that file.
TEST_F(EditCommands, SaveThatIsALinkIsWrittenThroughIt) {
  const fs::path real = write_save();
  const fs::path link = dir_.path() / "elsewhere" / "Linked.save";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  save_ = link;
  bool ok = false;
  call("cmd_load_world", {{"savePath", link.string()}}, &ok);
  ASSERT_TRUE(ok);
  auto answer = cmd_apply_edits(state_, {{stationeers::SetWorldTime{std::nullopt, 12}}, {}}, fixed_clock());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::parse(*answer)["backup_path"],
            stationeers::display_path(folder() / "Base.save.bak-20260314T0905Z"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(stationeers::read_world_meta(real)->days_past, 12);
  EXPECT_EQ(folder_listing(link.parent_path()), std::set<std::string>{"Linked.save"});
}

// --- Allowed ores ----------------------------------------------------------------

struct AllowedCase {
  std::string name;
  std::optional<json> allowed_ores;  // std::nullopt: member absent
  std::vector<bool> presence_after;  // per vein: IronSurface, DefaultIronVein, GoldSurface, 99, MythrilVein
};

void PrintTo(const AllowedCase& c, std::ostream* os) { *os << c.name; }

class EditCommandsAllowedOres : public EditCommands, public ::testing::WithParamInterface<AllowedCase> {};

TEST_P(EditCommandsAllowedOres, SelectTheVeinsByOreName) {
  // No installation: the built-in catalogue, which knows nothing of Mythril.
  const AllowedCase& c = GetParam();
  load();
  bool ok = false;
  const std::string answer = apply(json::array({restore_json(c.allowed_ores)}), &ok);
  ASSERT_TRUE(ok) << answer;
  std::uint32_t restored = 0;
  for (bool present : c.presence_after) restored += present ? 1 : 0;
  EXPECT_EQ(json::parse(answer)["blocks_restored"], restored);
  EXPECT_EQ(presence(), c.presence_after);
  // terrain.dat is written (with a backup) only when something was restored.
  EXPECT_EQ(folder_listing(folder()).size(), restored > 0 ? 2u : 1u);
  EXPECT_TRUE(records().empty());
}

const std::vector<AllowedCase> kAllowedCases = {
    {"MemberAbsentRestoresEveryOre", std::nullopt, {true, true, true, true, true}},
    {"NullRestoresEveryOre", json(nullptr), {true, true, true, true, true}},
    {"EmptyListRestoresNothing", json::array(), {false, false, false, false, false}},
    {"EveryVeinOfTheOre", json::array({"Iron"}), {true, true, false, false, false}},
    {"SeveralOres", json::array({"Gold", "Iron"}), {true, true, true, false, false}},
    {"OreNotInTheCatalogueAddsNothing", json::array({"Mythril", "Gold"}), {false, false, true, false, false}},
    {"NoNameMatches", json::array({"Mythril"}), {false, false, false, false, false}},
    {"NamesCompareExactly", json::array({"iron", "Gold "}), {false, false, false, false, false}},
};

INSTANTIATE_TEST_SUITE_P(Cases, EditCommandsAllowedOres, ::testing::ValuesIn(kAllowedCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(EditCommands, AllowedSetsAreKeyedByTheEditsListPosition) {
  load();
  // Positions 0 and 2 are text edits; the restores at 1 and 3 each keep their own set.
  const json text = {{"kind", "SetThingText"}, {"reference_id", "43"}, {"child", "CustomName"}, {"value", "x"}};
  json first = restore_json(json::array({"Iron"}));
  first["x_max"] = -2;  // the IronSurface and DefaultIronVein veins lie at x -2 and -1; only the first in here
  json second = restore_json(json::array({"Gold"}));
  bool ok = false;
  const std::string answer = apply(json::array({text, first, text, second}), &ok);
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(presence(), (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(json::parse(answer)["veins_touched"], 2);
}

TEST_F(EditCommands, InstallationCatalogueNamesTheOres) {
  // The installation renames IronSurface's ore and adds a vein type of its own.
  install(R"(<Mineables><OreVein Id="IronSurface" Type="Rust"/><OreVein Id="MythrilVein" Type="Mythril"/></Mineables>)");
  load();
  bool ok = false;
  const std::string answer = apply(json::array({restore_json(json::array({"Iron", "Mythril"}))}), &ok);
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(presence(), (std::vector<bool>{false, true, false, false, true}));
  EXPECT_TRUE(records().empty());
}

TEST_F(EditCommands, MalformedCatalogueWarnsOncePerLoadedSave) {
  const fs::path streaming_assets = install("<Mineables><OreVein Id=\"IronSurface\" Type=\"Iron\"></Wrong>");
  const std::string warning = "warning falling back to builtin ore catalog (" +
                              stationeers::to_string(
                                  stationeers::load_mineables(streaming_assets).error()) +
                              ")";
  load();
  bool ok = false;
  // Without allowed ores the catalogue is not read at all.
  apply(json::array({restore_json(json(nullptr))}), &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(records().empty());

  load();  // the terrain is whole again
  apply(json::array({restore_json(json::array())}), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(records(), (std::vector<std::string>{warning}));
  // The built-in catalogue is cached for this save: no new record, and its names work.
  const std::string answer = apply(json::array({restore_json(json::array({"Iron"}))}), &ok);
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(presence(), (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(records(), (std::vector<std::string>{warning}));
}

TEST_F(EditCommands, ReloadingTheSameSaveKeepsTheCatalogueAnotherSaveDropsIt) {
  const fs::path streaming_assets = install("<Mineables><OreVein Id=\"IronSurface\" Type=\"Iron\"></Wrong>");
  const std::string warning = "warning falling back to builtin ore catalog (" +
                              stationeers::to_string(
                                  stationeers::load_mineables(streaming_assets).error()) +
                              ")";
  load();
  bool ok = false;
  apply(json::array({restore_json(json::array())}), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(records(), (std::vector<std::string>{warning}));

  // The page loads the same save again after saving: the installation's catalogue stays.
  call("cmd_load_world", {{"savePath", save_.string()}}, &ok);
  ASSERT_TRUE(ok);
  apply(json::array({restore_json(json::array())}), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(records(), (std::vector<std::string>{warning}));

  // Another save starts afresh.
  const fs::path other = st::write_save_zip(st::saves_root(profile_.documents()) / "Other" / "Other.save",
                                            {{"world_meta.xml", kMeta}, {"world.xml", world_xml(kThings)},
                                             {"terrain.dat", terrain_bytes()}});
  call("cmd_load_world", {{"savePath", other.string()}}, &ok);
  ASSERT_TRUE(ok);
  apply(json::array({restore_json(json::array())}), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(records(), (std::vector<std::string>{warning, warning}));
}

// --- The summary cache -----------------------------------------------------------

TEST_F(EditCommands, SuccessfulSaveMakesTheNextValidationReadTheSaveAgain) {
  load();
  EXPECT_EQ(validate(0, 10, 0, 10), "ok null");  // fills the cache
  bool ok = false;
  apply(json::array({{{"kind", "SetThingNestedText"}, {"reference_id", "43"}, {"container", "WorldPosition"},
                      {"leaf", "x"}, {"value", "5"}},
                     {{"kind", "SetThingNestedText"}, {"reference_id", "43"}, {"container", "WorldPosition"},
                      {"leaf", "z"}, {"value", "5.5"}}}),
        &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(validate(0, 10, 0, 10),
            R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":5,"y":0,"z":5}]})");
}

TEST_F(EditCommands, EverySuccessEmptiesTheSummaryCacheEvenWithoutWriting) {
  load();
  EXPECT_EQ(validate(0, 10, 0, 10), "ok null");
  // Someone else changes the save; the cached summary does not see it yet.
  write_save(world_xml({{"50", "StructureWall", "1", "0", "1"}}));
  EXPECT_EQ(validate(0, 10, 0, 10), "ok null");
  bool ok = false;
  EXPECT_EQ(apply(json::array(), &ok), kNothingDone);
  ASSERT_TRUE(ok);
  EXPECT_EQ(validate(0, 10, 0, 10),
            R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":1,"y":0,"z":1}]})");
}

// A folder the user may write but not read: the rename succeeds, flushing the
// folder afterwards does not. The save is new, so the answer is a success, the
// caches go as after any success and the flush failure is a warning.
TEST_F(EditCommands, SaveInAFolderThatCannotBeFlushedIsASuccessWithAWarning) {
  load();
  EXPECT_EQ(validate(0, 10, 0, 10), "ok null");  // fills the cache
  for (fs::path p = folder(); p != dir_.path().parent_path(); p = p.parent_path()) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(save_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  fs::permissions(folder(), fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
  const std::string outcome = st::run_unprivileged([&] {
    bool ok = false;
    const std::string answer =
        apply(json::array({{{"kind", "SetThingNestedText"}, {"reference_id", "43"}, {"container", "WorldPosition"},
                            {"leaf", "x"}, {"value", "5"}},
                           {{"kind", "SetThingNestedText"}, {"reference_id", "43"}, {"container", "WorldPosition"},
                            {"leaf", "z"}, {"value", "5.5"}}}),
              &ok);
    return json{{"ok", ok}, {"answer", answer}, {"validate", validate(0, 10, 0, 10)}, {"records", records()}}.dump();
  });
  fs::permissions(folder(), fs::perms::owner_all);
  const json got = json::parse(outcome, nullptr, false);
  ASSERT_TRUE(got.is_object()) << outcome;
  ASSERT_TRUE(got["ok"].get<bool>()) << outcome;
  const json answer = json::parse(got["answer"].get<std::string>());
  EXPECT_EQ(answer["things_modified"], 1);
  const std::string flush_failure = "the save " + stationeers::display_path(save_) + " was written, but its folder " +
                                    stationeers::display_path(folder()) +
                                    " could not be flushed to disk: Permission denied";
  EXPECT_EQ(answer["warnings"], json::array({flush_failure}));
  const fs::path backup = answer["backup_path"].get<std::string>();
  EXPECT_EQ(backup.parent_path(), folder());
  EXPECT_TRUE(fs::is_regular_file(backup));
  EXPECT_EQ(*stationeers::read_archive_entry(save_, "world.xml"),
            world_xml({{"43", "StructureWall", "5", "0", "5.5"}, kThings[1], kThings[2]}));
  // The summary cache went: the validation read the new save.
  EXPECT_EQ(got["validate"], R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":5,"y":0,"z":5}]})");
  EXPECT_EQ(got["records"], json::array({"warning " + flush_failure}));
}

TEST_F(EditCommands, FailedSaveKeepsTheSummaryCache) {
  for (const bool reloaded : {false, true}) {
    SCOPED_TRACE(reloaded ? "failing at the rename" : "refused as changed on disk");
    load();
    EXPECT_EQ(validate(0, 10, 0, 10), "ok null");
    // A structure on disk that the cached summary does not know of.
    write_save(world_xml({{"50", "StructureWall", "1", "0", "1"}}));
    if (reloaded) {
      // The save loaded again, with its summary put back to the one before.
      bool ok = false;
      call("cmd_load_world", {{"savePath", save_.string()}}, &ok);
      ASSERT_TRUE(ok);
      auto world = state_.lock();
      world.world()->summary = std::make_shared<const stationeers::WorldSummary>();
    }
    const std::string old_bytes = st::read_file(save_);

    stationeers::SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [](stationeers::SaveStep step) {
      return step == stationeers::SaveStep::TemporaryWritten ? std::make_error_code(std::errc::io_error)
                                                             : std::error_code{};
    };
    auto failed = cmd_apply_edits(state_, {{stationeers::SetThingText{"50", "CustomName", "x"}}, {}}, hooks);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              reloaded ? "save archive: could not open save archive " + stationeers::display_path(save_) +
                             ": Input/output error"
                       : stationeers::display_path(save_) +
                             " changed on disk since it was loaded (the game may have saved it): load it again");
    EXPECT_EQ(st::read_file(save_), old_bytes);
    // Still the summary held before the save.
    EXPECT_EQ(validate(0, 10, 0, 10), "ok null");
    fs::remove_all(folder());
  }
}

TEST_F(EditCommands, ValidationFailureKeepsTheSummaryCache) {
  load();
  EXPECT_EQ(validate(0, 10, 0, 10), "ok null");
  write_save(world_xml({{"50", "StructureWall", "1", "0", "1"}, {"51", "StructureWall", "2", "0", "2"}}));
  // The pipeline reads the save itself and sees the new structures...
  EXPECT_EQ(apply(json::array({restore_json()})), "VALIDATION:validation: 2 structure(s) inside restore box");
  // ...while the command's cache is left as it was.
  EXPECT_EQ(validate(0, 10, 0, 10), "ok null");
}

// --- Restore validation ------------------------------------------------------------

struct ValidateCase {
  std::string name;
  std::vector<Thing> things;
  std::int32_t x_min, x_max, z_min, z_max;
  std::string expected;  // "ok null", or the failure text
};

void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class EditCommandsValidateRestore : public EditCommands, public ::testing::WithParamInterface<ValidateCase> {};

TEST_P(EditCommandsValidateRestore, AnswersNullOrTheBlockingStructures) {
  const ValidateCase& c = GetParam();
  load(world_xml(c.things));
  EXPECT_EQ(validate(c.x_min, c.x_max, c.z_min, c.z_max), c.expected);
}

std::vector<ValidateCase> validate_cases() {
  std::vector<Thing> seven;
  for (int i = 0; i < 7; ++i) seven.push_back({std::to_string(60 + i), "StructureWall" + std::to_string(i),
                                               std::to_string(i), "0", std::to_string(-i)});
  seven.insert(seven.begin() + 3, Thing{"59", "StructureOutside", "100", "0", "0"});
  return {
      {"FreeBox", kThings, 0, 10, 0, 10, "ok null"},
      {"InsideOutBox", kThings, -40, -60, -60, -40, "ok null"},
      {"InsideOutZ", kThings, -60, -40, -40, -60, "ok null"},
      {"ExactText",
       {{"1", "StructureBattery", "12.5", "4.0", "-7.9"}},
       12, 12, -7, -7,
       R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureBattery","x":12,"y":4,"z":-7}]})"},
      {"NegativeFractionIsZero",
       {{"1", "StructureWall", "-0.7", "0", "0"}},
       0, 0, 0, 0,
       R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":0,"y":0,"z":0}]})"},
      {"FractionTruncated", {{"1", "StructureWall", "10.9", "0", "0"}}, 11, 20, 0, 0, "ok null"},
      {"HeightIsNotLookedAt",
       {{"1", "StructureWall", "1", "-9000.5", "1"}},
       1, 1, 1, 1,
       R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":1,"y":-9000,"z":1}]})"},
      {"FrameBlocks",
       {{"1", "StructureFrameIron", "1", "0", "1"}},
       0, 1, 0, 1,
       R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureFrameIron","x":1,"y":0,"z":1}]})"},
      {"SaturatesBeyondTheRange",
       {{"1", "StructureWall", "3.0e9", "-3.0e9", "0"}},
       2147483647, 2147483647, 0, 0,
       R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":2147483647,"y":-2147483648,"z":0}]})"},
      {"SevenInsideGiveFiveSamplesInOrder",
       seven,
       0, 6, -6, 0,
       R"(BLOCKED:{"count":7,"samples":[{"prefab":"StructureWall0","x":0,"y":0,"z":0},)"
       R"({"prefab":"StructureWall1","x":1,"y":0,"z":-1},{"prefab":"StructureWall2","x":2,"y":0,"z":-2},)"
       R"({"prefab":"StructureWall3","x":3,"y":0,"z":-3},{"prefab":"StructureWall4","x":4,"y":0,"z":-4}]})"},
      {"PrefabIsEscaped",
       {{"1", "StructureA&quot;B", "0", "0", "0"}},
       0, 0, 0, 0,
       R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureA\"B","x":0,"y":0,"z":0}]})"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, EditCommandsValidateRestore, ::testing::ValuesIn(validate_cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(EditCommands, ValidateReadsAMissingSummaryOnceItIsThere) {
  load(std::nullopt);
  EXPECT_EQ(validate(0, 0, 0, 0),
            "reading world.xml: save archive " + stationeers::display_path(save_) + " does not contain world.xml");
  // A failed read leaves the cache empty; the next call tries again.
  write_save(world_xml({{"1", "StructureWall", "0", "0", "0"}}));
  EXPECT_EQ(validate(0, 0, 0, 0), R"(BLOCKED:{"count":1,"samples":[{"prefab":"StructureWall","x":0,"y":0,"z":0}]})");
}

// --- What the detail shows, an edit reaches ---------------------------------------

// One shown field: where the detail answer holds it, and the edit the page
// makes of it.
struct ShownField {
  json::json_pointer at;
  json edit;
};

json thing_edit(const std::string& id, const std::string& child) {
  return {{"kind", "SetThingText"}, {"reference_id", id}, {"child", child}};
}
json nested_edit(const std::string& id, const std::string& container, const std::string& leaf) {
  return {{"kind", "SetThingNestedText"}, {"reference_id", id}, {"container", container}, {"leaf", leaf}};
}
json atmosphere_edit(const std::string& id, const std::string& child) {
  return {{"kind", "SetAtmosphereText"}, {"reference_id", id}, {"child", child}};
}

bool shown(const json& value) {
  return !value.is_null() && !(value.is_string() && value.get<std::string>().empty()) &&
         !(value.is_number() && value.get<double>() == 0.0);
}

// Every field of the answer that holds a value, with its edit.
std::vector<ShownField> shown_fields(const json& detail) {
  std::vector<ShownField> out;
  const auto add = [&](const std::string& at, const json& edit) {
    if (shown(detail[json::json_pointer(at)])) out.push_back({json::json_pointer(at), edit});
  };
  const std::pair<const char*, const char*> thing_texts[] = {
      {"prefab", "PrefabName"}, {"custom_name", "CustomName"}, {"quantity", "Quantity"},
      {"parent_reference_id", "ParentReferenceId"}, {"parent_slot_id", "ParentSlotId"},
      {"power_stored", "PowerStored"}, {"health_current", "HealthCurrent"}, {"pipe_network_id", "PipeNetworkId"}};
  for (std::size_t i = 0; i < detail["things"].size(); ++i) {
    const std::string at = "/things/" + std::to_string(i);
    const std::string id = detail["things"][i]["reference_id"];
    for (const auto& [key, child] : thing_texts) add(at + "/" + key, thing_edit(id, child));
    for (int axis = 0; axis < 3; ++axis) {
      add(at + "/position/" + std::to_string(axis), nested_edit(id, "WorldPosition", std::string(1, "xyz"[axis])));
    }
  }
  const std::pair<const char*, const char*> vitals[] = {
      {"owner_steam_id", "OwnerSteamId"}, {"state", "State"}, {"oxygenation", "Oxygenation"}, {"mood", "Mood"},
      {"hygiene", "Hygiene"}, {"food_quality", "FoodQuality"}, {"nutrition", "Nutrition"},
      {"hydration", "Hydration"}, {"days_lived", "DaysLived"}, {"currency", "Currency"}};
  const std::pair<const char*, const char*> damage[] = {
      {"brute", "Brute"}, {"burn", "Burn"}, {"oxygen", "Oxygen"}, {"hydration", "Hydration"},
      {"starvation", "Starvation"}, {"toxic", "Toxic"}, {"radiation", "Radiation"}, {"stun", "Stun"},
      {"decay", "Decay"}};
  for (std::size_t i = 0; i < detail["humans"].size(); ++i) {
    const std::string at = "/humans/" + std::to_string(i);
    const std::string id = detail["humans"][i]["reference_id"];
    for (const auto& [key, child] : vitals) add(at + "/" + key, thing_edit(id, child));
    for (const auto& [key, leaf] : damage) add(at + "/damage/" + key, nested_edit(id, "DamageState", leaf));
  }
  const std::pair<const char*, const char*> members[] = {{"volume", "Volume"},
                                                         {"energy", "Energy"},
                                                         {"network_reference_id", "NetworkReferenceId"},
                                                         {"thing_reference_id", "ThingReferenceId"}};
  for (std::size_t i = 0; i < detail["atmospheres"].size(); ++i) {
    const std::string at = "/atmospheres/" + std::to_string(i);
    const json& air = detail["atmospheres"][i];
    const std::string id = air["reference_id"];
    for (const auto& [key, child] : members) add(at + "/" + key, atmosphere_edit(id, child));
    for (std::size_t g = 0; g < air["gases"].size(); ++g) {
      add(at + "/gases/" + std::to_string(g) + "/1", atmosphere_edit(id, air["gases"][g][0]));
    }
  }
  return out;
}

// The one span of `after` that differs from `before`, widened to whole element
// texts: the element's name and its old and new text.
struct ChangedText {
  std::string element;
  std::string old_text;
  std::string new_text;
};

std::optional<ChangedText> changed_text(const std::string& before, const std::string& after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  if (head == before.size() && head == after.size()) return std::nullopt;  // nothing changed
  // Widen to the whole text: back to the end of the tag before it, on to the
  // start of the tag after it (the same bytes in both files).
  head = head == 0 ? 0 : before.rfind('>', head - 1) + 1;
  const std::size_t old_end = before.find('<', before.size() - tail);
  if (head == 0 || old_end == std::string::npos) return std::nullopt;
  const std::size_t new_end = after.size() - (before.size() - old_end);
  const std::string old_text = before.substr(head, old_end - head);
  const std::string new_text = after.substr(head, new_end - head);
  if (old_text.find_first_of("<>") != std::string::npos || new_text.find_first_of("<>") != std::string::npos) {
    return std::nullopt;  // more than one text changed
  }
  const std::size_t open = before.rfind('<', head - 1);
  return ChangedText{before.substr(open + 1, head - open - 2), old_text, new_text};
}

// On a world with the nesting of a real save, every field the detail shows is
// the element its edit rewrites: the edit changes that one text, and the
// detail read afterwards shows the new value there.
TEST_F(EditCommands, EveryShownFieldIsTheElementItsEditWrites) {
  load(st::nested_shapes_world());
  const json args = {{"savePath", save_.string()}};
  json detail = call("cmd_load_world_detail", args);
  const std::vector<ShownField> fields = shown_fields(detail);
  ASSERT_EQ(fields.size(), 34u);

  int serial = 0;
  for (const ShownField& field : fields) {
    json edit = field.edit;
    SCOPED_TRACE(field.at.to_string() + " " + edit.dump());
    // Integers where the field is one (DaysLived), a fraction elsewhere.
    std::string value = std::to_string(901 + serial++);
    if (!detail[field.at].is_number_integer()) value += ".25";
    edit["value"] = value;
    const std::string leaf = edit.contains("leaf") ? edit["leaf"] : edit["child"];

    auto before = stationeers::read_archive_entry(save_, "world.xml");
    ASSERT_TRUE(before.has_value());
    bool ok = false;
    const std::string reply = apply(json::array({edit}), &ok);
    ASSERT_TRUE(ok) << reply;
    auto after = stationeers::read_archive_entry(save_, "world.xml");
    ASSERT_TRUE(after.has_value());

    const std::optional<ChangedText> change = changed_text(*before, *after);
    ASSERT_TRUE(change.has_value()) << "the edit changed nothing or more than one text";
    EXPECT_EQ(change->element, leaf);
    EXPECT_EQ(change->new_text, value);

    detail = call("cmd_load_world_detail", args);
    const json& read_back = detail[field.at];
    if (read_back.is_string()) {
      EXPECT_EQ(read_back.get<std::string>(), value);
    } else {
      EXPECT_EQ(read_back.get<double>(), std::stod(value));
    }
  }
}

}  // namespace
}  // namespace quillmoor
