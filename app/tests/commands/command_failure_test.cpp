/*
 * Checks the texts that command failures turn into. Compile-time checks fix how many details a
 * failure takes and of what type; the tests then compare finished texts, first for failures built
 * directly and then for those that view_failure makes from a view error.
 */
#include "commands/command_failure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillmoor {
namespace {

// Whether a failure can be made from exactly these details.
template <typename F, typename... Details>
concept MadeFrom = requires(Details... details) { F{details...}; };

// A detail too few or too many is a build error, never a text with a gap.
static_assert(MadeFrom<failure::NoTerrainMap>);
static_assert(!MadeFrom<failure::NoTerrainMap, std::string_view>);
static_assert(MadeFrom<failure::Json, std::string_view>);
static_assert(!MadeFrom<failure::Json>);
static_assert(!MadeFrom<failure::Json, std::string_view, std::string_view>);
static_assert(MadeFrom<failure::LoadingVeinRules, std::string_view, std::string>);
static_assert(!MadeFrom<failure::LoadingVeinRules, std::string_view>);
static_assert(MadeFrom<failure::TooManyVeins, std::string_view, std::size_t>);
static_assert(!MadeFrom<failure::TooManyVeins, std::string_view>);
// The second detail is a count, so a text in its place does not compile either.
static_assert(!MadeFrom<failure::TooManyVeins, std::string_view, std::string_view>);

// Each text is rendered into a std::string of its own while the table is built, so the loop can
// compare it after the temporaries that supplied its details are gone.
TEST(FailureText, DetailsStandInTheirPlaces) {
  struct Row {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Row rows[] = {
      {"no detail", failure::to_string(failure::NoWorld{}), "no world loaded"},
      {"one detail", failure::to_string(failure::TerrainFolderMissing{"/w/Terrain"}),
       "Terrain folder missing: /w/Terrain"},
      {"two details", failure::to_string(failure::LoadingVeinRules{"Mars", "malformed XML: x"}),
       "loading mineables.xml + Mars.xml: malformed XML: x"},
      {"a detail in the middle", failure::to_string(failure::WorldNameNotPlain{"Mars/"}),
       "world name `Mars/` is not a plain folder name"},
      // A detail is placed as it stands, never read as a pattern itself.
      {"braces inside a detail", failure::to_string(failure::TooManyVeins{"{}", 16000000}),
       "the vein rules of {} place more than 16000000 veins"},
      {"an empty detail", failure::to_string(failure::Json{""}), "JSON error: "},
      {"a detail from a temporary", failure::to_string(failure::Validation{std::string("bad ") + "edit"}),
       "VALIDATION:bad edit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

// The template argument chooses the words put before a world.xml error. With no world loaded it
// plays no part, and the text is the same as that of failure::NoWorld.
TEST(ViewFailure, NoWorldOrTheWorldXmlTextInTheCallersWords) {
  EXPECT_EQ(view_failure<failure::ReadingWorldXml>(NoWorldLoaded{}).error(), "no world loaded");
  const stationeers::LoadWorldError missing{
      stationeers::SaveArchiveError{stationeers::SaveArchiveError::EntryMissing{"/s/World.save", "world.xml"}}};
  // The tail comes from the library's own to_string, so a change of wording there does not break
  // this test; only the words in front of it are fixed here.
  const std::string read = stationeers::to_string(missing);
  EXPECT_EQ(view_failure<failure::ReadingWorldXml>(missing).error(), "reading world.xml: " + read);
  EXPECT_EQ(view_failure<failure::FailedToReadWorldXml>(missing).error(), "failed to read world.xml: " + read);
}

}  // namespace
}  // namespace quillmoor
