// world.xml rewritten for a save write: every way the rewrite can go (a
// world.xml read whole, or streamed and its Deflate stream held, or let go and
// made again as the archive is written) writes the archive that the whole
// rewrite always wrote, byte for byte, and gives the same answer. The
// reference archive is made apart from the save writer's code
// (testing::saved_archive). The ways are tried with a world.xml read whole
// only when under 8 MiB, where the rewrite's size meets the threshold of the
// parallel Deflate, and the pipeline as it is with one world.xml larger than
// it reads whole.

#include "edits/world_rewrite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stationeers/archive/save_archive.hpp"
#include "stationeers/archive/save_writer.hpp"
#include "stationeers/edits/apply_edits.hpp"
#include "support/save_zip.hpp"
#include "support/temp_dir.hpp"

namespace stationeers {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

constexpr std::size_t kEightMiB = std::size_t{8} << 20;
constexpr std::size_t kFirstId = 1000;
// The ways below read a world.xml under this whole.
constexpr std::size_t kReadWhole = kEightMiB;

std::string thing_record(std::size_t id, std::string_view name) {
  const std::string n = std::to_string(id);
  return "    <ThingSaveData><ReferenceId>" + n + "</ReferenceId><PrefabName>StructureWall</PrefabName><CustomName>" +
         std::string(name) + "</CustomName><WorldPosition><x>" + n + ".5</x><y>0</y><z>-3</z></WorldPosition>" +
         "<Health>" + std::to_string(id % 97) + "</Health></ThingSaveData>\r\n";
}

std::string name_of(std::size_t id) { return "name " + std::to_string(id); }

// A world.xml of `things` things numbered from kFirstId, the second one named
// `long_name`, with a comment of `pad` bytes before the root's end tag.
std::string make_world(std::size_t things, const std::string& long_name, std::size_t pad) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<WorldData xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
      "  <DateTime>638000000000000000</DateTime>\r\n"
      "  <DaysPast>12</DaysPast>\r\n"
      "  <AllThings>\r\n";
  for (std::size_t i = 0; i < things; ++i) {
    const std::size_t id = kFirstId + i;
    out += thing_record(id, i == 1 ? long_name : name_of(id));
  }
  out += "  </AllThings>\r\n  <!--" + std::string(pad, 'p') + "-->\r\n</WorldData>\r\n";
  return out;
}

const std::string kMeta =
    "<?xml version=\"1.0\"?>\n<WorldMetaData>\n  <DateTime>638000000000000000</DateTime>\n"
    "  <DaysPast>12</DaysPast>\n  <WorldName>Mars</WorldName>\n</WorldMetaData>\n";

// `text` with each `from` replaced by its `to`; every `from` must occur exactly once.
std::string with(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [from, to] : changes) {
    const auto at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
      throw std::runtime_error("fixture text not found exactly once: " + from.substr(0, 80));
    }
    text.replace(at, from.size(), to);
  }
  return text;
}

// Text that compresses, of `size` bytes.
std::string kept_bytes(std::size_t size) {
  std::string out;
  std::uint32_t state = 7;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out += "block " + std::to_string(state % 5000) + ((state >> 9) % 7 != 0 ? " air\n" : " ore\n");
  }
  out.resize(size);
  return out;
}

// How the rewrite of the case's world.xml is prepared.
enum class Path {
  Small,     // read whole and rewritten whole (under kReadWhole)
  Whole,     // streamed, and the result is under kParallelDeflateBytes: held whole
  Deflated,  // streamed, its Deflate stream held
};

struct WorldCase {
  std::string name;
  std::size_t long_name_bytes;  // of the second thing's name
  std::string new_long_name;    // what the edit makes of it
  // The size world.xml is padded to, or the size its rewrite is padded to;
  // 0 for neither (then `things` things and no padding).
  std::size_t input_bytes = 0;
  std::size_t output_bytes = 0;
  std::size_t things = 0;
  Path path;
};

void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }

// The case's world.xml, the edits, and what the whole rewrite makes of it.
struct Fixture {
  std::string world;
  std::string expected;
  std::size_t mid = 0, late = 0;

  explicit Fixture(const WorldCase& c) {
    const std::string long_name = c.long_name_bytes > 0 ? std::string(c.long_name_bytes, 'L') : name_of(kFirstId + 1);
    // Some 200 bytes a thing: as many as leave room for the padding.
    std::size_t things = c.things;
    const std::size_t target = std::max(c.input_bytes, c.output_bytes);
    if (target > 0) things = (target - c.long_name_bytes) / 230;
    mid = kFirstId + things / 2;
    late = kFirstId + things - 3;
    const std::string unpadded = make_world(things, long_name, 0);
    const std::string unpadded_expected = rewrite(unpadded, long_name, c.new_long_name);
    std::size_t pad = 0;
    if (c.input_bytes > 0) pad = c.input_bytes - unpadded.size();
    if (c.output_bytes > 0) pad = c.output_bytes - unpadded_expected.size();
    world = make_world(things, long_name, pad);
    expected = rewrite(world, long_name, c.new_long_name);
    if (c.input_bytes > 0 && world.size() != c.input_bytes) throw std::runtime_error("input size");
    if (c.output_bytes > 0 && expected.size() != c.output_bytes) throw std::runtime_error("output size");
  }

  std::string rewrite(const std::string& text, const std::string& long_name, const std::string& new_long) const {
    auto tag = [](const std::string& value) { return "<CustomName>" + value + "</CustomName>"; };
    return with(text, {{tag(name_of(kFirstId)), tag("first &amp; shown")},
                       {tag(long_name), tag(new_long)},
                       {"<x>" + std::to_string(mid) + ".5</x>", "<x>-12.5</x>"},
                       {tag(name_of(late)), tag("late, and longer than it was")},
                       {"<DateTime>638000000000000000</DateTime>", "<DateTime>638100000000000000</DateTime>"},
                       {"<DaysPast>12</DaysPast>", "<DaysPast>9</DaysPast>"}});
  }

  std::vector<Edit> edits(const WorldCase& c) const {
    return {SetThingText{std::to_string(kFirstId), "CustomName", "first & shown"},
            SetThingText{std::to_string(kFirstId + 1), "CustomName", c.new_long_name},
            SetThingNestedText{std::to_string(mid), "WorldPosition", "x", "-12.5"},
            SetThingText{std::to_string(late), "CustomName", "late, and longer than it was"},
            SetWorldTime{638100000000000000LL, 9},
            SetThingText{"999999999", "CustomName", "nobody"}};
  }

  // The edits of world.xml, as the pipeline gives them to the rewrite.
  EditMap world_edits(const WorldCase& c) const {
    EditMap map;
    map[ThingText{std::to_string(kFirstId), "CustomName"}] = "first & shown";
    map[ThingText{std::to_string(kFirstId + 1), "CustomName"}] = c.new_long_name;
    map[NestedText{std::to_string(mid), "WorldPosition", "x"}] = "-12.5";
    map[ThingText{std::to_string(late), "CustomName"}] = "late, and longer than it was";
    map[WorldTime{"DateTime"}] = "638100000000000000";
    map[WorldTime{"DaysPast"}] = "9";
    map[ThingText{"999999999", "CustomName"}] = "nobody";
    return map;
  }
};

// Made at its first use rather than when the program starts: every test
// process of the suite would pay for it.
const std::string& kept_large() {
  static const std::string bytes = kept_bytes((std::size_t{19} << 19) + 12345);  // 9.5 MiB and more
  return bytes;
}
const std::string kKeptSmall = "kept as it is\n";

// A save whose world.xml lies between two kept entries, one large.
fs::path write_save(const fs::path& path, const std::string& world) {
  return testing::write_save_zip(
      path, {{"kept.bin", kept_large()}, {"world.xml", world}, {"world_meta.xml", kMeta}, {"small.txt", kKeptSmall}});
}

SaveWriterHooks fixed_clock() {
  SaveWriterHooks hooks;
  hooks.now = [] { return std::chrono::system_clock::time_point{}; };
  return hooks;
}

class WorldRewritePaths : public ::testing::TestWithParam<WorldCase> {};

TEST_P(WorldRewritePaths, ApplyWritesTheArchiveOfTheWholeRewrite) {
  const WorldCase& c = GetParam();
  const Fixture f(c);
  TempDir dir;
  const fs::path save = write_save(dir.path() / "World.save", f.world);

  auto result = apply_edits(save, f.edits(c), {}, fixed_clock());
  ASSERT_TRUE(result.has_value()) << to_string(result.error());
  EXPECT_EQ(result->things_modified, 4u);
  EXPECT_EQ(result->atmospheres_modified, 0u);
  EXPECT_TRUE(result->time_set);
  EXPECT_EQ(result->unmatched, (std::vector<UnmatchedEdit>{{"SetThingText", "999999999", "CustomName"}}));
  EXPECT_TRUE(result->warnings.empty());

  const std::string expected_meta = with(kMeta, {{"<DateTime>638000000000000000</DateTime>",
                                                  "<DateTime>638100000000000000</DateTime>"},
                                                 {"<DaysPast>12</DaysPast>", "<DaysPast>9</DaysPast>"}});
  const std::string reference = testing::saved_archive(
      {{"kept.bin", kept_large()}, {"small.txt", kKeptSmall}, {"world.xml", f.expected}, {"world_meta.xml", expected_meta}});
  const std::string written = read_file(save);
  EXPECT_EQ(written.size(), reference.size());
  EXPECT_TRUE(written == reference) << "the archive differs from the whole rewrite's";
}

// The rewrite prepared each way the writer can be given it, written alone:
// the case's own way, and for a streamed world.xml its Deflate stream let go
// at once, the rewrite then made again from the save as it is written.
TEST_P(WorldRewritePaths, EveryFormOfThePreparedRewriteWritesTheSameArchive) {
  const WorldCase& c = GetParam();
  const Fixture f(c);
  const EditMap edits = f.world_edits(c);
  const std::string reference = testing::saved_archive(
      {{"kept.bin", kept_large()}, {"world_meta.xml", kMeta}, {"small.txt", kKeptSmall}, {"world.xml", f.expected}});

  struct Form {
    const char* name;
    std::uint64_t max_held;
  };
  std::vector<Form> forms = {{"as prepared", detail::WorldRewriteLimits{}.held_deflate_bytes}};
  if (c.path == Path::Deflated) forms.push_back({"Deflate stream let go", 1});
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    const fs::path save = write_save(dir.path() / "World.save", f.world);
    auto archive = SaveArchive::open(save);
    ASSERT_TRUE(archive.has_value()) << to_string(archive.error());
    auto prepared = detail::prepare_world_rewrite(*archive, edits, {kReadWhole, form.max_held});
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->size, f.expected.size());
    EXPECT_EQ(prepared->result.things_modified, 4u);
    EXPECT_TRUE(prepared->result.time_set);
    switch (c.path) {
      case Path::Small:
        EXPECT_FALSE(prepared->content.has_value());
        EXPECT_EQ(prepared->result.bytes, f.expected);
        break;
      case Path::Whole:
        ASSERT_TRUE(prepared->content.has_value());
        EXPECT_EQ(prepared->content->form, detail::ContentForm::InMemory);
        EXPECT_EQ(prepared->content->whole(), f.expected);
        break;
      case Path::Deflated:
        ASSERT_TRUE(prepared->content.has_value());
        EXPECT_EQ(prepared->content->form,
                  form.max_held == 1 ? detail::ContentForm::FromSave : detail::ContentForm::Deflated);
        break;
    }
    const std::vector<detail::Replacement> replacements = {detail::world_replacement(*prepared, save, edits)};
    auto written = detail::write_save(std::move(*archive), SaveOnDisk(save), replacements, fixed_clock());
    ASSERT_TRUE(written.has_value()) << to_string(written.error());
    EXPECT_TRUE(read_file(save) == reference) << "the archive differs from the whole rewrite's";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorldRewritePaths,
    ::testing::Values(
        WorldCase{"UnderEightMiB", 0, "renamed", 0, 0, 20000, Path::Small},
        WorldCase{"SeveralChunks", 0, "renamed", 0, 0, 110000, Path::Deflated},
        WorldCase{"InputOfEightMiBLessOne", 0, "renamed", kEightMiB - 1, 0, 0, Path::Small},
        WorldCase{"InputOfEightMiB", 0, "renamed", kEightMiB, 0, 0, Path::Deflated},
        // Read whole, rewritten to more than the parallel Deflate's threshold.
        WorldCase{"GrowsPastEightMiB", 0, std::string(300000, 'G'), kEightMiB - 100000, 0, 0, Path::Small},
        // Streamed, rewritten to less: held whole for the ZIP writer to compress.
        WorldCase{"ShrinksUnderEightMiB", 300000, "short", kEightMiB + 100000, 0, 0, Path::Whole},
        WorldCase{"OutputOfEightMiBLessOne", 300000, "short", 0, kEightMiB - 1, 0, Path::Whole},
        WorldCase{"OutputOfEightMiB", 300000, "short", 0, kEightMiB, 0, Path::Deflated},
        // Larger than the pipeline reads whole.
        WorldCase{"LargerThanReadWhole", 0, "renamed", (std::size_t{32} << 20) + 1, 0, 0, Path::Deflated}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace stationeers
