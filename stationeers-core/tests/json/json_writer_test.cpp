/*
 * Checks the exact text that the JSON writers append to a caller's string. The value writers for
 * floats, integers, text and paths are tested on their own, and the field writers through a
 * JsonObject, which places the braces, keys and commas around them in the same string. An object's
 * text is complete only after end_json_object, so comparisons of a whole object come after that
 * call. Path writers and lists with fallible elements also return a result, since a path may not
 * be valid UTF-8.
 */
#include "stationeers/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace stationeers::json {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The number forms we write: -?(0|[1-9][0-9]*)(.[0-9]+)?(e[+-][1-9][0-9]*)?
bool is_number_form(std::string_view text) {
  // One index walks the whole text and is shared with the digits lambda, so each step starts where
  // the last one stopped. For 1.5e-7 it passes the 1, the point, the 5, the e, the sign and the 7,
  // and ends at the size.
  std::size_t i = 0;
  // Moves i past a run of digits and returns the run's length, so a result of 0 means that no
  // digit stood there.
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t first = i;
  const std::size_t whole = digits();
  // A leading zero may only stand alone: 0.5 has a whole part of length 1 and passes, while 007
  // has length 3 with a zero first and fails.
  if (whole == 0 || (whole > 1 && text[first] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && text[i] == 'e') {
    ++i;
    if (i == text.size() || (text[i] != '+' && text[i] != '-')) return false;
    ++i;
    // The zero test must come before digits() moves i. It refuses a padded exponent such as e-07,
    // which JSON itself would allow but the writers do not produce.
    if (i == text.size() || text[i] == '0' || digits() == 0) return false;
  }
  // Leftover characters make the text fail, so null is refused at its first letter and 1.0x at its
  // last.
  return i == text.size();
}

// Runs one writer on a fresh string, so the returned text is exactly what that writer appended.
template <class Write>
std::string written(Write write) {
  std::string out;
  write(out);
  return out;
}

// ---- 64-bit float form ----

struct F64Case {
  std::string name;
  double value;
  std::string text;
};

class F64Form : public ::testing::TestWithParam<F64Case> {};

TEST_P(F64Form, IsWrittenExactly) {
  EXPECT_EQ(written([&](std::string& out) { write_f64(out, GetParam().value); }), GetParam().text);
}

// The plain form covers magnitudes from 1e-5 up to but not including 1e16, and the exponent form
// takes the rest. The number of digits does not move the edge: 1.234e-5 stays plain and 1.234e-6
// does not. Doubles near 1.2e16 are 2 apart, so the literal ending in 67 is stored as the value
// ending in 68. NaN and the infinities have no JSON number and become null.
const std::vector<F64Case> f64_cases = {
    {"Zero", 0.0, "0.0"},
    {"NegativeZero", -0.0, "-0.0"},
    {"One", 1.0, "1.0"},
    {"Ten", 10.0, "10.0"},
    {"Hundred", 100.0, "100.0"},
    {"NegativeHalfAndTwo", -2.5, "-2.5"},
    {"PointInside", 12.34, "12.34"},
    {"Mixed", 98765.4321, "98765.4321"},
    {"OneTenth", 0.1, "0.1"},
    {"SeventeenDigits", 0.1 + 0.2, "0.30000000000000004"},
    {"HundredThousandth", 0.00001, "0.00001"},
    {"LowestPlainExponentWithDigits", 1.234e-5, "0.00001234"},
    {"OnePointFiveEMinus5", 1.5e-5, "0.000015"},
    {"Millionth", 1e-6, "1e-6"},
    {"OnePointFiveEMinus7", 1.5e-7, "1.5e-7"},
    {"ManyDigitsBelowPlainRange", 1.234e-6, "1.234e-6"},
    {"TenToTheFifteen", 1e15, "1000000000000000.0"},
    {"SixteenDigitsAtTopOfPlainRange", 1234567890123456.0, "1234567890123456.0"},
    {"TenToTheSixteen", 1e16, "1e+16"},
    {"DigitsAboveTopOfPlainRange", 12345678901234567.0, "1.2345678901234568e+16"},
    {"HundredDigitExponent", 1e100, "1e+100"},
    {"NegativeHuge", -1e300, "-1e+300"},
    {"Largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {"SmallestNormal", std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
    {"SmallestSubnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
    {"NegativeSubnormal", -std::numeric_limits<double>::denorm_min(), "-5e-324"},
    {"NaN", kNaN, "null"},
    {"NegativeNaN", -kNaN, "null"},
    {"PlusInfinity", kInf, "null"},
    {"MinusInfinity", -kInf, "null"},
};

// The case name becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(JsonWriter, F64Form, ::testing::ValuesIn(f64_cases),
                         [](const auto& info) { return info.param.name; });

// ---- 32-bit float form ----

struct F32Case {
  std::string name;
  float value;
  std::string text;
};

class F32Form : public ::testing::TestWithParam<F32Case> {};

TEST_P(F32Form, IsWrittenExactly) {
  EXPECT_EQ(written([&](std::string& out) { write_f32(out, GetParam().value); }), GetParam().text);
}

// The plain range differs from the 64-bit one: 1e-6 and 1e12 are plain here, 1e-7 and 1e13 are
// not. A float needs at most nine significant digits, so 123456789012 is written as its shortest
// digits 12345679 padded with zeros, which still read back as the same float.
const std::vector<F32Case> f32_cases = {
    {"Zero", 0.0f, "0.0"},
    {"NegativeZero", -0.0f, "-0.0"},
    {"One", 1.0f, "1.0"},
    {"Two", 2.0f, "2.0"},
    {"Five", 5.0f, "5.0"},
    // The shortest digits of the 32-bit value, not of its widening to 64 bits.
    {"OneTenth", 0.1f, "0.1"},
    {"ThreeTenths", 0.3f, "0.3"},
    {"Pi", 3.14159265f, "3.1415927"},
    {"Hundred", 100.0f, "100.0"},
    {"Millionth", 1e-6f, "0.000001"},
    {"OnePointFiveEMinus6", 1.5e-6f, "0.0000015"},
    {"TenMillionth", 1e-7f, "1e-7"},
    {"TenToTheTwelve", 1e12f, "1000000000000.0"},
    {"PaddedWithZerosAtTopOfPlainRange", 123456789012.0f, "123456790000.0"},
    {"TenToTheThirteen", 1e13f, "1e+13"},
    {"TwoToTheTwentyFour", 16777216.0f, "16777216.0"},
    {"Largest", std::numeric_limits<float>::max(), "3.4028235e+38"},
    {"SmallestSubnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
    {"NegativeSmall", -2.5e-9f, "-2.5e-9"},
    {"NaN", std::numeric_limits<float>::quiet_NaN(), "null"},
    {"PlusInfinity", std::numeric_limits<float>::infinity(), "null"},
    {"MinusInfinity", -std::numeric_limits<float>::infinity(), "null"},
};

INSTANTIATE_TEST_SUITE_P(JsonWriter, F32Form, ::testing::ValuesIn(f32_cases),
                         [](const auto& info) { return info.param.name; });

// Whatever the value, the text is a JSON number that reads back as the same bits
// and always shows it is a float (a point or an exponent). Random bit patterns
// reach layouts the table above does not name.
TEST(JsonWriterFloatRoundTrip, EveryFiniteValueReadsBackExactly) {
  // The fixed seed gives the same sequence on each run, so a failing value can be reproduced.
  std::mt19937_64 random(20240917);
  for (int i = 0; i < 20000; ++i) {
    // On odd turns the top five bits choose the power of ten: bits >> 59 lies in 0 to 31, so the
    // exponent runs from -20 to 11. The factor is at most 99999, which puts the largest product at
    // 9.9999e15, just below the upper edge of the plain range.
    const auto bits = random();
    // Alternate raw bit patterns (all exponents) with values near the plain-range edges.
    const double value =
        i % 2 == 0 ? std::bit_cast<double>(bits)
                   : static_cast<double>(bits % 100000) * std::pow(10.0, static_cast<int>(bits >> 59) - 20);
    // A raw pattern can be NaN or an infinity, which is written as null and would fail the number
    // check. The skip also passes over the 32-bit half of that turn.
    if (!std::isfinite(value)) continue;
    const std::string text = written([&](std::string& out) { write_f64(out, value); });
    SCOPED_TRACE(text);
    ASSERT_TRUE(is_number_form(text));
    ASSERT_NE(text.find_first_of(".e"), std::string::npos);
    // Bits are compared instead of values because 0.0 == -0.0 holds, so a lost minus sign on zero
    // would go unnoticed.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value));

    // The cast keeps the low 32 bits of the same random number, so a turn tests an unrelated float
    // next to its double.
    const float narrow = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(narrow)) continue;
    const std::string narrow_text = written([&](std::string& out) { write_f32(out, narrow); });
    SCOPED_TRACE(narrow_text);
    ASSERT_TRUE(is_number_form(narrow_text));
    ASSERT_NE(narrow_text.find_first_of(".e"), std::string::npos);
    // strtof rounds the decimal text straight to 32 bits. Reading it as a double and narrowing
    // that would round twice and could land on a neighbouring float.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(std::strtof(narrow_text.c_str(), nullptr)),
              std::bit_cast<std::uint32_t>(narrow));
  }
}

// ---- integers ----

TEST(JsonWriterIntegers, ExtremesAreWrittenInFull) {
  struct Row {
    const char* name;
    std::string text;
    const char* expected;
  };
  // The text of each row is produced while the table is built, and the loop only compares. The u64
  // maximum is more than an i64 can hold, so it would come out wrong if it passed through the
  // signed writer.
  const Row rows[] = {
      {"i64 zero", written([](std::string& o) { write_i64(o, 0); }), "0"},
      {"i64 min", written([](std::string& o) { write_i64(o, std::numeric_limits<std::int64_t>::min()); }),
       "-9223372036854775808"},
      {"i64 max", written([](std::string& o) { write_i64(o, std::numeric_limits<std::int64_t>::max()); }),
       "9223372036854775807"},
      {"u64 zero", written([](std::string& o) { write_u64(o, 0); }), "0"},
      {"u64 max", written([](std::string& o) { write_u64(o, std::numeric_limits<std::uint64_t>::max()); }),
       "18446744073709551615"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, row.expected);
  }
}

TEST(JsonWriterIntegers, FieldWritersUseTheirOwnWidth) {
  std::string out;
  // The object appends to out, which stays owned by the test and must outlive the object.
  JsonObject object(out);
  write_i32_field(object, "i32min", std::numeric_limits<std::int32_t>::min());
  write_i32_field(object, "i32max", std::numeric_limits<std::int32_t>::max());
  write_u32_field(object, "u32max", std::numeric_limits<std::uint32_t>::max());
  write_u32_field(object, "u32zero", 0);
  write_i64_field(object, "ticks", std::numeric_limits<std::int64_t>::min());
  write_u64_field(object, "count", std::numeric_limits<std::uint64_t>::max());
  // An 8-bit value is a number, never the byte itself.
  write_u8_field(object, "r", 255);
  write_u8_field(object, "g", 0);
  write_u8_field(object, "b", 7);
  end_json_object(object);
  EXPECT_EQ(out,
            R"({"i32min":-2147483648,"i32max":2147483647,"u32max":4294967295,"u32zero":0,)"
            R"("ticks":-9223372036854775808,"count":18446744073709551615,"r":255,"g":0,"b":7})");
}

// ---- text escapes ----

struct EscapeCase {
  std::string name;
  std::string text;
  std::string json;
};

class TextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscape, IsWrittenExactly) {
  EXPECT_EQ(written([&](std::string& out) { write_string(out, GetParam().text); }), GetParam().json);
}

const std::vector<EscapeCase> escape_cases = {
    {"Empty", "", R"("")"},
    {"Plain", "Mars", R"("Mars")"},
    {"QuoteBackslashTabUnitSeparator", "a\"b\\c\td\x1f", R"("a\"b\\c\td\u001f")"},
    {"ShortEscapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
    {"NulByte", std::string("x\0y", 3), R"("x\u0000y")"},
    {"OtherControlBytesInLowerCaseHex", "\x01\x0b\x1a\x1b", R"("\u0001\u000b\u001a\u001b")"},
    {"EscapesAtBothEnds", "\"mid\"", R"("\"mid\"")"},
    {"SlashAndDeleteAsTheyAre", "a/b\x7f", "\"a/b\x7f\""},
    {"NonAsciiAsItIs", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80", "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9A\x80\""},
    {"LongRunsAroundEscapes", std::string(300, 'x') + "\n" + std::string(300, 'y'),
     "\"" + std::string(300, 'x') + "\\n" + std::string(300, 'y') + "\""},
    // Short plain texts go out in one piece, longer ones in runs: both sides of the line.
    {"PlainOfSixtyTwoBytes", std::string(62, 'a'), "\"" + std::string(62, 'a') + "\""},
    {"PlainOfSixtyThreeBytes", std::string(63, 'b'), "\"" + std::string(63, 'b') + "\""},
    {"ShortTextEndingInAnEscape", std::string(61, 'c') + "\"", "\"" + std::string(61, 'c') + "\\\"\""},
};

INSTANTIATE_TEST_SUITE_P(JsonWriter, TextEscape, ::testing::ValuesIn(escape_cases),
                         [](const auto& info) { return info.param.name; });

TEST(JsonWriterText, KeysAreEscapedLikeValues) {
  std::string out;
  JsonObject object(out);
  write_text_field(object, "a\"b\n", "c\\d");
  end_json_object(object);
  EXPECT_EQ(out, R"({"a\"b\n":"c\\d"})");

  // A key of 70 bytes is past the 62 and 63 byte cases of the escape table, so it covers long
  // keys. Written as the second member, it also needs its comma.
  const std::string long_key(70, 'k');
  std::string long_out;
  JsonObject long_object(long_out);
  write_i32_field(long_object, "a", 1);
  write_i32_field(long_object, long_key, 2);
  end_json_object(long_object);
  EXPECT_EQ(long_out, "{\"a\":1,\"" + long_key + "\":2}");
}

// ---- objects ----

TEST(JsonWriterObject, MembersAreSeparatedByOneCommaEach) {
  std::string out;
  JsonObject object(out);
  write_bool_field(object, "a", true);
  write_bool_field(object, "b", false);
  write_u32_field(object, "c", 3);
  end_json_object(object);
  EXPECT_EQ(out, R"({"a":true,"b":false,"c":3})");
}

TEST(JsonWriterObject, ObjectWithoutMembersClosesItself) {
  std::string out;
  JsonObject object(out);
  end_json_object(object);
  EXPECT_EQ(out, "{}");
}

TEST(JsonWriterObject, ObjectOpenedEmptyIsWrittenAtOnceAndEndAddsNothing) {
  // The buffer already holds a bracket, which shows that opening an empty object appends and does
  // not clear what stands before it.
  std::string out = "[";
  JsonObject object = JsonObject::empty(out);
  EXPECT_EQ(out, "[{}");
  // The object must remember that its closing brace is already written, or this call would leave a
  // second one.
  end_json_object(object);
  EXPECT_EQ(out, "[{}");
}

TEST(JsonWriterObject, NestedObjectsAndListsThroughKey) {
  std::string out = new_answer_buffer();
  JsonObject answer(out);
  write_text_field(answer, "name", "W");
  // key() writes the name and the colon, plus a comma if a member came before. The caller must
  // then append exactly one value before the next member.
  answer.key("damage");
  {
    // answer.out() gives the same string that answer writes to, so the inner object lands right
    // after its key. The inner object tracks its own commas and must be ended before answer goes
    // on.
    JsonObject damage(answer.out());
    write_f64_field(damage, "brute", 1.0);
    write_f64_field(damage, "burn", 0.0);
    end_json_object(damage);
  }
  answer.key("rows");
  // A list written by hand gets no help from JsonObject: the brackets and the commas between rows
  // are up to the caller.
  out += '[';
  for (int i = 0; i < 2; ++i) {
    if (i > 0) out += ',';
    JsonObject row(out);
    write_i32_field(row, "id", i);
    end_json_object(row);
  }
  out += ']';
  answer.key("gases");
  out += "[[";
  write_string(out, "Oxygen");
  out += ',';
  write_f64(out, kNaN);
  out += "]]";
  // The comma before this member shows that answer still counts its earlier members, although
  // their values were appended to the string directly.
  write_u32_field(answer, "after", 9);
  end_json_object(answer);
  EXPECT_EQ(out,
            R"({"name":"W","damage":{"brute":1.0,"burn":0.0},"rows":[{"id":0},{"id":1}],)"
            R"("gases":[["Oxygen",null]],"after":9})");
}

TEST(JsonWriterObject, AnswerBufferStartsEmptyWithRoomFor128Bytes) {
  const std::string buffer = new_answer_buffer();
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(buffer.capacity(), 128u);
}

// ---- optional and float members ----

TEST(JsonWriterOptional, AbsentAndNonFiniteValuesAreNullButTheMemberIsKept) {
  std::string out;
  JsonObject object(out);
  write_opt_f64_field(object, "absent", std::nullopt);
  // An optional that holds NaN is not absent, yet it takes the same null, so a reader of the JSON
  // cannot tell the two apart.
  write_opt_f64_field(object, "nan", kNaN);
  write_opt_f64_field(object, "inf", -kInf);
  write_opt_f64_field(object, "present", 1e16);
  write_f64_field(object, "plain_nan", kNaN);
  write_f64_field(object, "plain", 0.00001);
  write_opt_text_field(object, "difficulty", std::nullopt);
  write_opt_text_field(object, "world_setting", std::string("Mars \"2\""));
  // Path fields return a result because they can fail. An absent path is a success that writes
  // null.
  ASSERT_TRUE(write_opt_path_field(object, "install_root", std::nullopt));
  ASSERT_TRUE(write_opt_path_field(object, "autosave_dir", std::filesystem::path("/s/auto")));
  end_json_object(object);
  EXPECT_EQ(out,
            R"({"absent":null,"nan":null,"inf":null,"present":1e+16,"plain_nan":null,)"
            R"("plain":0.00001,"difficulty":null,"world_setting":"Mars \"2\"",)"
            R"("install_root":null,"autosave_dir":"/s/auto"})");
}

TEST(JsonWriterOptional, MiningYieldUsesThe32BitForm) {
  std::string out;
  JsonObject object(out);
  write_mining_yield_field(object, "mining_yield", 2.0f);
  // The value must not be widened on the way: 0.1f as a double would be written as
  // 0.10000000149011612.
  write_mining_yield_field(object, "tenth", 0.1f);
  write_mining_yield_field(object, "nan", std::numeric_limits<float>::quiet_NaN());
  end_json_object(object);
  EXPECT_EQ(out, R"({"mining_yield":2.0,"tenth":0.1,"nan":null})");
}

TEST(JsonWriterPosition, ListOfThreeWithNullForEachNonFiniteCoordinate) {
  struct Row {
    const char* name;
    std::optional<std::array<double, 3>> position;
    const char* expected;
  };
  // An absent position is one null in place of the list, while a bad coordinate is a null inside
  // it. The list therefore keeps three entries, and its other coordinates keep their places.
  const Row rows[] = {
      {"absent", std::nullopt, R"({"position":null})"},
      {"finite", std::array<double, 3>{1.0, -0.0, 98765.4321}, R"({"position":[1.0,-0.0,98765.4321]})"},
      {"nan in the middle", std::array<double, 3>{1.0, kNaN, -3.5}, R"({"position":[1.0,null,-3.5]})"},
      {"infinities", std::array<double, 3>{kInf, 2.0, -kInf}, R"({"position":[null,2.0,null]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out;
    JsonObject object(out);
    write_position_field(object, "position", row.position);
    end_json_object(object);
    EXPECT_EQ(out, row.expected);
  }
}

// ---- paths ----

TEST(JsonWriterPath, ValidUtf8PathIsAnEscapedString) {
  std::string out;
  JsonObject object(out);
  ASSERT_TRUE(write_path_field(object, "save_path", std::filesystem::path("/saves/Caf\xC3\xA9 \"1\"/World.save")));
  end_json_object(object);
  EXPECT_EQ(out, "{\"save_path\":\"/saves/Caf\xC3\xA9 \\\"1\\\"/World.save\"}");

  // write_path appends just the quoted value, with no key or comma, so the open bracket before it
  // stays as it was.
  std::string list = "[";
  ASSERT_TRUE(write_path(list, std::filesystem::path("/a\\b")));
  EXPECT_EQ(list, R"(["/a\\b")");
}

TEST(JsonWriterPath, InvalidUtf8FailsAndWritesNothing) {
  struct Row {
    const char* name;
    const char* bytes;
  };
  // Each row breaks UTF-8 in its own way: 0xff occurs in no sequence, 0xC3 needs a second byte, C0
  // AF spells a slash in two bytes where one is required, and ED A0 80 encodes U+D800, half of a
  // surrogate pair.
  const Row rows[] = {
      {"stray byte", "/saves/W\xff.save"},
      {"truncated sequence", "/saves/W\xC3"},
      {"overlong slash", "/saves/\xC0\xAF"},
      {"encoded surrogate", "/saves/\xED\xA0\x80.save"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path path(row.bytes);

    std::string out;
    JsonObject object(out);
    // With one member in place, the next needs a comma. Comparing with the copy taken here shows
    // that a failed field leaves neither that comma nor its key behind.
    write_u32_field(object, "before", 1);
    const std::string before = out;

    const auto field = write_path_field(object, "save_path", path);
    ASSERT_FALSE(field);
    EXPECT_EQ(field.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(to_string(field.error()), "path contains invalid UTF-8 characters");
    EXPECT_EQ(out, before);

    // The same object serves all three attempts, which works because each failure must leave out
    // unchanged.
    const auto optional = write_opt_path_field(object, "install_root", path);
    ASSERT_FALSE(optional);
    EXPECT_EQ(optional.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(out, before);

    const auto element = write_path(out, path);
    ASSERT_FALSE(element);
    EXPECT_EQ(element.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(out, before);
  }
}

// --- Lists ---------------------------------------------------------------------

TEST(JsonWriterList, ElementsAreSeparatedByOneCommaEach) {
  const struct {
    const char* name;
    std::vector<int> items;
    std::string expected;
  } rows[] = {
      {"empty", {}, R"({"list":[]})"},
      {"one", {7}, R"({"list":[7]})"},
      {"three", {1, -2, 3}, R"({"list":[1,-2,3]})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string out;
    JsonObject object(out);
    // An element writer that cannot fail returns nothing, and write_array_field accepts it as it
    // is.
    write_array_field(object, "list", row.items, [](std::string& o, int item) { write_i64(o, item); });
    end_json_object(object);
    EXPECT_EQ(out, row.expected);
  }
}

TEST(JsonWriterList, FallibleElementStopsTheListAndReportsWhy) {
  const std::vector<std::filesystem::path> paths = {"/a", "/b\xff", "/c"};
  std::vector<std::string> seen;
  std::string out;
  // The callback returns the result of write_path, and write_array passes the first error on to
  // its caller. The local name written hides the helper function of that name in this test.
  const auto written = write_array(out, paths, [&](std::string& o, const std::filesystem::path& path) {
    seen.push_back(path.native());
    return write_path(o, path);
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b\xff"}));  // nothing after the failure

  // Nothing is said here about what a failed list leaves in the string, so it is cleared before
  // the next one.
  out.clear();
  ASSERT_TRUE(write_array(out, std::vector<std::filesystem::path>{"/a", "/c"}, write_path));
  EXPECT_EQ(out, R"(["/a","/c"])");
}

}  // namespace
}  // namespace stationeers::json
