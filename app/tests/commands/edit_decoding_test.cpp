/*
 * Checks how a JSON list of edits is decoded into typed edits, and the exact error text when it is
 * refused. Two tables of bad input feed one parameterized test: the first holds lists of the wrong
 * shape, type or integer width, the second holds well-formed edits whose values or target fields
 * are refused. The remaining tests decode good lists, first at the edges of what is accepted, then
 * in the object form and the array form, and read the resulting variants back. The decoder is
 * called directly on parsed JSON, so no save or installation is needed.
 */
#include "commands/edit_decoding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmoor {
namespace {

using stationeers::Edit;

// One refused input. The name becomes part of the GoogleTest test name, so it must be unique
// within its table and hold only letters, digits and underscores. The json must be valid JSON,
// because it is parsed before the decoder sees it. The error is compared as a whole, so changing
// one character of a decoder message breaks its row.
struct RejectCase {
  std::string name;
  std::string json;
  std::string error;
};

// Holds no state. It exists so that both tables can be instantiated against the same test body.
class EditDecodingRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(EditDecodingRejects, WithTheDecoderText) {
  const RejectCase& row = GetParam();
  // Malformed JSON in a row would throw here and fail the test before the decoder runs.
  auto decoded = deserialize_edit_list(nlohmann::json::parse(row.json));
  // Stops the test on an unexpected success, since the next line reads an error that only a failed
  // result holds.
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), row.error);
}

// The wording separates a wrong type from a value out of range: 6.21355968e17 is a whole number
// but parses as floating point, so it is an invalid type, while 9223372036854775808 is an integer
// one above the i64 maximum, so it is an invalid value. In the array form the kind is not counted
// in the length: ["SetThingText","1","c"] is reported as length 2 of 3. The last row shows that
// one bad edit fails the whole list, even after a good one.
const RejectCase kRejects[] = {
    {"ListNotAnArray", R"({"kind":"SetWorldTime"})", "invalid type: map, expected a sequence"},
    {"EditNeitherObjectNorArray", R"([5])", "invalid type: integer `5`, expected internally tagged enum Edit"},
    {"NoKind", R"([{"value":"x"}])", "missing field `kind`"},
    {"EmptyArrayForm", R"([[]])", "missing field `kind`"},
    {"KindNotAString", R"([{"kind":3}])", "invalid type: integer `3`, expected variant identifier"},
    {"UnknownKind", R"([{"kind":"setThingText"}])",
     "unknown variant `setThingText`, expected one of `SetThingText`, `SetThingNestedText`, `SetAtmosphereText`, "
     "`SetWorldTime`, `RestoreOresInBox`"},
    {"RequiredMemberMissing", R"([{"kind":"SetThingText","reference_id":"1","value":"v"}])", "missing field `child`"},
    {"RequiredStringNull", R"([{"kind":"SetAtmosphereText","reference_id":null,"child":"c","value":"v"}])",
     "invalid type: unit value, expected a string"},
    {"StringMemberNumber", R"([{"kind":"SetThingNestedText","reference_id":"1","container":"c","leaf":7,"value":"v"}])",
     "invalid type: integer `7`, expected a string"},
    {"TicksWithExponent", R"([{"kind":"SetWorldTime","date_time_ticks":6.21355968e17}])",
     "invalid type: floating point `6.21355968e+17`, expected i64"},
    {"TicksAboveI64", R"([{"kind":"SetWorldTime","date_time_ticks":9223372036854775808}])",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"TinyFloatDaysHasAPoint", R"([{"kind":"SetWorldTime","days_past":1e-7}])",
     "invalid type: floating point `1.0e-7`, expected i32"},
    {"WholeFloatDays", R"([{"kind":"SetWorldTime","days_past":5.0}])", "invalid type: floating point `5.0`, expected i32"},
    {"DigitsAsString", R"([{"kind":"RestoreOresInBox","x_min":"1","x_max":1,"y_min":1,"y_max":1,"z_min":1,"z_max":1}])",
     "invalid type: string \"1\", expected i32"},
    {"BelowI32", R"([{"kind":"RestoreOresInBox","x_min":0,"x_max":1,"y_min":-2147483649,"y_max":1,"z_min":1,"z_max":1}])",
     "invalid value: integer `-2147483649`, expected i32"},
    {"AllowedOresNotAList", R"([{"kind":"RestoreOresInBox","x_min":0,"x_max":1,"y_min":0,"y_max":1,"z_min":1,"z_max":1,"allowed_ores":"Iron"}])",
     "invalid type: string \"Iron\", expected a sequence"},
    {"AllowedOreNotAString", R"([{"kind":"RestoreOresInBox","x_min":0,"x_max":1,"y_min":0,"y_max":1,"z_min":1,"z_max":1,"allowed_ores":[true]}])",
     "invalid type: boolean `true`, expected a string"},
    {"ArrayFormTooShort", R"([["SetThingText","1","c"]])",
     "invalid length 2, expected struct variant Edit::SetThingText with 3 elements"},
    {"ArrayFormTooLong", R"([["SetWorldTime",1,2,3]])", "invalid length 3, expected 2 elements in sequence"},
    {"FirstBadEditStops", R"([{"kind":"SetWorldTime"},{"kind":"Nope"}])",
     "unknown variant `Nope`, expected one of `SetThingText`, `SetThingNestedText`, `SetAtmosphereText`, "
     "`SetWorldTime`, `RestoreOresInBox`"},
};

// Names each test after its row instead of its index, so a failure points straight at the table
// entry.
INSTANTIATE_TEST_SUITE_P(Table, EditDecodingRejects, ::testing::ValuesIn(kRejects),
                         [](const auto& info) { return info.param.name; });

// Values the game cannot hold are refused before anything is read or written.
const RejectCase kRefusedValues[] = {
    {"TicksBeforeTheFirstDay", R"([{"kind":"SetWorldTime","date_time_ticks":-1}])",
     "invalid value: integer `-1`, expected world time ticks from 0 to 3155378975999999999"},
    {"TicksAfterTheLastDay", R"([{"kind":"SetWorldTime","date_time_ticks":3155378976000000000}])",
     "invalid value: integer `3155378976000000000`, expected world time ticks from 0 to 3155378975999999999"},
    {"TicksAtTheLowestI64", R"([{"kind":"SetWorldTime","date_time_ticks":-9223372036854775808,"days_past":1}])",
     "invalid value: integer `-9223372036854775808`, expected world time ticks from 0 to 3155378975999999999"},
    {"NegativeDaysPast", R"([{"kind":"SetWorldTime","days_past":-1}])",
     "invalid value: integer `-1`, expected days past of 0 or more"},
    {"HealthNotANumber", R"([{"kind":"SetThingText","reference_id":"1","child":"HealthCurrent","value":"abc"}])",
     "invalid value: string \"abc\", expected a finite number for HealthCurrent"},
    {"QuantityEmpty", R"([{"kind":"SetThingText","reference_id":"1","child":"Quantity","value":""}])",
     "invalid value: string \"\", expected a finite number for Quantity"},
    {"PowerWithSpaces", R"([{"kind":"SetThingText","reference_id":"1","child":"PowerStored","value":" 5"}])",
     "invalid value: string \" 5\", expected a finite number for PowerStored"},
    {"VitalWithADecimalComma", R"([{"kind":"SetThingText","reference_id":"1","child":"Nutrition","value":"1,5"}])",
     "invalid value: string \"1,5\", expected a finite number for Nutrition"},
    {"VitalNaN", R"([{"kind":"SetThingText","reference_id":"1","child":"Mood","value":"NaN"}])",
     "invalid value: string \"NaN\", expected a finite number for Mood"},
    {"PositionInfinite", R"([{"kind":"SetThingNestedText","reference_id":"1","container":"WorldPosition","leaf":"y","value":"-Infinity"}])",
     "invalid value: string \"-Infinity\", expected a finite number for WorldPosition/y"},
    {"PositionBeyondTheDoubleRange", R"([{"kind":"SetThingNestedText","reference_id":"1","container":"WorldPosition","leaf":"x","value":"1e400"}])",
     "invalid value: string \"1e400\", expected a finite number for WorldPosition/x"},
    {"VolumeHexadecimal", R"([{"kind":"SetAtmosphereText","reference_id":"7","child":"Volume","value":"0x10"}])",
     "invalid value: string \"0x10\", expected a finite number for Volume"},
    {"EnergyPointAlone", R"([{"kind":"SetAtmosphereText","reference_id":"7","child":"Energy","value":"."}])",
     "invalid value: string \".\", expected a finite number for Energy"},
    {"GasAmountAWord", R"([{"kind":"SetAtmosphereText","reference_id":"7","child":"CarbonDioxide","value":"lots"}])",
     "invalid value: string \"lots\", expected a finite number for CarbonDioxide"},
    {"LiquidAmountAWord", R"([{"kind":"SetAtmosphereText","reference_id":"7","child":"LiquidNitrogen","value":"x"}])",
     "invalid value: string \"x\", expected a finite number for LiquidNitrogen"},
    {"ThingReferenceId", R"([{"kind":"SetThingText","reference_id":"1","child":"ReferenceId","value":"2"}])",
     "invalid value: string \"ReferenceId\", expected a child other than ReferenceId, which holds the record's id"},
    {"NestedReferenceIdLeaf", R"([["SetThingNestedText","1","Slot","ReferenceId","2"]])",
     "invalid value: string \"ReferenceId\", expected a leaf other than ReferenceId, which holds the record's id"},
    {"AtmosphereReferenceId", R"([{"kind":"SetAtmosphereText","reference_id":"7","child":"ReferenceId","value":"8"}])",
     "invalid value: string \"ReferenceId\", expected a child other than ReferenceId, which holds the record's id"},
    {"RefusedAfterGoodEdits", R"([{"kind":"SetWorldTime","days_past":0},{"kind":"SetWorldTime","days_past":-2147483648}])",
     "invalid value: integer `-2147483648`, expected days past of 0 or more"},
};

// The prefix must differ from the one used for the first table, as both instantiate the same
// suite. The rows above have the right JSON types and fail on the value: 3155378976000000000 fits
// an i64 but is one past the last accepted tick, and -2147483648 fits an i32 but is below zero
// days.
INSTANTIATE_TEST_SUITE_P(RefusedValues, EditDecodingRejects, ::testing::ValuesIn(kRefusedValues),
                         [](const auto& info) { return info.param.name; });

// The counterpart of the refused values. Ticks are accepted at both ends of their range, and
// numeric texts may have a sign, an exponent, leading zeros or no digits on one side of the point.
// The last row guards against refusing too much: "Referenceid" and "ParentReferenceId" pass
// because only the exact, case-sensitive name ReferenceId is refused, and a leaf x outside
// WorldPosition may hold "abc".
TEST(EditDecoding, AcceptsEveryValueTheGameCanHold) {
  const struct {
    const char* name;
    const char* json;
  } rows[] = {
      {"first and last tick", R"([{"kind":"SetWorldTime","date_time_ticks":0,"days_past":0},)"
                              R"({"kind":"SetWorldTime","date_time_ticks":3155378975999999999,"days_past":2147483647}])"},
      {"number forms", R"([["SetThingText","1","HealthCurrent","-1.5e3"],["SetThingText","1","Quantity","+5"],)"
                       R"(["SetThingText","1","FoodQuality",".5"],["SetThingText","1","Hygiene","5."],)"
                       R"(["SetThingText","1","Oxygenation","1E-7"],["SetAtmosphereText","7","Volume","007"]])"},
      {"fields that are texts", R"([["SetThingText","1","State","Alive"],["SetThingText","1","CustomName",""],)"
                                R"(["SetThingNestedText","1","Other","x","abc"],["SetThingText","1","ParentReferenceId","9"],)"
                                R"(["SetAtmosphereText","7","ThingReferenceId","x"],["SetThingText","1","Referenceid","x"]])"},
  };
  for (const auto& row : rows) {
    // The rows share one test, so the trace is what tells which of them failed.
    SCOPED_TRACE(row.name);
    auto decoded = deserialize_edit_list(nlohmann::json::parse(row.json));
    // The streamed error is evaluated only when the expectation fails, so it is not read from a
    // successful result. EXPECT lets the later rows still run.
    EXPECT_TRUE(decoded.has_value()) << decoded.error();
  }
}

// Members that do not belong to an edit's kind are skipped whatever their type, such as x_min
// holding a string in a SetThingText. A null optional member counts as absent, whereas a null
// required string is refused in the first table.
TEST(EditDecoding, ObjectFormKeepsBytesAndIgnoresOtherMembers) {
  auto decoded = deserialize_edit_list(nlohmann::json::parse(R"([
      {"kind":"SetThingText","reference_id":" 42 ","child":"CustomName","value":"","x_min":"ignored"},
      {"kind":"SetWorldTime","value":7},
      {"kind":"SetWorldTime","date_time_ticks":621355968000000000,"days_past":null},
      {"kind":"RestoreOresInBox","x_min":-5,"x_max":5,"y_min":-2147483648,"y_max":2147483647,"z_min":0,"z_max":0,
       "allowed_ores":null}])"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // Guards the indexing below, which reads entries 0 to 3.
  ASSERT_EQ(decoded->edits.size(), 4u);
  const auto& text = std::get<stationeers::SetThingText>(decoded->edits[0]);
  // The spaces around 42 must survive, as the decoder does not trim ids.
  EXPECT_EQ(text.reference_id, " 42 ");
  EXPECT_EQ(text.value, "");
  // This edit carried only a foreign member, so it decodes with both optionals empty instead of
  // failing.
  const auto& empty_time = std::get<stationeers::SetWorldTime>(decoded->edits[1]);
  EXPECT_FALSE(empty_time.date_time_ticks.has_value());
  EXPECT_FALSE(empty_time.days_past.has_value());
  const auto& time = std::get<stationeers::SetWorldTime>(decoded->edits[2]);
  // Comparing an optional with a plain value also fails when it is empty, so no separate presence
  // check is needed.
  EXPECT_EQ(time.date_time_ticks, 621355968000000000LL);
  EXPECT_FALSE(time.days_past.has_value());
  const auto& box = std::get<stationeers::RestoreOresInBox>(decoded->edits[3]);
  // Both i32 limits are accepted; one lower, -2147483649, is refused in the first table.
  EXPECT_EQ(box.y_min, INT32_MIN);
  EXPECT_EQ(box.y_max, INT32_MAX);
  // The ore lists are kept beside the edits, keyed by the edit's position in the list. The box is
  // edit 3 and its list was null, so it gets no entry.
  EXPECT_FALSE(decoded->allowed_ores.contains(3));
}

// In the array form the kind comes first and the members follow by position, so their order is
// part of the input format.
TEST(EditDecoding, ArrayFormTakesMembersInOrder) {
  auto decoded = deserialize_edit_list(nlohmann::json::parse(
      R"([["SetThingNestedText","7","WorldPosition","x","5"],["RestoreOresInBox",1,2,3,4,5,6,["Iron"]],["SetWorldTime",null,3]])"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const auto& nested = std::get<stationeers::SetThingNestedText>(decoded->edits[0]);
  EXPECT_EQ(nested.container, "WorldPosition");
  EXPECT_EQ(nested.leaf, "x");
  EXPECT_EQ(nested.value, "5");
  const auto& box = std::get<stationeers::RestoreOresInBox>(decoded->edits[1]);
  // The numbers 1 to 6 fill the box in order, so the sixth lands in z_max and the list after it
  // becomes the allowed ores.
  EXPECT_EQ(box.z_max, 6);
  // Key 1 is the box's place in the list. Checking it first keeps at() from throwing on a missing
  // key.
  ASSERT_TRUE(decoded->allowed_ores.contains(1));
  EXPECT_EQ(decoded->allowed_ores.at(1), std::vector<std::string>{"Iron"});
  // The null holds the place of the ticks, so 3 reaches the second member, days_past.
  EXPECT_EQ(std::get<stationeers::SetWorldTime>(decoded->edits[2]).days_past, 3);
}

}  // namespace
}  // namespace quillmoor
