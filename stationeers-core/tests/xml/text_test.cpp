/*
 * Checks the XML text helpers: reference decoding, the two trims, and the integer and
 * floating-point parsers. Larger groups of inputs are tables that feed parameterized suites, where
 * a row carries its input, its expected outcome and a name that becomes part of the test's name.
 * Smaller groups are local rows walked by a loop inside one test. Expected results are optionals,
 * so a refused input stays distinct from a zero or an empty string. The rows are independent of
 * each other and share no state.
 */
#include "stationeers/xml/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace stationeers::xml {
namespace {

// A row is either a success, where `value` is set and `error` is not looked at, or a failure,
// where `value` is none and `error` holds the exact message text.
struct UnescapeCase {
  const char* name;
  std::string text;
  std::optional<std::string> value;  // none: a failure with `error`
  const char* error;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }

class Unescape : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(Unescape, DecodesReferencesOrFails) {
  const UnescapeCase& c = GetParam();
  const auto result = unescape(c.text);
  // The ASSERT in each branch leaves the test before `*result` or `result.error()` is read in the
  // wrong state.
  if (c.value) {
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_EQ(*result, *c.value);
    EXPECT_EQ(unescape_or_empty(c.text), *c.value);
  } else {
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(to_string(result.error()), c.error);
    // The plain-string form folds a failure into "", which is also the correct answer for empty
    // input. Only `unescape` can tell the two apart.
    EXPECT_EQ(unescape_or_empty(c.text), "");
  }
}

// Decoding is a single pass: "&amp;lt;" gives "&lt;" and not "<". Offsets in messages count bytes
// from zero, so the '&' of "fish & chips" is at byte 5. The search for ';' does not stop at
// spaces, which is why "AT&T and more;" reports the entity name "T and more". The bytes C0 BC
// would spell '<' in two bytes where one is enough, so they count as invalid UTF-8.
const UnescapeCase kUnescapeCases[] = {
    {"Plain", "Locker 7", "Locker 7", ""},
    {"Empty", "", "", ""},
    {"FivePredefined", "&lt;&gt;&amp;&apos;&quot;", "<>&'\"", ""},
    {"AroundText", "&lt;b&gt;", "<b>", ""},
    {"NotRecursive", "&amp;lt;", "&lt;", ""},
    {"Decimal", "&#65;&#0066;", "AB", ""},
    {"HexEitherCaseDigits", "&#x4a;&#x4A;&#x00e9;", "JJ\xC3\xA9", ""},
    {"AstralPlane", "&#x1F600;&#128512;", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", ""},
    {"LastCodePoint", "&#x10FFFF;", "\xF4\x8F\xBF\xBF", ""},
    {"SpaceReferenceIsKept", "&#32;5", " 5", ""},
    {"ValidUtf8Passes", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", ""},
    {"UnknownEntity", "a&nbsp;b", std::nullopt, "unknown entity &nbsp;"},
    {"EntityNamesAreCaseSensitive", "&LT;", std::nullopt, "unknown entity &LT;"},
    {"EmptyEntity", "&;", std::nullopt, "unknown entity &;"},
    {"AmpersandWithoutSemicolon", "fish & chips", std::nullopt, "'&' without a closing ';' at byte 5 of the text"},
    {"LaterAmpersandWithoutSemicolon", "&amp; &amp", std::nullopt, "'&' without a closing ';' at byte 6 of the text"},
    {"SemicolonFarAwayMakesAnUnknownEntity", "AT&T and more; text", std::nullopt, "unknown entity &T and more;"},
    {"LongEntityNameIsCut", "&" + std::string(100, 'n') + ";", std::nullopt,
     "unknown entity &nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...;"},
    {"ReferenceToZero", "&#0;", std::nullopt, "invalid character reference &#0;"},
    {"HexReferenceToZero", "&#x0;", std::nullopt, "invalid character reference &#x0;"},
    {"Surrogate", "&#xD800;", std::nullopt, "invalid character reference &#xD800;"},
    {"AboveTheLastCodePoint", "&#x110000;", std::nullopt, "invalid character reference &#x110000;"},
    {"HugeDecimal", "&#99999999999999999999;", std::nullopt, "invalid character reference &#99999999999999999999;"},
    {"UpperCaseX", "&#X41;", std::nullopt, "invalid character reference &#X41;"},
    {"NoDigits", "&#;", std::nullopt, "invalid character reference &#;"},
    {"NoHexDigits", "&#x;", std::nullopt, "invalid character reference &#x;"},
    {"HexDigitInDecimal", "&#1a;", std::nullopt, "invalid character reference &#1a;"},
    {"SignedReference", "&#+65;", std::nullopt, "invalid character reference &#+65;"},
    {"InvalidUtf8", "ab\xFF", std::nullopt, "invalid UTF-8 at byte 2 of the text"},
    {"Overlong", "\xC0\xBC", std::nullopt, "invalid UTF-8 at byte 0 of the text"},
};

// The generator turns `name` into the test's suffix. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique within its table.
INSTANTIATE_TEST_SUITE_P(Cases, Unescape, ::testing::ValuesIn(kUnescapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only space, tab, carriage return and line feed are taken. The trim runs on still escaped text,
// so "&#32;5" keeps its reference, which a later unescape turns into a leading space.
TEST(Trims, ReaderTrimTakesOnlyXmlSpace) {
  struct Row {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Row rows[] = {
      {"both ends", "  5  ", "5"},
      {"all four", "\t\r\n x y \n\r\t", "x y"},
      {"all space", " \t\r\n", ""},
      {"vertical tab and form feed stay", "\v\fx\f", "\v\fx\f"},
      {"no-break space stays", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {"reference is not space yet", "&#32;5", "&#32;5"},
  };
  for (const Row& row : rows) {
    // One test covers all rows, so the trace is what names the failing row in the output.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim_xml_space(row.text), row.trimmed);
  }
}

// This trim removes whole UTF-8 sequences, not single bytes: a trailing C3 A9 (é) stays whole
// although C2 A0 is removed. The range row ends at E2 80 8A (U+200A), and the very next code
// point, U+200B, is the zero width space that must stay.
TEST(Trims, UnicodeTrimTakesWhiteSpaceProperty) {
  struct Row {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Row rows[] = {
      {"ascii controls", "\t\n\v\f\r x \r\f\v\n\t", "x"},
      {"next line and no-break space", "\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},
      {"ogham space mark", "\xE1\x9A\x80x", "x"},
      {"en quad to hair space", "\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\x85", "x"},
      {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"narrow, medium and ideographic spaces", "\xE2\x80\xAF\xE2\x81\x9F" "x\xE3\x80\x80", "x"},
      {"inner white space stays", " a\xC2\xA0 b ", "a\xC2\xA0 b"},
      {"all white space", "\xE3\x80\x80 \xC2\xA0", ""},
      {"zero width space is not white space", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"mongolian vowel separator is not white space", "\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},
      {"multi-byte letter at the end stays", " \xC3\xA9", "\xC3\xA9"},
      {"unescaped space reference", " 5", "5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim_unicode_white_space(row.text), row.trimmed);
  }
}

// One text goes through three parsers, and each column holds what that parser must return, none
// meaning refusal. All columns are 64 bits wide and signed, which holds the values of each of the
// three target types.
struct IntegerCase {
  const char* name;
  const char* text;
  std::optional<std::int64_t> i32;
  std::optional<std::int64_t> i64;
  std::optional<std::int64_t> u32;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class Integers : public ::testing::TestWithParam<IntegerCase> {};

// Brings the results to one signed type without loss, so the unsigned 4294967295 compares as
// 4294967295. An empty optional stays empty rather than becoming 0.
template <class T>
std::optional<std::int64_t> widen(std::optional<T> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

TEST_P(Integers, FollowTheGrammarAndRange) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(widen(parse_i32(c.text)), c.i32);
  EXPECT_EQ(widen(parse_i64(c.text)), c.i64);
  EXPECT_EQ(widen(parse_u32(c.text)), c.u32);
}

// Converts to an empty optional in any column, which keeps the table readable.
constexpr std::nullopt_t no = std::nullopt;

// Ranges are tested at the limit and one past it: 2147483648 is refused as i32 but accepted by the
// other two. The unsigned parser takes a plus sign but no minus, not even for "-0". Overflow
// depends on the value and not on the digit count, so the 64-bit maximum behind a long run of
// zeros still parses. The 64-bit minimum comes from `numeric_limits` because its digits without
// the minus do not fit a signed literal.
const IntegerCase kIntegerCases[] = {
    {"Plain", "7", 7, 7, 7},
    {"Plus", "+7", 7, 7, 7},
    {"LeadingZeros", "007", 7, 7, 7},
    {"Minus", "-7", -7, -7, no},
    {"MinusZero", "-0", 0, 0, no},
    {"I32Max", "2147483647", 2147483647, 2147483647, 2147483647},
    {"I32Min", "-2147483648", -2147483648LL, -2147483648LL, no},
    {"AboveI32", "2147483648", no, 2147483648LL, 2147483648LL},
    {"BelowI32", "-2147483649", no, -2147483649LL, no},
    {"U32Max", "4294967295", no, 4294967295LL, 4294967295LL},
    {"AboveU32", "4294967296", no, 4294967296LL, no},
    {"I64Max", "9223372036854775807", no, std::numeric_limits<std::int64_t>::max(), no},
    {"I64Min", "-9223372036854775808", no, std::numeric_limits<std::int64_t>::min(), no},
    {"AboveI64", "9223372036854775808", no, no, no},
    {"BelowI64", "-9223372036854775809", no, no, no},
    {"ManyLeadingZeros", "+0000000000000000000009223372036854775807", no,
     std::numeric_limits<std::int64_t>::max(), no},
    {"Empty", "", no, no, no},
    {"SignAlone", "+", no, no, no},
    {"MinusAlone", "-", no, no, no},
    {"TwoSigns", "+-7", no, no, no},
    {"DoubleMinus", "--7", no, no, no},
    {"DecimalPoint", "7.0", no, no, no},
    {"Exponent", "1e3", no, no, no},
    {"Hexadecimal", "0x10", no, no, no},
    {"DigitSeparator", "1_000", no, no, no},
    {"LeadingSpace", " 7", no, no, no},
    {"TrailingSpace", "7 ", no, no, no},
    {"TrailingLetter", "7a", no, no, no},
    {"NonAsciiDigit", "\xD9\xA3", no, no, no},
};

INSTANTIATE_TEST_SUITE_P(Cases, Integers, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FloatCase {
  const char* name;
  const char* text;
  std::optional<double> value;  // NaN stands for "parses as NaN"
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class Doubles : public ::testing::TestWithParam<FloatCase> {};

// Equal including the sign of zero; NaN matches NaN.
void expect_same(std::optional<double> got, std::optional<double> want) {
  // ASSERT_EQ returns from this helper only, not from the test that called it. That is enough
  // while the call is the last statement of the test.
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  // NaN is unequal to itself, so it needs its own branch. The sign of a NaN is not compared, which
  // lets "-nAn" match the plain NaN.
  if (std::isnan(*want)) {
    EXPECT_TRUE(std::isnan(*got)) << *got;
    return;
  }
  EXPECT_EQ(*got, *want);
  // 0.0 == -0.0 holds, so only the sign bit separates the result of "-0" from that of "0".
  EXPECT_EQ(std::signbit(*got), std::signbit(*want)) << *got;
}

TEST_P(Doubles, FollowTheGrammarAndRound) {
  const FloatCase& c = GetParam();
  expect_same(parse_f64(c.text), c.value);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Out-of-range magnitudes are results, not failures: too large gives infinity, too small gives a
// zero that keeps its sign, even when the exponent itself has twenty digits. 9007199254740993 lies
// halfway between ...992 and ...994 and goes to the even mantissa, ...992. The smallest subnormal
// is about 4.94e-324, so 3e-324 is above half of it and rounds up, while 2e-324 is below half and
// becomes zero.
const FloatCase kDoubleCases[] = {
    {"Integer", "7", 7.0},
    {"Fraction", "12.25", 12.25},
    {"LeadingAndTrailingZeros", "+00012.5000", 12.5},
    {"Exponent", "1e3", 1000.0},
    {"SignedUpperExponent", "+1.5E+2", 150.0},
    {"NegativeExponent", "25e-2", 0.25},
    {"PointThenDigit", "-.5", -0.5},
    {"DigitThenPoint", "5.", 5.0},
    {"MinusZero", "-0", -0.0},
    {"ZeroWithHugeExponent", "0e999999999", 0.0},
    {"Tenth", "0.1", 0.1},
    {"TieRoundsToEvenDown", "9007199254740993", 9007199254740992.0},
    {"TieRoundsToEvenUp", "9007199254740995", 9007199254740996.0},
    {"Largest", "1.7976931348623157e308", std::numeric_limits<double>::max()},
    {"SmallestSubnormal", "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    {"RoundsUpToSmallestSubnormal", "3e-324", std::numeric_limits<double>::denorm_min()},
    {"Overflow", "1e400", kInf},
    {"OverflowJustAboveLargest", "1.7976931348623159e308", kInf},
    {"NegativeOverflow", "-1e400", -kInf},
    {"HugeExponent", "1e99999999999999999999", kInf},
    {"ManyDigitsOverflow", "12345678901234567890123456789012345678901234567890e300", kInf},
    {"Underflow", "1e-400", 0.0},
    {"UnderflowBelowHalfSubnormal", "2e-324", 0.0},
    {"NegativeUnderflow", "-1e-400", -0.0},
    {"FractionUnderflow", "0.0000000001e-320", 0.0},
    {"HugeNegativeExponent", "-7e-99999999999999999999", -0.0},
    {"Inf", "INF", kInf},
    {"Infinity", "-Infinity", -kInf},
    {"PlusInf", "+inf", kInf},
    {"NaN", "NaN", kNaN},
    {"MixedCaseNaN", "-nAn", kNaN},
    {"Hexadecimal", "0x10", std::nullopt},
    {"HexadecimalFloat", "0x1p3", std::nullopt},
    {"DigitSeparator", "1_000", std::nullopt},
    {"Comma", "1,5", std::nullopt},
    {"PointAlone", ".", std::nullopt},
    {"SignedPointAlone", "-.", std::nullopt},
    {"ExponentAlone", "e3", std::nullopt},
    {"PointExponent", ".e3", std::nullopt},
    {"ExponentWithoutDigits", "1e", std::nullopt},
    {"ExponentSignWithoutDigits", "1e+", std::nullopt},
    {"FractionalExponent", "1e2.5", std::nullopt},
    {"Empty", "", std::nullopt},
    {"SignAlone", "-", std::nullopt},
    {"TwoSigns", "+-1", std::nullopt},
    {"LeadingSpace", " 1", std::nullopt},
    {"TrailingSpace", "1 ", std::nullopt},
    {"TwoPoints", "1.2.3", std::nullopt},
    {"ShortInfinity", "infinit", std::nullopt},
    {"NaNPayload", "nan(1)", std::nullopt},
    {"InfWithExponent", "inf1", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, Doubles, ::testing::ValuesIn(kDoubleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tie sits at 1 + 2^-24, halfway between 1 and the next float. The row just above it exceeds
// the tie by about 1e-25, far less than a double can hold near 1, so only a direct conversion sees
// the excess and rounds up.
TEST(Floats, SinglePrecisionRoundsOnceFromTheDecimal) {
  struct Row {
    const char* name;
    const char* text;
    std::optional<float> value;
  };
  constexpr float kFloatInf = std::numeric_limits<float>::infinity();
  const Row rows[] = {
      {"tenth", "0.1", 0.1f},
      {"largest", "3.4028235e38", std::numeric_limits<float>::max()},
      {"overflow just above largest", "3.4028236e38", kFloatInf},
      {"overflow", "1e39", kFloatInf},
      {"negative overflow", "-1e39", -kFloatInf},
      // Through a double this would round twice and land on 1.
      {"just above a tie", "1.0000000596046447753906251", std::nextafter(1.0f, 2.0f)},
      {"exact tie to even", "1.000000059604644775390625", 1.0f},
      {"integer tie to even", "16777217", 16777216.0f},
      {"smallest subnormal", "1.4e-45", std::numeric_limits<float>::denorm_min()},
      {"underflow", "1e-50", 0.0f},
      {"negative underflow", "-1e-50", -0.0f},
      {"infinity", "Infinity", kFloatInf},
      {"integer grammar is not enough", "0x1", std::nullopt},
      {"exponent without digits", "2E", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<float> got = parse_f32(row.text);
    // A mismatch here ends the whole test, so later rows are not run. It also guards the
    // dereferences below.
    ASSERT_EQ(got.has_value(), row.value.has_value());
    if (!row.value) continue;
    EXPECT_EQ(*got, *row.value);
    EXPECT_EQ(std::signbit(*got), std::signbit(*row.value));
  }
  // NaN is checked apart from the rows because their EXPECT_EQ would fail on it even when the
  // parser is right.
  const std::optional<float> nan = parse_f32("nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace stationeers::xml
