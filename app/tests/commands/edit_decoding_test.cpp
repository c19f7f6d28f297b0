#include "commands/edit_decoding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmoor {
namespace {

using stationeers::Edit;

struct RejectCase {
  std::string name;
  std::string json;
  std::string error;
};

class EditDecodingRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(EditDecodingRejects, WithTheDecoderText) {
  const RejectCase& row = GetParam();
  auto decoded = deserialize_edit_list(nlohmann::json::parse(row.json));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), row.error);
}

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

INSTANTIATE_TEST_SUITE_P(Table, EditDecodingRejects, ::testing::ValuesIn(kRejects),
                         [](const auto& info) { return info.param.name; });

TEST(EditDecoding, ObjectFormKeepsBytesAndIgnoresOtherMembers) {
  auto decoded = deserialize_edit_list(nlohmann::json::parse(R"([
      {"kind":"SetThingText","reference_id":" 42 ","child":"CustomName","value":"","x_min":"ignored"},
      {"kind":"SetWorldTime","value":7},
      {"kind":"SetWorldTime","date_time_ticks":621355968000000000,"days_past":null},
      {"kind":"RestoreOresInBox","x_min":-5,"x_max":5,"y_min":-2147483648,"y_max":2147483647,"z_min":0,"z_max":0,
       "allowed_ores":null}])"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_EQ(decoded->edits.size(), 4u);
  const auto& text = std::get<stationeers::SetThingText>(decoded->edits[0]);
  EXPECT_EQ(text.reference_id, " 42 ");
  EXPECT_EQ(text.value, "");
  const auto& empty_time = std::get<stationeers::SetWorldTime>(decoded->edits[1]);
  EXPECT_FALSE(empty_time.date_time_ticks.has_value());
  EXPECT_FALSE(empty_time.days_past.has_value());
  const auto& time = std::get<stationeers::SetWorldTime>(decoded->edits[2]);
  EXPECT_EQ(time.date_time_ticks, 621355968000000000LL);
  EXPECT_FALSE(time.days_past.has_value());
  const auto& box = std::get<stationeers::RestoreOresInBox>(decoded->edits[3]);
  EXPECT_EQ(box.y_min, INT32_MIN);
  EXPECT_EQ(box.y_max, INT32_MAX);
  EXPECT_FALSE(decoded->allowed_ores.contains(3));
}

TEST(EditDecoding, ArrayFormTakesMembersInOrder) {
  auto decoded = deserialize_edit_list(nlohmann::json::parse(
      R"([["SetThingNestedText","7","WorldPosition","x","5"],["RestoreOresInBox",1,2,3,4,5,6,["Iron"]],["SetWorldTime",null,3]])"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  const auto& nested = std::get<stationeers::SetThingNestedText>(decoded->edits[0]);
  EXPECT_EQ(nested.container, "WorldPosition");
  EXPECT_EQ(nested.leaf, "x");
  EXPECT_EQ(nested.value, "5");
  const auto& box = std::get<stationeers::RestoreOresInBox>(decoded->edits[1]);
  EXPECT_EQ(box.z_max, 6);
  ASSERT_TRUE(decoded->allowed_ores.contains(1));
  EXPECT_EQ(decoded->allowed_ores.at(1), std::vector<std::string>{"Iron"});
  EXPECT_EQ(std::get<stationeers::SetWorldTime>(decoded->edits[2]).days_past, 3);
}

}  // namespace
}  // namespace quillmoor
