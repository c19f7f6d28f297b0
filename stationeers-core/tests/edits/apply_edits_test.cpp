/*
 * Builds small zip saves in temporary folders, runs apply_edits on them and checks the outcome
 * from every side: the counts and lists in the result, the bytes and order of the archive's
 * entries, the backup and whatever else lies in the folder. Most tests start from SaveOnDisk,
 * which writes the fixture texts as an archive and keeps a copy of each text and of the whole
 * file; the small readers entry, entry_names and presence then fetch what was written for
 * comparison. The tables of the parameterised suites share those fixtures, so the ids 42, 43 and
 * 7, the vein positions and the exact wording of the XML are relied on throughout. Later groups
 * cover the refusals and failures, which must leave the folder as it was, and then crashes in a
 * child process and a folder without write permission.
 */
#include "stationeers/edits/apply_edits.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>  // setrlimit: no core files from the crashing children
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/paths.hpp"
#include "stationeers/terrain/terrain_archive.hpp"
#include "stationeers/world/world_meta.hpp"
#include "stationeers/world/world_summary.hpp"
#include "support/save_zip.hpp"
#include "support/crash_cases.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "support/terrain_writer.hpp"
#include "support/write_leftovers.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::BlockSpec;
using testing::LeafSpec;
using testing::folder_listing;
using testing::read_file;
using testing::run_unprivileged;
using testing::TempDir;
using testing::VeinSpec;

// With kHighest this stands for an open height bound in restore boxes, and the pair is also what
// truncate_to_i32 must answer for values beyond the 32-bit range.
constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

// --- Fixture files ------------------------------------------------------------

struct Structure {
  // Written as PrefabName. world_xml gives each of these records the type StructureSaveData
  // whatever the prefab, so a row with ItemIronOre differs from a wall by its prefab name alone.
  std::string prefab;
  std::string x, y, z;  // as written in world.xml
};

// Nothing is escaped here: the arguments go into the XML as they are, which is why the caller
// passes "Old &amp; dusty" and not a bare ampersand. The line ends in CR LF like the rest of the
// fixture, so byte comparisons also notice a rewrite that changes line ends.
std::string thing(std::string_view type, std::string_view id, std::string_view prefab, std::string_view name,
                  std::string_view x, std::string_view y, std::string_view z) {
  return "    <ThingSaveData xsi:type=\"" + std::string(type) + "\"><ReferenceId>" + std::string(id) +
         "</ReferenceId><PrefabName>" + std::string(prefab) + "</PrefabName><CustomName>" + std::string(name) +
         "</CustomName><WorldPosition><x>" + std::string(x) + "</x><y>" + std::string(y) + "</y><z>" +
         std::string(z) + "</z></WorldPosition></ThingSaveData>\r\n";
}

// A world.xml in the game's shape: times under the root, a dynamic thing (42),
// a wall far from the terrain fixture (43), the given structures (ids 100 up)
// and one atmosphere (7).
std::string world_xml(const std::vector<Structure>& structures = {}) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!-- saved by the game -->\r\n"
      "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
      "  <DateTime>638000000000000000</DateTime>\r\n"
      "  <DaysPast>12</DaysPast>\r\n"
      "  <AllThings>\r\n";
  out += thing("DynamicThingSaveData", "42", "ItemKitLocker", "Old &amp; dusty", "1.5", "-2", "3");
  // At x 100.5 and z 100 the wall lies outside every restore box used with this fixture, so it
  // never blocks a restore by itself. It is also the one structure a summary of the default world
  // holds.
  out += thing("StructureSaveData", "43", "StructureWall", "Wall", "100.5", "0", "100");
  // Starts above the fixed ids, so an edit aimed at 42, 43 or 7 cannot hit a structure that a test
  // case added.
  int id = 100;
  for (const Structure& s : structures) {
    out += thing("StructureSaveData", std::to_string(id++), s.prefab, "", s.x, s.y, s.z);
  }
  out +=
      "  </AllThings>\r\n"
      "  <Atmospheres>\r\n"
      "    <AtmosphereSaveData><ReferenceId>7</ReferenceId><Oxygen>1</Oxygen></AtmosphereSaveData>\r\n"
      "  </Atmospheres>\r\n"
      "</WorldData>\r\n";
  return out;
}

// The game's metadata; a DateTime one level deeper is not the save's date.
const std::string kMeta =
    "<?xml version=\"1.0\"?>\n<WorldMetaData>\n  <DateTime>638000000000000000</DateTime>\n"
    "  <DaysPast>12</DaysPast>\n  <Nested><DateTime>1</DateTime></Nested>\n"
    "  <WorldName>Mars</WorldName>\n</WorldMetaData>\n";

// An octree of edge 8, all air: world x and z -4..3, y 0..7.
std::string air_octree() {
  // Depth 3 gives an edge of 2^3 = 8 cells. With every leaf air, each missing block inside this
  // range has a voxel to refill, so the block and voxel counts agree for the fixture veins.
  return testing::voxel_octree(3, [](std::uint32_t, std::uint32_t, std::uint32_t) { return LeafSpec{}; });
}

// The last number is the present flag. The first three place the block: the other two constants
// each move one step away from this one, so the blocks of vein 10 fall in different cells and two
// restored blocks also count as two refilled voxels.
constexpr BlockSpec kMissingHere{127, 127, 127, 0, 0};
constexpr BlockSpec kPresentEast{128, 127, 127, 0, 1};
constexpr BlockSpec kMissingAbove{127, 128, 127, 0, 0};

// Vein 10 at height 1 with two missing blocks, vein 20 at height 3 with one.
std::vector<VeinSpec> fixture_veins() {
  // The veins differ in x (0 and 2), in height (1 and 3), in z (0 and -2) and in ore (10 and 20),
  // so a box or an ore set can pick either one by any single property. Three blocks are missing in
  // all, two in the first vein and one in the second, which is where the 2, 3, 3 in many expected
  // counts comes from.
  return {
      {{0, 1, 0}, {}, 10, {kMissingHere, kPresentEast, kMissingAbove}},
      {{2, 3, -2}, {}, 20, {kMissingHere}},
  };
}

std::string terrain_bytes(const std::vector<VeinSpec>& veins = fixture_veins()) {
  // The 3 is the same one air_octree() builds with; change both together.
  return testing::terrain_dat(3, air_octree(), veins);
}

// 2026-03-14 09:05 UTC, so the backup has a known name.
SaveWriterHooks fixed_clock() {
  // Only the clock is replaced. Tests that need a step to fail or crash take this object and set
  // at_step on it as well, so the backup name stays predictable there too.
  SaveWriterHooks hooks;
  hooks.now = [] {
    using namespace std::chrono;
    // The backup's stamp ends at the minute, 20260314T0905Z; the 42 seconds are here so that a
    // name which included them would not match.
    return sys_days{year{2026} / March / 14} + hours{9} + minutes{5} + seconds{42};
  };
  return hooks;
}

// The entry names of an archive in directory order.
std::vector<std::string> entry_names(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  // Throws instead of recording a test failure, because without an archive there is no list that a
  // caller could sensibly compare.
  if (archive == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    // The raw flag returns the name as stored, without guessing an encoding. The pointer belongs
    // to the archive, so the text is copied into the vector before zip_discard releases it.
    names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
  }
  // Closes the archive without writing, so looking at a save cannot alter the bytes that a later
  // check compares.
  zip_discard(archive);
  return names;
}

// A failed read is recorded as a non-fatal failure and answered with an empty string, so the
// calling test goes on and its remaining checks still report.
std::string entry(const fs::path& save, std::string_view name) {
  auto bytes = read_archive_entry(save, name);
  if (!bytes) {
    ADD_FAILURE() << to_string(bytes.error());
    return {};
  }
  return std::move(bytes).value();
}

// The present flags of every vein's blocks in the save's terrain.dat.
std::vector<std::vector<bool>> presence(const fs::path& save) {
  // Uses the library's own terrain parser, so a terrain.dat that can no longer be read shows up
  // here as a failure and an empty list. Outer and inner order follow the file: vein by vein, and
  // block by block within each.
  auto parsed = parse_terrain_archive(entry(save, "terrain.dat"));
  if (!parsed) {
    ADD_FAILURE() << to_string(parsed.error());
    return {};
  }
  std::vector<std::vector<bool>> out;
  for (const TerrainVein& vein : parsed->veins) {
    // The reference is valid only until the next emplace_back, so it must not outlive this pass of
    // the loop.
    std::vector<bool>& flags = out.emplace_back();
    for (const VeinBlock& block : vein.blocks) flags.push_back(block.present);
  }
  return out;
}

const std::vector<std::vector<bool>> kPresenceBefore{{false, true, false}, {false}};

// `text` with each `from` replaced by its `to`; every `from` must occur exactly once.
std::string with(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  // The pairs are applied one after the other, each to the text the former ones left, so an
  // earlier replacement may create or remove a later match. An empty list returns the text
  // unchanged, which lets callers state "this file did not change" with the same call.
  for (const auto& [from, to] : changes) {
    const auto at = text.find(from);
    // The second search starts one byte after the first hit, so overlapping repeats are found too.
    // Without this check a change to the fixture could make a test edit the wrong place or nothing
    // at all and still compare equal.
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
      throw std::runtime_error("fixture text not found exactly once: " + from);
    }
    text.replace(at, from.size(), to);
  }
  return text;
}

// A save on disk, World.save in a folder of its own. terrain.dat comes first so
// that the order of the new archive shows which entries were replaced.
struct SaveOnDisk {
  // Must stay the first member: folder is built from its path and save from folder, and members
  // are initialised in the order they are declared, not in the order of the initialiser list.
  TempDir dir;
  fs::path folder;
  fs::path save;
  // This text and the two below are exactly what went into the archive, so a test can compare an
  // entry with its old content without reading the save before the edit.
  std::string world;
  std::string meta;
  std::string terrain;
  // The whole archive file as read back after writing it. A backup must equal these bytes, and so
  // must the save after any refused or failed edit list.
  std::string old_bytes;

  explicit SaveOnDisk(std::string world_text = world_xml(), std::string meta_text = kMeta,
                      std::optional<std::string> terrain_text = terrain_bytes())
      : folder(dir.path() / "saves"), save(folder / "World.save"), world(std::move(world_text)),
        meta(std::move(meta_text)), terrain(terrain_text.value_or("")) {
    // world_meta.xml goes in before world.xml, the reverse of the order in which apply_edits puts
    // replaced entries back. When both are replaced they visibly swap places; when only world.xml
    // is, the order stays as it was.
    std::vector<testing::ZipEntry> entries;
    if (terrain_text) entries.push_back({"terrain.dat", terrain});
    entries.push_back({"world_meta.xml", meta});
    entries.push_back({"world.xml", world});
    testing::write_save_zip(save, entries);
    old_bytes = read_file(save);
  }

  // The name that the first write with fixed_clock() takes. It says nothing about whether the file
  // exists, so tests check that themselves.
  fs::path backup() const { return folder / "World.save.bak-20260314T0905Z"; }

  // The default empty AllowedOreSets puts no limit on the ores. Const refers to this object only:
  // the file on disk changes, while world, meta, terrain and old_bytes keep describing the save
  // from before the edits.
  Result<ApplyResult, ApplyEditsError> apply(const std::vector<Edit>& edits, const AllowedOreSets& allowed = {},
                                             const SaveWriterHooks& hooks = fixed_clock()) const {
    return apply_edits(save, edits, allowed, hooks);
  }

  void expect_untouched() const {
    // The listing catches a backup or temporary file left behind even if the save itself is
    // intact. It demands that World.save is alone, so it cannot be used after a test has put other
    // files in the folder.
    EXPECT_EQ(folder_listing(folder), (std::set<std::string>{"World.save"}));
    EXPECT_EQ(read_file(save), old_bytes);
  }
};

// Gives a success a text of its own, so that a test expecting an error can compare strings without
// first asking which one it got. An unexpected success then reads as "<success>" in the failure
// output.
std::string error_text(const Result<ApplyResult, ApplyEditsError>& result) {
  return result ? "<success>" : to_string(result.error());
}

// The order is low and high for x, then for y (the height), then for z. All six are plain
// integers, so the compiler will not notice two that are swapped. Nothing here sorts the bounds;
// some cases pass a low bound above the high one on purpose.
RestoreOresInBox box(std::int32_t x_min, std::int32_t x_max, std::int32_t y_min, std::int32_t y_max,
                     std::int32_t z_min, std::int32_t z_max) {
  return RestoreOresInBox{x_min, x_max, y_min, y_max, z_min, z_max};
}

// The whole terrain fixture (x and z -4..3, every height).
const RestoreOresInBox kWholeTerrain = box(-4, 3, kLowest, kHighest, -4, 3);

// Every member starts at zero, so a row that names only .things = 1 also demands that all the
// other counts stay zero. Rows without names fill the members in this order: {0, 0, false, 2, 3,
// 3} means two veins, three blocks and three voxels.
struct Counts {
  std::uint32_t things = 0, atmospheres = 0;
  bool time_set = false;
  std::uint32_t veins = 0, blocks = 0, voxels = 0;
};

void expect_counts(const ApplyResult& result, const Counts& counts) {
  EXPECT_EQ(result.things_modified, counts.things);
  EXPECT_EQ(result.atmospheres_modified, counts.atmospheres);
  EXPECT_EQ(result.time_set, counts.time_set);
  EXPECT_EQ(result.veins_touched, counts.veins);
  EXPECT_EQ(result.blocks_restored, counts.blocks);
  EXPECT_EQ(result.voxels_refilled, counts.voxels);
}

// --- Each edit changes exactly its target -------------------------------------

struct TargetCase {
  std::string name;
  std::vector<Edit> edits;
  // Pairs for with(), written as they stand in the file, thus with escapes. Whatever no pair
  // mentions is expected to come back byte for byte.
  std::vector<std::pair<std::string, std::string>> world_changes;
  std::vector<std::pair<std::string, std::string>> meta_changes;
  // Decides the expected entry order, since a replaced entry moves behind the kept ones. It has to
  // agree with meta_changes.
  bool meta_replaced;
  Counts counts;
};

// GoogleTest finds this overload by the parameter's type and prints the row's name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class ApplyEditsTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ApplyEditsTargets, ChangeExactlyTheirTargets) {
  const TargetCase& c = GetParam();
  SaveOnDisk f;
  auto result = f.apply(c.edits);
  ASSERT_TRUE(result) << error_text(result);
  expect_counts(*result, c.counts);
  EXPECT_EQ(result->unmatched, std::vector<UnmatchedEdit>{});
  EXPECT_EQ(result->warnings, std::vector<std::string>{});
  EXPECT_EQ(result->backup_path, display_path(f.backup()));
  EXPECT_EQ(read_file(f.backup()), f.old_bytes);

  // Comparing whole texts is what proves the "exactly" in the test's name: a change to any other
  // record, or to the white space between elements, would show here as well.
  EXPECT_EQ(entry(f.save, "world.xml"), with(f.world, c.world_changes));
  EXPECT_EQ(entry(f.save, "world_meta.xml"), with(f.meta, c.meta_changes));
  EXPECT_EQ(entry(f.save, "terrain.dat"), f.terrain);
  // Kept entries first in their old order, then the replaced ones in pipeline order.
  const std::vector<std::string> order = c.meta_replaced
                                             ? std::vector<std::string>{"terrain.dat", "world.xml", "world_meta.xml"}
                                             : std::vector<std::string>{"terrain.dat", "world_meta.xml", "world.xml"};
  // Starting from terrain.dat, world_meta.xml, world.xml, replacing only world.xml gives the same
  // order again, while replacing both gives world.xml and then world_meta.xml.
  EXPECT_EQ(entry_names(f.save), order);
  EXPECT_EQ(folder_listing(f.folder), (std::set<std::string>{"World.save", "World.save.bak-20260314T0905Z"}));
}

const std::string kCustomName42 = "<CustomName>Old &amp; dusty</CustomName>";

std::vector<TargetCase> target_cases() {
  // Occurs once in each file. The nested <DateTime>1</DateTime> of the metadata does not match
  // this text, so the rows that set the time also expect that deeper element to stay as it is.
  const std::string kDate = "<DateTime>638000000000000000</DateTime>";
  const std::string kDays = "<DaysPast>12</DaysPast>";
  // Edit values are plain text and the expected file text is escaped: <b & 'c'> must arrive as
  // &lt;b &amp; &apos;c&apos;&gt;. Counts are of records touched, not of edits:
  // LaterEditOfTheSameTargetWins passes two texts for thing 42 and two times, and expects one
  // thing and a set time, holding "second" and 8. TicksAlone uses the smallest 64-bit value to
  // check that its sign and all its digits survive.
  return {
      {"ThingText",
       {SetThingText{"42", "CustomName", "<b & 'c'>"}},
       {{kCustomName42, "<CustomName>&lt;b &amp; &apos;c&apos;&gt;</CustomName>"}},
       {},
       false,
       {.things = 1}},
      {"NestedTextOnlyInsideItsContainerAndThing",
       {SetThingNestedText{"42", "WorldPosition", "x", "5"}},
       {{"<x>1.5</x>", "<x>5</x>"}},
       {},
       false,
       {.things = 1}},
      {"AtmosphereText",
       {SetAtmosphereText{"7", "Oxygen", "0.25"}},
       {{"<Oxygen>1</Oxygen>", "<Oxygen>0.25</Oxygen>"}},
       {},
       false,
       {.atmospheres = 1}},
      {"EmptyValueIsAValidText",
       {SetThingText{"43", "CustomName", ""}},
       {{"<CustomName>Wall</CustomName>", "<CustomName></CustomName>"}},
       {},
       false,
       {.things = 1}},
      {"WorldTimeGoesIntoBothFiles",
       {SetWorldTime{-5, 9}},
       {{kDate, "<DateTime>-5</DateTime>"}, {kDays, "<DaysPast>9</DaysPast>"}},
       {{kDate, "<DateTime>-5</DateTime>"}, {kDays, "<DaysPast>9</DaysPast>"}},
       true,
       {.time_set = true}},
      {"TicksAlone",
       {SetWorldTime{std::numeric_limits<std::int64_t>::min(), std::nullopt}},
       {{kDate, "<DateTime>-9223372036854775808</DateTime>"}},
       {{kDate, "<DateTime>-9223372036854775808</DateTime>"}},
       true,
       {.time_set = true}},
      {"DaysAlone",
       {SetWorldTime{std::nullopt, 0}},
       {{kDays, "<DaysPast>0</DaysPast>"}},
       {{kDays, "<DaysPast>0</DaysPast>"}},
       true,
       {.time_set = true}},
      {"LaterEditOfTheSameTargetWins",
       {SetThingText{"42", "CustomName", "first"}, SetWorldTime{7, std::nullopt},
        SetThingText{"42", "CustomName", "second"}, SetWorldTime{8, std::nullopt}},
       {{kCustomName42, "<CustomName>second</CustomName>"}, {kDate, "<DateTime>8</DateTime>"}},
       {{kDate, "<DateTime>8</DateTime>"}},
       true,
       {.things = 1, .time_set = true}},
      {"TwoChildrenOfOneThingCountOnce",
       {SetThingText{"42", "CustomName", "a"}, SetThingText{"42", "PrefabName", "b"}},
       {{kCustomName42, "<CustomName>a</CustomName>"}, {"<PrefabName>ItemKitLocker</PrefabName>", "<PrefabName>b</PrefabName>"}},
       {},
       false,
       {.things = 1}},
      {"ThingsAndAtmospheresCountApart",
       {SetThingText{"42", "CustomName", "a"}, SetThingNestedText{"43", "WorldPosition", "z", "-1"},
        SetAtmosphereText{"7", "Oxygen", "2"}},
       {{kCustomName42, "<CustomName>a</CustomName>"},
        {"<z>100</z>", "<z>-1</z>"},
        {"<Oxygen>1</Oxygen>", "<Oxygen>2</Oxygen>"}},
       {},
       false,
       {.things = 2, .atmospheres = 1}},
      // A time edit with neither member is no edit at all; the rest goes on.
      {"EmptyTimeEditBesideAText",
       {SetWorldTime{}, SetAtmosphereText{"7", "Oxygen", "3"}},
       {{"<Oxygen>1</Oxygen>", "<Oxygen>3</Oxygen>"}},
       {},
       false,
       {.atmospheres = 1}},
  };
}

// The row's name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits and underscores only. The same holds for the other tables that are named this
// way.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyEditsTargets, ::testing::ValuesIn(target_cases()),
                         [](const auto& info) { return info.param.name; });

// The fixture files without their time elements.
const std::string kWorldWithoutTime = with(world_xml(), {{"  <DateTime>638000000000000000</DateTime>\r\n", ""},
                                                         {"  <DaysPast>12</DaysPast>\r\n", ""}});
// Must stay below kMeta, because objects at namespace scope are initialised in the order of their
// definitions. The nested DateTime remains in this text, so a time edit on it also shows that the
// deeper element is not taken for the save's date.
const std::string kMetaWithoutTime =
    with(kMeta, {{"  <DateTime>638000000000000000</DateTime>\n", ""}, {"  <DaysPast>12</DaysPast>\n", ""}});

TEST(ApplyEditsTargets, TimeIsSetWhenEitherFileHoldsTheElement) {
  // Only the file that held the elements is replaced (and so moves last).
  struct Row {
    const char* name;
    std::string world;
    std::string meta;
    std::vector<std::string> entries_after;
  };
  const Row rows[] = {
      {"only world.xml", world_xml(), kMetaWithoutTime, {"terrain.dat", "world_meta.xml", "world.xml"}},
      {"only world_meta.xml", kWorldWithoutTime, kMeta, {"terrain.dat", "world.xml", "world_meta.xml"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SaveOnDisk f(row.world, row.meta);
    auto result = f.apply({SetWorldTime{1, 2}});
    ASSERT_TRUE(result) << error_text(result);
    EXPECT_TRUE(result->time_set);
    // One file with the elements is enough: the file without them does not put the time edit on
    // the unmatched list.
    EXPECT_EQ(result->unmatched, std::vector<UnmatchedEdit>{});
    EXPECT_EQ(entry_names(f.save), row.entries_after);
    EXPECT_EQ(result->backup_path, display_path(f.backup()));
  }
}

// --- Round trip: an edit list that matches nothing ----------------------------

TEST(ApplyEditsRoundTrip, UnmatchedEditsKeepEveryByteButTheNamedExceptions) {
  // A byte-order mark and a space before an end tag's ">" are the only parts
  // the rewrite does not give back. One edit writes the wall's name as it was,
  // so that the file is rewritten; the others match nothing and are listed.
  const std::string plain = world_xml({{"StructureFrameIron", "50", "0", "50"}});
  // The three leading bytes are the UTF-8 byte-order mark, and XML allows white space before the
  // ">" of an end tag. Both are legal input, yet the result is compared with plain further down,
  // because the rewrite drops them.
  const std::string odd = "\xEF\xBB\xBF" + with(plain, {{"</Oxygen>", "</Oxygen \t>"}});
  SaveOnDisk f(odd);
  const std::vector<Edit> edits = {
      SetThingText{"43", "CustomName", "Wall"},
      SetThingText{"999", "CustomName", "x"},
      SetThingText{"42", "NoSuchChild", "x"},
      SetThingNestedText{"42", "NoSuchContainer", "x", "1"},
      SetThingNestedText{"7", "WorldPosition", "x", "1"},  // an atmosphere's id, not a thing's
      SetAtmosphereText{"8", "Oxygen", "x"},
      SetAtmosphereText{"42", "CustomName", "x"},  // a thing's id, not an atmosphere's
  };
  auto result = f.apply(edits);
  ASSERT_TRUE(result) << error_text(result);
  // The wall counts as modified although its new name equals the old one: the count is of records
  // that an edit matched, not of records whose text became different.
  expect_counts(*result, {.things = 1});
  // Unmatched edits keep the order of the list. A nested target is named as container and leaf
  // joined by a slash, whichever of the two was missing, and also when the id belongs to the wrong
  // kind of record.
  EXPECT_EQ(result->unmatched, (std::vector<UnmatchedEdit>{{"SetThingText", "999", "CustomName"},
                                                           {"SetThingText", "42", "NoSuchChild"},
                                                           {"SetThingNestedText", "42", "NoSuchContainer/x"},
                                                           {"SetThingNestedText", "7", "WorldPosition/x"},
                                                           {"SetAtmosphereText", "8", "Oxygen"},
                                                           {"SetAtmosphereText", "42", "CustomName"}}));
  EXPECT_EQ(entry(f.save, "world.xml"), plain);
  EXPECT_EQ(entry(f.save, "world_meta.xml"), f.meta);
  EXPECT_EQ(entry(f.save, "terrain.dat"), f.terrain);
  EXPECT_EQ(read_file(f.backup()), f.old_bytes);
}

// The metadata reader takes a DateTime at any depth; this one has only the save's own.
const std::string kPlainMeta = with(kMeta, {{"  <Nested><DateTime>1</DateTime></Nested>\n", ""}});

TEST(ApplyEditsRoundTrip, SavedSaveReadsBackWithTheNewValues) {
  SaveOnDisk f(world_xml(), kPlainMeta);
  // The values are read back through the public readers here, not compared as text, so this test
  // would notice a rewrite that looks right but that a reader of saves cannot load.
  auto result = f.apply({SetWorldTime{621355968000000000, 40}, SetThingNestedText{"43", "WorldPosition", "x", "-3.5"},
                         SetThingText{"43", "PrefabName", "StructureWallLarge"}});
  ASSERT_TRUE(result) << error_text(result);
  auto meta = read_world_meta(f.save);
  ASSERT_TRUE(meta) << to_string(meta.error());
  EXPECT_EQ(meta->date_time_ticks, 621355968000000000);
  EXPECT_EQ(meta->days_past, 40);
  EXPECT_EQ(meta->world_name, "Mars");
  auto summary = load_world_summary(f.save);
  ASSERT_TRUE(summary) << to_string(summary.error());
  // Thing 42 is an item and is left out, so the wall is the only structure and index 0 can only be
  // the edited one.
  ASSERT_EQ(summary->structures.size(), 1u);
  EXPECT_EQ(summary->structures[0].prefab, "StructureWallLarge");
  // -3.5 has an exact binary form, so comparing the doubles for equality holds.
  EXPECT_EQ(summary->structures[0].x, -3.5);
}

TEST(ApplyEditsRoundTrip, BackupPathIsDisplayText) {
  // A folder and a file name that are not valid UTF-8: the backup is named
  // "save…" and its path is answered with U+FFFD in place of the bad byte.
  TempDir dir;
  // The byte 0xFF occurs in no valid UTF-8 text, so neither the folder name nor the file name can
  // be shown as it is.
  const fs::path folder = dir.path() / "saves\xFF";
  const fs::path save = folder / "W\xFF.save";
  testing::write_save_zip(save, {{"world_meta.xml", kMeta}, {"world.xml", world_xml()}});
  auto result = apply_edits(save, std::vector<Edit>{SetWorldTime{1, std::nullopt}}, {}, fixed_clock());
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->backup_path, dir.path().string() + "/saves\xEF\xBF\xBD/save.bak-20260314T0905Z");
  // Looks the backup up by its real path, with the raw byte in the folder name. The text in
  // backup_path is for display and does not lead to the file here.
  EXPECT_TRUE(fs::exists(folder / "save.bak-20260314T0905Z"));
}

// --- Edits that match nothing -------------------------------------------------

// The fixture with an atmosphere that has no ReferenceId, as old saves have.
const std::string kWorldWithAnonymousAtmosphere =
    with(world_xml(), {{"  </Atmospheres>", "    <AtmosphereSaveData><Volume>8</Volume></AtmosphereSaveData>\r\n"
                                            "  </Atmospheres>"}});

struct UnmatchedCase {
  std::string name;
  std::string world;
  std::string meta;
  std::vector<Edit> edits;  // none of them matches
  // In list order and without repeats. An edit is identified by its kind, id and target, not by
  // its value, and a time edit gives one entry for each member that was set.
  std::vector<UnmatchedEdit> unmatched;
  // The same entries as text, joined by commas. Ids appear unchanged, so the id " 42" leaves two
  // spaces after the edit's name; an empty id reads "(no id)" for a record and is left out for
  // SetWorldTime.
  std::string listed;  // how the failure names them
};

void PrintTo(const UnmatchedCase& c, std::ostream* os) { *os << c.name; }

class ApplyEditsUnmatched : public ::testing::TestWithParam<UnmatchedCase> {};

// Alone, the edits write nothing and fail naming themselves.
TEST_P(ApplyEditsUnmatched, AloneWriteNothingAndFail) {
  const UnmatchedCase& c = GetParam();
  SaveOnDisk f(c.world, c.meta);
  auto result = f.apply(c.edits);
  EXPECT_EQ(error_text(result), "no edit matched the save, so nothing was written: " + c.listed);
  // error() may be called only on a failure. The check above has already reported an unexpected
  // success, and the test goes on so that the folder is examined in that case too.
  if (!result) {
    EXPECT_EQ(result.error().kind, ApplyEditsError::Kind::NothingMatched);
    EXPECT_EQ(result.error().unmatched, c.unmatched);
  }
  f.expect_untouched();  // no backup, no temporary, the archive's bytes as they were
}

// Beside one edit that matches, the save is written and they are listed.
TEST_P(ApplyEditsUnmatched, BesideAMatchingEditAreListed) {
  const UnmatchedCase& c = GetParam();
  SaveOnDisk f(c.world, c.meta);
  std::vector<Edit> edits = c.edits;
  // Goes into the middle, so that unmatched edits lie on both sides when there are several: with
  // four edits it lands at index 2. The list must keep its order and still drop repeats across the
  // edit that matched. Each world in the table holds atmosphere 7, which makes this edit match
  // everywhere.
  edits.insert(edits.begin() + static_cast<std::ptrdiff_t>(edits.size() / 2), SetAtmosphereText{"7", "Oxygen", "2"});
  auto result = f.apply(edits);
  ASSERT_TRUE(result) << error_text(result);
  expect_counts(*result, {.atmospheres = 1});
  EXPECT_EQ(result->unmatched, c.unmatched);
  EXPECT_EQ(entry(f.save, "world.xml"), with(f.world, {{"<Oxygen>1</Oxygen>", "<Oxygen>2</Oxygen>"}}));
  EXPECT_EQ(entry(f.save, "world_meta.xml"), f.meta);
  EXPECT_EQ(read_file(f.backup()), f.old_bytes);
}

// ElementWithChildrenIsNoText aims at WorldPosition, which exists but holds x, y and z instead of
// text, so it counts as not found. RecordWithoutAnId shows that an empty id does not select a
// record that lacks one. In RepeatedEditListedOnce the two edits for 999 differ only in their
// value and make one entry, and the empty time edit between them makes none.
const std::vector<UnmatchedCase> kUnmatchedCases = {
    {"MissingReferenceId", world_xml(), kMeta, {SetThingText{"999", "CustomName", "x"}},
     {{"SetThingText", "999", "CustomName"}}, "SetThingText 999 CustomName"},
    {"IdsAreNotTrimmed", world_xml(), kMeta,
     {SetThingText{" 42", "CustomName", "x"}, SetAtmosphereText{"7 ", "Oxygen", "x"}},
     {{"SetThingText", " 42", "CustomName"}, {"SetAtmosphereText", "7 ", "Oxygen"}},
     "SetThingText  42 CustomName, SetAtmosphereText 7  Oxygen"},
    {"MissingChildAndLeaf", world_xml(), kMeta,
     {SetThingText{"42", "Health", "1"}, SetThingNestedText{"42", "WorldPosition", "w", "1"}},
     {{"SetThingText", "42", "Health"}, {"SetThingNestedText", "42", "WorldPosition/w"}},
     "SetThingText 42 Health, SetThingNestedText 42 WorldPosition/w"},
    {"ElementWithChildrenIsNoText", world_xml(), kMeta, {SetThingText{"42", "WorldPosition", "1"}},
     {{"SetThingText", "42", "WorldPosition"}}, "SetThingText 42 WorldPosition"},
    {"RecordWithoutAnId", kWorldWithAnonymousAtmosphere, kMeta, {SetAtmosphereText{"", "Volume", "9"}},
     {{"SetAtmosphereText", "", "Volume"}}, "SetAtmosphereText (no id) Volume"},
    {"WorldTimeInASaveWithoutIt", kWorldWithoutTime, kMetaWithoutTime, {SetWorldTime{1, 2}},
     {{"SetWorldTime", "", "DateTime"}, {"SetWorldTime", "", "DaysPast"}},
     "SetWorldTime DateTime, SetWorldTime DaysPast"},
    {"RepeatedEditListedOnce", world_xml(), kMeta,
     {SetThingText{"999", "A", "1"}, SetWorldTime{}, SetThingText{"999", "A", "2"}, SetThingText{"998", "A", "3"}},
     {{"SetThingText", "999", "A"}, {"SetThingText", "998", "A"}}, "SetThingText 999 A, SetThingText 998 A"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyEditsUnmatched, ::testing::ValuesIn(kUnmatchedCases),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyEditsUnmatchedWithRestore, RestoredOreIsASaveTheMissedEditsAreListedIn) {
  SaveOnDisk f;
  auto result = f.apply({SetThingText{"999", "CustomName", "x"}, kWholeTerrain});
  ASSERT_TRUE(result) << error_text(result);
  // A restore that brings back ore counts as a match for the list as a whole, so the missed text
  // edit is merely listed and does not turn the call into a NothingMatched failure.
  expect_counts(*result, {0, 0, false, 2, 3, 3});
  EXPECT_EQ(result->unmatched, (std::vector<UnmatchedEdit>{{"SetThingText", "999", "CustomName"}}));
  // Only terrain.dat changed, so only it is replaced.
  EXPECT_EQ(entry_names(f.save), (std::vector<std::string>{"world_meta.xml", "world.xml", "terrain.dat"}));
  EXPECT_EQ(entry(f.save, "world.xml"), f.world);
}

TEST(ApplyEditsUnmatchedWithRestore, RestoreThatFindsNothingBesideMissedEditsWritesNothing) {
  SaveOnDisk f;
  // The box covers x -4 to -3 and z 2 to 3, while the veins lie at (0, 0) and (2, -2). Such a
  // restore alone is a success with zero counts; beside a missed edit the call fails, and the
  // message names only the missed edit, not the box.
  auto result = f.apply({box(-4, -3, kLowest, kHighest, 2, 3), SetThingText{"999", "CustomName", "x"}});
  EXPECT_EQ(error_text(result), "no edit matched the save, so nothing was written: SetThingText 999 CustomName");
  f.expect_untouched();
}

TEST(ApplyEditsWarnings, FolderThatCannotBeFlushedIsAWarningOfASuccess) {
  SaveOnDisk f;
  SaveWriterHooks hooks = fixed_clock();
  // An error returned from the hook makes that step fail. At Renamed the new save already has its
  // final name, so the failure can no longer undo the write and is reported as a warning of a
  // success.
  hooks.at_step = [](SaveStep step) {
    return step == SaveStep::Renamed ? std::make_error_code(std::errc::io_error) : std::error_code{};
  };
  auto result = f.apply({SetThingText{"42", "CustomName", "x"}}, {}, hooks);
  ASSERT_TRUE(result) << error_text(result);
  const std::string text = "the save " + display_path(f.save) + " was written, but its folder " +
                           display_path(f.folder) + " could not be flushed to disk: Input/output error";
  EXPECT_EQ(result->warnings, std::vector<std::string>{text});
  // The same sentence is also given in a field of its own, so a caller can recognise this warning
  // without searching the list.
  EXPECT_EQ(result->folder_not_flushed, text);
  EXPECT_NE(entry(f.save, "world.xml").find("<CustomName>x</CustomName>"), std::string::npos);
}

// What writes stopped at their last instant left beside the save: a swap
// file whose bytes nothing else holds (it may be the game's save) is kept and
// named in a warning of the next success; one that holds the save's bytes or a
// backup's, and any temporary, goes.
TEST(ApplyEditsWarnings, FilesLeftByStoppedWritesAreKeptOnlyWhenNothingElseHoldsThem) {
  SaveOnDisk f;
  // Both prefix helpers are asked for the names that belong to this save, so that the files made
  // below, each with twelve hexadecimal digits added, are taken for leftovers of its own writes.
  const std::string swap = swap_name_prefix(f.save);
  const std::string older_backup = "World.save.bak-20260301T1200Z";
  testing::write_bytes(f.folder / older_backup, "an older save");
  // Its bytes equal neither the save's nor a backup's, so this could be the last copy of them and
  // the file must survive. The two swap files below hold the save's bytes and the older backup's,
  // and may go.
  const fs::path games = testing::write_bytes(f.folder / (swap + "00000000000a"), "the game's own save");
  testing::write_bytes(f.folder / (swap + "00000000000b"), f.old_bytes);
  testing::write_bytes(f.folder / (swap + "00000000000c"), "an older save");
  testing::write_bytes(f.folder / (temporary_name_prefix(f.save) + "00000000000d"), "part of an archive");
  auto result = f.apply({SetThingText{"42", "CustomName", "x"}});
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->warnings,
            std::vector<std::string>{"an earlier write of the save " + display_path(f.save) +
                                     " was stopped at its last instant and left " + display_path(games) +
                                     ", which may hold the game's own save: it was kept, for you to look at before "
                                     "you delete it"});
  // Four names remain: the save, the older backup, the new backup and the one swap file with
  // unique bytes. The other two swap files and the temporary are gone.
  EXPECT_EQ(folder_listing(f.folder),
            (std::set<std::string>{"World.save", older_backup, f.backup().filename().string(),
                                   games.filename().string()}));
  EXPECT_EQ(read_file(games), "the game's own save");
}

// --- Lists that write nothing -------------------------------------------------

TEST(ApplyEditsNothingToWrite, AnswersZerosAndLeavesTheFolderAlone) {
  struct Row {
    const char* name;
    std::vector<Edit> edits;
    AllowedOreSets allowed;
    Counts counts;
  };
  // An inside-out box has its low x bound above the high one and holds nothing. In the ore sets an
  // entry with an empty set allows no ore at all, unlike no entry, which allows every ore; ore 30
  // is carried by neither vein. All rows are successes, because no edit in them counts as
  // unmatched.
  const Row rows[] = {
      {"empty list", {}, {}, {}},
      {"time edit without members", {SetWorldTime{}}, {}, {}},
      {"restore box without veins", {box(-4, -3, kLowest, kHighest, 2, 3)}, {}, {}},
      {"restore box turned inside out", {box(3, -4, kLowest, kHighest, -4, 3)}, {}, {}},
      {"restore of no allowed ore", {kWholeTerrain}, {{0, {}}}, {}},
      {"restore of an ore the terrain lacks", {kWholeTerrain}, {{0, {30}}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SaveOnDisk f;
    auto result = f.apply(row.edits, row.allowed);
    ASSERT_TRUE(result) << error_text(result);
    expect_counts(*result, row.counts);
    // An empty backup path is how a caller can tell a success that wrote nothing from one that
    // replaced the save.
    EXPECT_EQ(result->backup_path, "");
    f.expect_untouched();
  }
}

TEST(ApplyEditsNothingToWrite, EmptyListDoesNotEvenReadTheSave) {
  TempDir dir;
  // No such file exists, so any attempt to open it would turn the answer into an error.
  auto result = apply_edits(dir.path() / "nowhere.save", {}, {});
  ASSERT_TRUE(result) << error_text(result);
  EXPECT_EQ(result->backup_path, "");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --- The structure check before anything is written ---------------------------

struct CheckCase {
  std::string name;
  std::vector<Structure> structures;
  // Checked in this order, and the first box with a structure inside decides the message.
  // FirstBlockedBoxEndsTheCheck has one structure in its first box and two in its second and
  // expects a count of 1, neither 2 nor 3.
  std::vector<RestoreOresInBox> boxes;
  std::string expected;  // empty: not blocked
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ApplyEditsRestoreCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ApplyEditsRestoreCheck, BlocksBoxesWithStructuresBeforeWriting) {
  const CheckCase& c = GetParam();
  // World 43 is present besides the row's structures, but at x 100 it is outside all the boxes in
  // the table and adds nothing to a count.
  SaveOnDisk f(world_xml(c.structures));
  // A text edit first: it must not be written when a box is blocked.
  std::vector<Edit> edits = {SetThingText{"42", "CustomName", "new"}};
  for (const RestoreOresInBox& b : c.boxes) edits.push_back(b);
  auto result = f.apply(edits);
  if (c.expected.empty()) {
    ASSERT_TRUE(result) << error_text(result);
    // Few of these boxes contain a vein, so the write that this backup belongs to is guaranteed by
    // the text edit, which matches thing 42.
    EXPECT_TRUE(fs::exists(f.backup()));
  } else {
    EXPECT_EQ(error_text(result), c.expected);
    if (!result) {
      EXPECT_EQ(result.error().kind, ApplyEditsError::Kind::Validation);
    }
    f.expect_untouched();
  }
}

const std::string kOneInside = "validation: 1 structure(s) inside restore box";

const std::vector<CheckCase> kCheckCases = {
    {"TruncatedXInsideXMax", {{"StructureWall", "10.7", "0", "0"}}, {box(0, 10, 0, 0, 0, 0)}, kOneInside},
    {"NegativeFractionCountsAsZero", {{"StructureWall", "-0.7", "0", "-0.9"}}, {box(0, 0, 0, 0, 0, 0)}, kOneInside},
    {"JustOutsideXMax", {{"StructureWall", "11.0", "0", "0"}}, {box(0, 10, 0, 0, 0, 0)}, ""},
    {"JustBelowXMin", {{"StructureWall", "-1", "0", "0"}}, {box(0, 10, 0, 0, 0, 0)}, ""},
    {"OutsideInZ", {{"StructureWall", "5", "0", "11"}}, {box(0, 10, 0, 0, 0, 10)}, ""},
    {"FarAboveTheBoxStillBlocks", {{"StructureWall", "2", "5000", "2"}}, {box(0, 3, 0, 7, 0, 3)}, kOneInside},
    {"FarBelowTheBoxStillBlocks", {{"StructureWall", "2", "-5000", "2"}}, {box(0, 3, 0, 7, 0, 3)}, kOneInside},
    {"FrameBlocksLikeAnyStructure", {{"StructureFrameIron", "1", "1", "1"}}, {box(0, 3, 0, 7, 0, 3)}, kOneInside},
    {"ThingThatIsNoStructureDoesNotBlock", {{"ItemIronOre", "1", "1", "1"}}, {box(0, 3, 0, 7, 0, 3)}, ""},
    {"BeyondTheRangeSaturates", {{"StructureWall", "3.0e9", "0", "-3.0e9"}},
     {box(kHighest, kHighest, 0, 0, kLowest, kLowest)}, kOneInside},
    {"InsideOutBoxHoldsNothing", {{"StructureWall", "1", "1", "1"}}, {box(3, 0, 0, 7, 0, 3)}, ""},
    {"CountIsOfTheWholeBox",
     {{"StructureWall", "1", "0", "1"}, {"StructureFrameSteel", "2", "9", "2"}, {"StructureWall", "9", "0", "9"}},
     {box(0, 3, 0, 0, 0, 3)},
     "validation: 2 structure(s) inside restore box"},
    {"SecondBoxBlockedGivesItsCount",
     {{"StructureWall", "-50", "0", "-50"}, {"StructureWall", "-51", "0", "-50"}},
     {box(0, 3, 0, 7, 0, 3), box(-60, -40, 0, 0, -60, -40)},
     "validation: 2 structure(s) inside restore box"},
    {"FirstBlockedBoxEndsTheCheck",
     {{"StructureWall", "1", "0", "1"}, {"StructureWall", "-50", "0", "-50"}, {"StructureWall", "-51", "0", "-50"}},
     {box(0, 3, 0, 7, 0, 3), box(-60, -40, 0, 0, -60, -40)},
     kOneInside},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyEditsRestoreCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyEditsRestoreCheck, TruncationSaturatesAndMapsNanToZero) {
  struct Row {
    const char* name;
    double value;
    std::int32_t expected;
  };
  // Truncation goes towards zero, so -7.9 gives -7 and not -8. C++ leaves the conversion of a
  // double that does not fit the integer undefined, hence the rows for infinities, NaN and values
  // past either end, which need defined answers.
  const Row rows[] = {
      {"positive fraction", 10.7, 10},
      {"negative fraction", -0.7, 0},
      {"negative", -7.9, -7},
      {"largest", 2147483647.0, kHighest},
      {"just below largest", 2147483646.9, 2147483646},
      {"above range", 3.0e9, kHighest},
      {"below range", -3.0e9, kLowest},
      {"lowest with fraction", -2147483648.5, kLowest},
      {"infinity", std::numeric_limits<double>::infinity(), kHighest},
      {"negative infinity", -std::numeric_limits<double>::infinity(), kLowest},
      {"nan", std::nan(""), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(truncate_to_i32(row.value), row.expected);
  }
}

// --- Ore restoration -----------------------------------------------------------

struct RestoreCase {
  std::string name;
  std::vector<Edit> edits;
  // Keyed by the index of the restore in edits. No entry for an index means every ore, an empty
  // set means none.
  AllowedOreSets allowed;
  Counts counts;
  // Vein 10 with its three blocks first, then vein 20 with its one. An untouched fixture reads
  // {false, true, false}, {false}.
  std::vector<std::vector<bool>> presence_after;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class ApplyEditsRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(ApplyEditsRestore, RestoresTheSelectedVeins) {
  const RestoreCase& c = GetParam();
  SaveOnDisk f;
  auto result = f.apply(c.edits, c.allowed);
  ASSERT_TRUE(result) << error_text(result);
  expect_counts(*result, c.counts);
  EXPECT_EQ(presence(f.save), c.presence_after);
  EXPECT_EQ(result->backup_path, display_path(f.backup()));
  // Only terrain.dat was replaced.
  EXPECT_EQ(entry_names(f.save), (std::vector<std::string>{"world_meta.xml", "world.xml", "terrain.dat"}));
  EXPECT_EQ(entry(f.save, "world.xml"), f.world);
  EXPECT_EQ(entry(f.save, "world_meta.xml"), f.meta);
}

// Height 1 alone reaches vein 10 and its two missing blocks, while z -2 or x 2 alone reaches vein
// 20 and its one. In SetsKeyedByListPosition the box at index 3 covers vein 20, but its set allows
// only ore 10, so just the first vein comes back. In EntryForAnotherPositionAllowsEverything the
// restore has index 1 and no entry; if restores were numbered on their own, key 0 would forbid all
// of its ores. A second pass over the same box adds nothing, because the blocks are present by
// then.
const std::vector<RestoreCase> kRestoreCases = {
    {"EveryOreInTheBox", {kWholeTerrain}, {}, {0, 0, false, 2, 3, 3}, {{true, true, true}, {true}}},
    // The bounds reach the restore in their own places: each axis selects alone.
    {"HeightSelects", {box(-4, 3, 1, 1, -4, 3)}, {}, {0, 0, false, 1, 2, 2}, {{true, true, true}, {false}}},
    {"ZSelects", {box(-4, 3, 0, 7, -2, -2)}, {}, {0, 0, false, 1, 1, 1}, {{false, true, false}, {true}}},
    {"XSelects", {box(2, 2, 0, 7, -4, 3)}, {}, {0, 0, false, 1, 1, 1}, {{false, true, false}, {true}}},
    {"AllowedSetOfTheEdit", {kWholeTerrain}, {{0, {20}}}, {0, 0, false, 1, 1, 1}, {{false, true, false}, {true}}},
    // Sets are keyed by the position in the whole list, time edits included.
    {"SetsKeyedByListPosition",
     {SetWorldTime{}, box(-4, 3, 1, 1, -4, 3), SetWorldTime{}, box(-4, 3, 3, 3, -4, 3)},
     {{1, {10}}, {3, {10}}},
     {0, 0, false, 1, 2, 2},
     {{true, true, true}, {false}}},
    {"EntryForAnotherPositionAllowsEverything",
     {SetWorldTime{}, kWholeTerrain},
     {{0, {}}, {2, {}}},
     {0, 0, false, 2, 3, 3},
     {{true, true, true}, {true}}},
    {"SecondRestoreOfTheSameBoxFindsNothing",
     {kWholeTerrain, kWholeTerrain},
     {},
     {0, 0, false, 2, 3, 3},
     {{true, true, true}, {true}}},
    {"CountsAddUpOverEdits",
     {box(-4, 3, 1, 1, -4, 3), box(-4, 3, 3, 3, -4, 3)},
     {},
     {0, 0, false, 2, 3, 3},
     {{true, true, true}, {true}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyEditsRestore, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyEditsRestore, TerrainIsWrittenAsTheRestoredArchive) {
  SaveOnDisk f;
  auto result = f.apply({kWholeTerrain});
  ASSERT_TRUE(result) << error_text(result);
  auto expected = parse_terrain_archive(f.terrain);
  ASSERT_TRUE(expected);
  // Repeats the restore in memory on the old terrain; the null pointer in place of an ore set
  // means every ore. Comparing the written bytes also covers the refilled voxels, which presence()
  // does not look at.
  restore_ores_in_box(*expected, -4, 3, kLowest, kHighest, -4, 3, nullptr);
  EXPECT_EQ(entry(f.save, "terrain.dat"), write_terrain_archive(*expected));
}

TEST(ApplyEditsRestore, TextTimeAndRestoreTogetherReplaceAllThreeInOrder) {
  SaveOnDisk f;
  auto result = f.apply({kWholeTerrain, SetWorldTime{5, std::nullopt}, SetThingText{"42", "CustomName", "n"}});
  ASSERT_TRUE(result) << error_text(result);
  expect_counts(*result, {1, 0, true, 2, 3, 3});
  // With every entry replaced nothing is kept in front, so this is purely the order of the
  // pipeline. The edits are given the other way round, which shows that their order in the list
  // does not matter for it.
  EXPECT_EQ(entry_names(f.save), (std::vector<std::string>{"world.xml", "world_meta.xml", "terrain.dat"}));
  EXPECT_EQ(entry(f.save, "world.xml"),
            with(f.world, {{"<DateTime>638000000000000000</DateTime>", "<DateTime>5</DateTime>"},
                           {kCustomName42, "<CustomName>n</CustomName>"}}));
  EXPECT_EQ(presence(f.save), (std::vector<std::vector<bool>>{{true, true, true}, {true}}));
}

TEST(ApplyEditsRestore, TextEditBesideARestoreThatFindsNothingLeavesTerrainAlone) {
  SaveOnDisk f;
  auto result = f.apply({box(-4, -3, 0, 7, 2, 3), SetAtmosphereText{"7", "Oxygen", "2"}});
  ASSERT_TRUE(result) << error_text(result);
  expect_counts(*result, {0, 1, false, 0, 0, 0});
  // terrain.dat still comes first, so it was kept and not written again; an entry that had been
  // replaced, even with equal bytes, would have moved to the end.
  EXPECT_EQ(entry_names(f.save), (std::vector<std::string>{"terrain.dat", "world_meta.xml", "world.xml"}));
  EXPECT_EQ(entry(f.save, "terrain.dat"), f.terrain);
}

TEST(ApplyEditsRestore, BlocksOutsideTheOctreeAreCountedButNotRefilled) {
  // The vein lies far outside the 8-metre octree; its blocks are marked present
  // all the same, so terrain.dat is written.
  SaveOnDisk f(world_xml(), kMeta, terrain_bytes({{{300, 1, 300}, {}, 10, {kMissingHere, kMissingAbove}}}));
  // Covers the vein at (300, 300) and stays clear of the wall at 100.5, so the structure check
  // lets it pass.
  auto result = f.apply({box(290, 310, 0, 7, 290, 310)});
  ASSERT_TRUE(result) << error_text(result);
  // One vein and both of its blocks count, but no voxel, since the octree reaches only from -4 to
  // 3 in x and z.
  expect_counts(*result, {0, 0, false, 1, 2, 0});
  EXPECT_EQ(presence(f.save), (std::vector<std::vector<bool>>{{true, true}}));
}

// --- Failures: their texts, and that nothing is written -----------------------

struct FailureCase {
  std::string name;
  // The save's entries; std::nullopt leaves the entry out.
  std::optional<std::string> world;
  std::optional<std::string> meta;
  std::optional<std::string> terrain;
  std::vector<Edit> edits;
  // {save} stands for the save's display path.
  std::string expected;
  ApplyEditsError::Kind kind;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ApplyEditsFailures : public ::testing::TestWithParam<FailureCase> {};

// The table is built before any temporary folder exists, so its rows can only hold a placeholder
// for the path. The text is filled in at run time, in display form, as the messages show it.
std::string fill_save(std::string text, const fs::path& save) {
  for (auto at = text.find("{save}"); at != std::string::npos; at = text.find("{save}")) {
    // 6 is the length of "{save}".
    text.replace(at, 6, display_path(save));
  }
  return text;
}

TEST_P(ApplyEditsFailures, ReportTheirCauseAndWriteNothing) {
  const FailureCase& c = GetParam();
  // Does not use SaveOnDisk, which always writes both XML entries; here any of the three may have
  // to be missing.
  TempDir dir;
  const fs::path save = dir.path() / "World.save";
  std::vector<testing::ZipEntry> entries;
  if (c.terrain) entries.push_back({"terrain.dat", *c.terrain});
  if (c.meta) entries.push_back({"world_meta.xml", *c.meta});
  if (c.world) entries.push_back({"world.xml", *c.world});
  testing::write_save_zip(save, entries);
  const std::string old_bytes = read_file(save);

  auto result = apply_edits(save, c.edits, {}, fixed_clock());
  EXPECT_EQ(error_text(result), fill_save(c.expected, save));
  if (!result) {
    EXPECT_EQ(result.error().kind, c.kind);
  }
  // Neither a backup nor a temporary may be left, even for the rows that fail late, after other
  // edits have been worked out.
  EXPECT_EQ(folder_listing(dir.path()), (std::set<std::string>{"World.save"}));
  EXPECT_EQ(read_file(save), old_bytes);
}

using Kind = ApplyEditsError::Kind;

// What the readers say about the broken inputs below, taken from the readers
// themselves so that only the pipeline's own wording is fixed here.
std::string malformed_world_text() {
  return to_string(parse_world_summary("<WorldData><AllThings></WorldData>").error());
}
std::string truncated_terrain_text() {
  // The rows that expect this text cut the terrain at the same 10 bytes. Keep the cuts equal, as
  // the reader's message may depend on what it was given.
  return to_string(parse_terrain_archive(terrain_bytes().substr(0, 10)).error());
}

std::vector<FailureCase> failure_cases() {
  const std::string world = world_xml();
  // Has to be the same text that malformed_world_text() parses, or the expected message would
  // describe another input.
  const std::string broken_world = "<WorldData><AllThings></WorldData>";
  // This edit and the time edit below match the intact fixture, so a row that uses them fails only
  // through the entry it leaves out or damages.
  const Edit text = SetThingText{"42", "CustomName", "x"};
  const Edit time = SetWorldTime{1, std::nullopt};
  // The same missing world.xml is reported in two ways. With text edits alone it is a SaveArchive
  // error; once a restore is in the list, the structure check reads the file first and the failure
  // becomes a Validation error. In the last row the text and time edits succeed before the terrain
  // fails, which shows that the archive is not written until every part is ready.
  return {
      {"TextEditWithoutWorldXml", std::nullopt, kMeta, terrain_bytes(), {text},
       "save archive: save archive {save} does not contain world.xml", Kind::SaveArchive},
      {"RestoreWithoutWorldXml", std::nullopt, kMeta, terrain_bytes(), {text, kWholeTerrain},
       "validation: reading world.xml: save archive {save} does not contain world.xml", Kind::Validation},
      {"TimeEditWithoutWorldMetaXml", world, std::nullopt, terrain_bytes(), {time},
       "save archive: save archive {save} does not contain world_meta.xml", Kind::SaveArchive},
      // A save that records no terrain has no ore to restore: that is the
      // user's edit not fitting the save, not a broken archive.
      {"RestoreWithoutTerrain", world, kMeta, std::nullopt, {text, kWholeTerrain},
       "validation: this save records no terrain (its archive has no terrain.dat), so no ore can be restored in it",
       Kind::Validation},
      {"RestoreOnMalformedWorldXml", broken_world, kMeta, terrain_bytes(), {kWholeTerrain},
       "validation: reading world.xml: " + malformed_world_text(), Kind::Validation},
      {"ValueXmlCannotHold", world, kMeta, terrain_bytes(), {SetThingText{"42", "CustomName", "a\x01"}},
       "xml rewrite: new text for CustomName of thing 42 holds U+0001, which XML 1.0 cannot hold", Kind::XmlRewrite},
      {"TruncatedTerrain", world, kMeta, terrain_bytes().substr(0, 10), {kWholeTerrain},
       "terrain: " + truncated_terrain_text(), Kind::Terrain},
      // The text edit is fine; the failure comes later and still nothing is written.
      {"TerrainFailureAfterAGoodRewrite", world, kMeta, terrain_bytes().substr(0, 10), {text, time, kWholeTerrain},
       "terrain: " + truncated_terrain_text(), Kind::Terrain},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyEditsFailures, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyEditsFailures, MalformedXmlIsReportedWithTheRewritePrefix) {
  // The reader's own description follows the prefix; checked loosely here
  // because the rewrite's tests fix its wording.
  const std::pair<const char*, std::vector<Edit>> rows[] = {
      {"world.xml", {SetThingText{"42", "CustomName", "x"}}},
      {"world_meta.xml", {SetWorldTime{1, std::nullopt}}},
  };
  for (const auto& [file, edits] : rows) {
    SCOPED_TRACE(file);
    // Both files start out intact and only the one the row names is spoiled, so the error must
    // come from the file that the edit has to rewrite.
    std::string world = world_xml();
    std::string meta = kMeta;
    (std::string_view(file) == "world.xml" ? world : meta) = "<Root><a></b></Root>";
    SaveOnDisk f(world, meta);
    auto result = f.apply(edits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ApplyEditsError::Kind::XmlRewrite);
    const std::string text = to_string(result.error());
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the prefix. The next check makes sure that a description follows it.
    EXPECT_EQ(text.rfind("xml rewrite: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("xml rewrite: ").size());
    f.expect_untouched();
  }
}

TEST(ApplyEditsFailures, RestoreCheckReadsWorldXmlLikeTheSummaryReader) {
  // The check's text holds what the world summary reader says of the same save.
  struct Row {
    const char* name;
    std::vector<testing::ZipEntry> entries;
  };
  const Row rows[] = {
      {"missing", {{"world_meta.xml", kMeta}}},
      {"malformed", {{"world.xml", "<WorldData><AllThings></WorldData>"}}},
      {"bad attribute", {{"world.xml", "<WorldData><AllThings><ThingSaveData xsi:type=Bad></ThingSaveData>"
                                        "</AllThings></WorldData>"}}},
      {"damaged entry", {{"world.xml", world_xml(), testing::ZipMethod::Stored}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const fs::path save = dir.path() / "World.save";
    std::string bytes = testing::make_save_zip(row.entries);
    // The entry is stored uncompressed, so the damage falls directly on the bytes of the XML and
    // not on a compressed stream. Only this row's archive is altered.
    if (std::string_view(row.name) == "damaged entry") testing::corrupt_entry_data(bytes, "world.xml", 5);
    testing::write_bytes(save, bytes);
    // Read from the same file just before the call, so the expected message is whatever the
    // summary reader says now and does not have to be repeated here.
    auto summary = load_world_summary(save);
    ASSERT_FALSE(summary);
    // Runs with the real clock, which has no effect because the check refuses the list before a
    // backup is named.
    auto result = apply_edits(save, std::vector<Edit>{kWholeTerrain}, {});
    EXPECT_EQ(error_text(result), "validation: reading world.xml: " + to_string(summary.error()));
    EXPECT_EQ(folder_listing(dir.path()), (std::set<std::string>{"World.save"}));
  }
}

TEST(ApplyEditsFailures, MissingOrBrokenSaveFile) {
  TempDir dir;
  struct Row {
    const char* name;
    std::optional<std::string> bytes;
    std::vector<Edit> edits;
    const char* prefix;
  };
  const Row rows[] = {
      {"missing, text edit", std::nullopt, {SetThingText{"1", "a", "b"}}, "save archive: "},
      {"not a zip, time edit", std::string("not a zip"), {SetWorldTime{1, 1}}, "save archive: "},
      {"missing, restore", std::nullopt, {kWholeTerrain}, "validation: reading world.xml: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path save = dir.path() / "World.save";
    // All rows share one folder, so the file left by the row before must go first; the last row
    // needs it to be missing again. Removing a file that does not exist is no error.
    fs::remove(save);
    if (row.bytes) testing::write_bytes(save, *row.bytes);
    auto read = read_archive_entry(save, "world.xml");
    ASSERT_FALSE(read);
    auto result = apply_edits(save, row.edits, {});
    EXPECT_EQ(error_text(result), row.prefix + to_string(read.error()));
    EXPECT_EQ(fs::exists(save), row.bytes.has_value());
    // Counts what lies in the folder: one file when the row wrote one, otherwise none, so a failed
    // call may not create a save or leave anything beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), row.bytes ? 1 : 0);
  }
}

TEST(ApplyEditsFailures, EveryKindHasItsPrefix) {
  const SaveArchiveError archive = SaveArchiveError::EntryMissing{"W.save", "terrain.dat"};
  // The members are the kind, the archive error, the detail text and the unmatched list, and each
  // row fills only the one its kind prints. An id that is not valid UTF-8 appears as U+FFFD, so
  // the message is fit for display whatever the edit contained.
  const std::pair<ApplyEditsError, std::string> rows[] = {
      {{Kind::SaveArchive, archive, {}, {}}, "save archive: save archive W.save does not contain terrain.dat"},
      {{Kind::XmlRewrite, {}, "bad", {}}, "xml rewrite: bad"},
      {{Kind::Terrain, {}, "short", {}}, "terrain: short"},
      {{Kind::Validation, {}, "2 structure(s) inside restore box", {}}, "validation: 2 structure(s) inside restore box"},
      {{Kind::NothingMatched, {}, {}, {{"SetThingText", "123", "Health"}, {"SetAtmosphereText", "", "Volume"},
                                       {"SetThingNestedText", "\xFF", "WorldPosition/x"}, {"SetWorldTime", "", "DaysPast"}}},
       "no edit matched the save, so nothing was written: SetThingText 123 Health, SetAtmosphereText (no id) Volume, "
       "SetThingNestedText \xEF\xBF\xBD WorldPosition/x, SetWorldTime DaysPast"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(to_string(error), text);
}

// What the user must act on (load again, make the file writable, wait for the
// other program) stands alone; every other failure of the archive is prefixed.
TEST(ApplyEditsFailures, ArchiveRefusalsStandWithoutThePrefix) {
  // The bool says whether the prefix is expected. Changed, ReadOnly and Busy are the ones that
  // appear without it.
  const std::pair<SaveArchiveError, bool> rows[] = {
      {SaveArchiveError::Open{"W.save", "Permission denied"}, true},
      {SaveArchiveError::Folder{"W.save"}, true},
      {SaveArchiveError::NotZip{"W.save", "Not a zip archive"}, true},
      {SaveArchiveError::EntryMissing{"W.save", "world.xml"}, true},
      {SaveArchiveError::Read{"W.save", "world.xml", "CRC error"}, true},
      {SaveArchiveError::Write{"W.save.tmp", "No space left on device"}, true},
      {SaveArchiveError::NotReplaced{"W.save", "Input/output error"}, true},
      {SaveArchiveError::Changed{"W.save"}, false},
      {SaveArchiveError::ReadOnly{"W.save"}, false},
      {SaveArchiveError::Busy{"W.save"}, false},
  };
  for (const auto& [archive, prefixed] : rows) {
    SCOPED_TRACE(to_string(archive));
    const ApplyEditsError error{Kind::SaveArchive, archive, {}, {}};
    EXPECT_EQ(to_string(error), (prefixed ? "save archive: " : "") + to_string(archive));
  }
}

// --- Safety: crashes and refused folders ----------------------------------------

using testing::CrashCase;
using testing::kCrashes;

class ApplyEditsCrashes : public ::testing::TestWithParam<CrashCase> {};

TEST_P(ApplyEditsCrashes, LeaveTheSaveWhollyOldOrWhollyNewAndReadable) {
  const CrashCase& c = GetParam();
  SaveOnDisk f(world_xml(), kPlainMeta);
  // Touches all three entries, so a crash at any step interrupts a full rewrite and a mixture of
  // old and new content would be visible.
  const std::vector<Edit> edits = {SetWorldTime{-5, 3}, SetThingText{"42", "CustomName", "crash"}, kWholeTerrain};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has to end inside this block, or it would go on running the tests beside its parent.
  // Neither abort nor _exit runs destructors, so the child's copy of f leaves the shared folder
  // alone for the parent to examine.
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    SaveWriterHooks hooks = fixed_clock();
    hooks.at_step = [&](SaveStep step) -> std::error_code {
      // Ends the process at once with no clean-up, so whatever the write had on disk at this step
      // stays there, as after a real crash.
      if (step == c.step) std::abort();
      return {};
    };
    (void)apply_edits(f.save, edits, {}, hooks);
    ::_exit(0);  // not reached when the step is passed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit would mean that the write finished without passing the step, and the checks
  // below would then look at a plain success instead of a crash.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "the child did not reach the step";

  // Readable either way, by the same readers that load a save.
  auto meta = read_world_meta(f.save);
  ASSERT_TRUE(meta) << to_string(meta.error());
  auto summary = load_world_summary(f.save);
  ASSERT_TRUE(summary) << to_string(summary.error());
  if (c.save_is_new) {
    // Values from all three entries are checked, because the save may only change as a whole.
    EXPECT_EQ(meta->date_time_ticks, -5);
    EXPECT_EQ(meta->days_past, 3);
    EXPECT_NE(entry(f.save, "world.xml").find("<CustomName>crash</CustomName>"), std::string::npos);
    EXPECT_EQ(presence(f.save), (std::vector<std::vector<bool>>{{true, true, true}, {true}}));
  } else {
    EXPECT_EQ(read_file(f.save), f.old_bytes);
  }
  // A backup name only ever names a whole copy.
  ASSERT_EQ(fs::exists(f.backup()), c.backup_complete);
  if (c.backup_complete) {
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
  }

  // The next save after a crash succeeds, keeps the crashed one's backup and
  // clears its temporary files.
  auto again = f.apply({SetWorldTime{7, std::nullopt}});
  ASSERT_TRUE(again) << error_text(again);
  // Both writes see the same fixed time and want the same backup name. If the crashed write
  // completed its backup, that name is taken and the new one gets "-2"; otherwise the plain name
  // is still free.
  EXPECT_EQ(again->backup_path, display_path(f.backup()) + (c.backup_complete ? "-2" : ""));
  if (c.backup_complete) {
    EXPECT_EQ(read_file(f.backup()), f.old_bytes);
  }
  EXPECT_EQ(read_world_meta(f.save)->date_time_ticks, 7);
  EXPECT_EQ(testing::temporaries_in(f.folder, "World.save"), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ApplyEditsCrashes, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return info.param.name; });

TEST(ApplyEditsSafety, InjectedWriteFailureIsASaveArchiveErrorAndKeepsTheSave) {
  SaveOnDisk f;
  SaveWriterHooks hooks = fixed_clock();
  // Fails the step after the temporary file is written, before it takes the save's name. Unlike a
  // failure at Renamed, this one must be an error and leave the old save in place.
  hooks.at_step = [](SaveStep step) {
    return step == SaveStep::TemporaryWritten ? std::make_error_code(std::errc::io_error) : std::error_code{};
  };
  auto result = f.apply({SetThingText{"42", "CustomName", "x"}}, {}, hooks);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ApplyEditsError::Kind::SaveArchive);
  EXPECT_EQ(to_string(result.error()),
            "save archive: could not open save archive " + display_path(f.save) + ": Input/output error");
  EXPECT_EQ(read_file(f.save), f.old_bytes);
  // The backup was already complete when the step failed and is left there, which is why this test
  // does not call expect_untouched().
  EXPECT_EQ(read_file(f.backup()), f.old_bytes);
}

TEST(ApplyEditsSafety, ReadOnlyFolderGivesAClearErrorAndChangesNothing) {
  SaveOnDisk f;
  // The outer folder and the save are opened to other users first, so that the only thing that can
  // refuse the unprivileged run is the missing write permission on the save's own folder.
  ASSERT_EQ(::chmod(f.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(f.save.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(f.folder.c_str(), 0555), 0);
  // Permission bits do not stop the superuser, so without giving up privileges this test would see
  // a success when run as root.
  const std::string text = run_unprivileged([&] {
    return error_text(f.apply({SetThingText{"42", "CustomName", "x"}, SetWorldTime{1, 1}, kWholeTerrain}));
  });
  ::chmod(f.folder.c_str(), 0755);
  // The path named is the backup's, because the backup is the first file the writer has to create
  // in the folder.
  EXPECT_EQ(text, "save archive: could not open save archive " + display_path(f.backup()) + ": Permission denied");
  f.expect_untouched();
}

}  // namespace
}  // namespace stationeers
