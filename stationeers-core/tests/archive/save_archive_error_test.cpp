/*
 * Pins the kind and the exact text of the save archive failures, one case for each row of a table.
 * A case builds the error from its own struct, and the one parameterised test compares kind() and
 * to_string() with what the row expects. The texts are written out in full, so a change of wording
 * has to be made here as well.
 */
#include "stationeers/archive/save_archive_error.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stationeers {
namespace {

using Kind = SaveArchiveError::Kind;

// A path whose last name is not valid UTF-8: every text shows it in its
// display form, while entry names and messages pass through as given.
const char* const kSave = "/s/W\xff.save";
// The bytes EF BF BD are U+FFFD, the replacement character in UTF-8, standing where kSave has the
// single invalid byte FF.
const char* const kShown = "/s/W\xEF\xBF\xBD.save";

// GoogleTest finds PrintTo by argument lookup and prints a case by its name; without it, it would
// fall back on a dump of the object's bytes.
struct WordedCase {
  const char* name;
  SaveArchiveError error;
  Kind kind;
  std::string text;
  friend void PrintTo(const WordedCase& c, std::ostream* os) { *os << c.name; }
};

// The table is built on the first call, so it is ready whenever the registration below asks for
// it, whatever the order in which globals are set up.
const std::vector<WordedCase>& worded_cases() {
  static const std::vector<WordedCase> cases = {
      {"Open", SaveArchiveError::Open{kSave, "Permission denied"}, Kind::Open,
       std::string("could not open save archive ") + kShown + ": Permission denied"},
      {"Folder", SaveArchiveError::Folder{kSave}, Kind::Folder, std::string(kShown) + " is a folder, not a save"},
      {"NotZip", SaveArchiveError::NotZip{kSave, "Not a zip archive"}, Kind::NotZip,
       std::string("save archive ") + kShown + " is not a valid zip: Not a zip archive"},
      {"EntryMissing", SaveArchiveError::EntryMissing{kSave, "world.xml"}, Kind::EntryMissing,
       std::string("save archive ") + kShown + " does not contain world.xml"},
      {"Read", SaveArchiveError::Read{kSave, "terrain.dat", "CRC error"}, Kind::Read,
       std::string("could not read terrain.dat from ") + kShown + ": CRC error"},
      {"Write", SaveArchiveError::Write{kSave, "No space left on device"}, Kind::Write,
       std::string("could not write ") + kShown + ": No space left on device"},
      {"Changed", SaveArchiveError::Changed{kSave}, Kind::Changed,
       std::string(kShown) + " changed on disk since it was loaded (the game may have saved it): load it again"},
      {"ReadOnly", SaveArchiveError::ReadOnly{kSave}, Kind::ReadOnly,
       std::string(kShown) + " is read-only: make it writable to save edits"},
      {"Busy", SaveArchiveError::Busy{kSave}, Kind::Busy, std::string("another program is saving ") + kShown},
      {"NotReplaced", SaveArchiveError::NotReplaced{kSave, "Input/output error"}, Kind::NotReplaced,
       std::string("could not put the new archive in the place of ") + kShown +
           ", so the save was left as it was: Input/output error"},
  };
  return cases;
}

class SaveArchiveErrorWording : public ::testing::TestWithParam<WordedCase> {};

TEST_P(SaveArchiveErrorWording, EachFailureHasItsKindAndItsText) {
  const WordedCase& c = GetParam();
  EXPECT_EQ(c.error.kind(), c.kind);
  EXPECT_EQ(to_string(c.error), c.text);
}

// The name becomes the end of the test's name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Failures, SaveArchiveErrorWording, ::testing::ValuesIn(worded_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stationeers
