/*
 * Feeds each row of a table of byte strings to is_valid_utf8 and lossy_utf8 and compares the
 * results with the row's expected verdict and text. The repaired text is also passed back through
 * the validity check.
 */
#include "stationeers/text/utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace stationeers {
namespace {

// The three bytes that lossy_utf8 is expected to put in place of one invalid subpart.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// One row: the input bytes, whether they are valid as they stand, and the text expected after
// repair, which equals the input for valid rows.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ChecksAndReplacesMaximalInvalidSubparts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
  // Repair must leave nothing to repair, whatever the input was.
  EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
}

// Builds the expected run of replacements: r(2) is six bytes long.
std::string r(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kReplacement;
  return out;
}

// A cut-off sequence counts as one subpart: E2 82 before "x" gives r(1). Where the second byte
// cannot follow the lead, each byte counts alone, so E0 80 AF gives r(3).
const Utf8Case kUtf8Cases[] = {
    {"Empty", "", true, ""},
    {"Ascii", "ReferenceId 42", true, "ReferenceId 42"},
    {"TwoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"Boundaries", "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
     "\xC2\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"StrayContinuation", "a\x80z", false, "a" + r(1) + "z"},
    {"OverlongTwoByte", "\xC0\xAF", false, r(2)},
    {"OverlongC1", "\xC1\xBF", false, r(2)},
    {"OverlongThreeByte", "\xE0\x80\xAF", false, r(3)},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", false, r(4)},
    {"Surrogate", "\xED\xA0\x80", false, r(3)},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", false, r(4)},
    {"LeadF5", "\xF5\x80", false, r(2)},
    {"ByteFF", "\xFF", false, r(1)},
    {"TruncatedThreeByteIsOneSubpart", "\xE2\x82x", false, r(1) + "x"},
    {"TruncatedFourByteAtEnd", "ok\xF0\x9F\x98", false, "ok" + r(1)},
    {"TwoTruncatedInARow", "\xE2\x82\xE2\x82", false, r(2)},
    {"InvalidAfterLongAsciiRun", "0123456789abc\xFFxyz0123456789", false, "0123456789abc" + r(1) + "xyz0123456789"},
};

// Row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stationeers
