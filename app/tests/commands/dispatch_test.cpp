/*
 * Drives invoke_handler with command names and raw argument texts and checks what comes back. An
 * empty optional means that no such command exists; otherwise the reply says whether the command
 * succeeded and carries its body or error text. Each test starts from a fresh AppState with no
 * save loaded and an environment without variables, so the outcome of decoding does not depend on
 * an earlier command. The exact error texts are part of what is tested.
 */
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include "state/app_state.hpp"

namespace quillmoor {
namespace {

// Finds no variable whatever name is asked for, so the variables of the machine running the tests
// do not reach a command through it.
const stationeers::EnvironmentGetter kNoEnvironment = [](std::string_view) { return std::optional<std::string>(); };

// One call and the full error text it must give. The name becomes part of the test's name, so it
// must be unique and hold only characters GoogleTest accepts there, such as letters and digits.
struct DispatchCase {
  std::string name;
  std::string command;
  std::string args;
  bool raw_bytes = false;
  std::string expected_error;
};

// Arrays only: nested(2) is `[[]]`. The depth is exactly the argument, without any object around
// it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The same for objects, with a number at the centre: deep_objects(2) is `{"a":{"a":1}}`.
std::string deep_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

// The part of the message that all too-deep cases share; each case puts the key and command in
// front of it.
constexpr const char* kTooDeep =
    "the arguments could not be read: arrays and objects nest deeper than 64 levels";

class DispatchErrors : public ::testing::TestWithParam<DispatchCase> {};

// A bad argument must still produce a reply: an empty optional would say that the command is
// unknown. That is asserted first, because the checks after it dereference the reply.
TEST_P(DispatchErrors, RejectWithTheArgumentText) {
  const DispatchCase& row = GetParam();
  AppState state;
  auto reply = invoke_handler(state, row.command, CommandPayload{row.args, row.raw_bytes}, kNoEnvironment);
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->body, row.expected_error);
}

// Keys decode in a fixed order and the first bad one is reported: with xMin and zMax both missing,
// xMin is named. The i32 cases use 3000000000, above 2147483647, and -2147483649, one below the
// minimum; both limits themselves decode in the case that fails only at zMin. For depth, the
// object around `edits` counts as a level: nested(63) makes 64 and is read, nested(64) makes 65
// and is refused, while the bare nested(65) has no object around it. The last case also hides
// brackets behind escaped quotes, in a key and in a value.
const DispatchCase kDispatchCases[] = {
    {"MissingSavePath", "cmd_load_world", "{}", false,
     "invalid args `savePath` for command `cmd_load_world`: command cmd_load_world missing required key savePath"},
    {"SavePathNumber", "cmd_load_world", R"({"savePath":5})", false,
     "invalid args `savePath` for command `cmd_load_world`: invalid type: integer `5`, expected a string"},
    {"SavePathNull", "cmd_read_world_meta", R"({"savePath":null})", false,
     "invalid args `savePath` for command `cmd_read_world_meta`: invalid type: unit value, expected a string"},
    {"PayloadNotAnObject", "cmd_read_world_meta", "[1,2]", false,
     "invalid args `savePath` for command `cmd_read_world_meta`: command cmd_read_world_meta missing required key "
     "savePath"},
    {"BytesPayload", "cmd_load_world", "\x01\x02", true,
     "invalid args `savePath` for command `cmd_load_world`: command cmd_load_world expected a value for key savePath "
     "but the IPC call used a bytes payload"},
    {"OptionalTextMistyped", "cmd_load_recipes", R"({"installRoot":true})", false,
     "invalid args `installRoot` for command `cmd_load_recipes`: invalid type: boolean `true`, expected a string"},
    {"FloatIsNotAnInteger", "cmd_validate_restore", R"({"xMin":1.5,"xMax":1,"zMin":1,"zMax":1})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: invalid type: floating point `1.5`, expected i32"},
    {"WholeFloatIsNotAnInteger", "cmd_validate_restore", R"({"xMin":5.0,"xMax":1,"zMin":1,"zMax":1})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: invalid type: floating point `5.0`, expected i32"},
    // Whatever the digits, a float is shown with a decimal point, as 5 is shown 5.0.
    {"FloatInExponentRangeHasAPoint", "cmd_validate_restore", R"({"xMin":1e20,"xMax":1,"zMin":1,"zMax":1})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: invalid type: floating point `1.0e+20`, expected i32"},
    {"AboveI32", "cmd_validate_restore", R"({"xMin":3000000000,"xMax":1,"zMin":1,"zMax":1})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: invalid value: integer `3000000000`, expected i32"},
    {"BelowI32", "cmd_validate_restore", R"({"xMin":-2147483649,"xMax":1,"zMin":1,"zMax":1})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: invalid value: integer `-2147483649`, expected i32"},
    {"FirstMissingKeyIsNamed", "cmd_validate_restore", R"({"xMax":1,"zMin":1})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: command cmd_validate_restore missing required key xMin"},
    {"LaterKeyReportedAfterEarlierOnesDecode", "cmd_validate_restore",
     R"({"xMin":-2147483648,"xMax":2147483647,"zMin":"0","zMax":1})", false,
     "invalid args `zMin` for command `cmd_validate_restore`: invalid type: string \"0\", expected i32"},
    {"EditsMissing", "cmd_apply_edits", R"({"other":[]})", false,
     "invalid args `edits` for command `cmd_apply_edits`: command cmd_apply_edits missing required key edits"},
    // Arguments whose arrays and objects nest deeper than the limit are
    // refused as unreadable before they are parsed, whichever member holds
    // them; as deep as the limit they are read as usual. Brackets inside texts
    // do not count.
    {"TwoHundredThousandArrays", "cmd_apply_edits", R"({"edits":)" + nested(200000) + "}", false,
     std::string("invalid args `edits` for command `cmd_apply_edits`: ") + kTooDeep},
    {"DeepObjectsInAnIgnoredMember", "cmd_load_world", R"({"savePath":"x","other":)" + deep_objects(100000) + "}",
     false, std::string("invalid args `savePath` for command `cmd_load_world`: ") + kTooDeep},
    {"DeepOptionalText", "cmd_load_recipes", nested(65), false,
     std::string("invalid args `installRoot` for command `cmd_load_recipes`: ") + kTooDeep},
    {"OneLevelTooDeep", "cmd_apply_edits", R"({"edits":)" + nested(64) + "}", false,
     std::string("invalid args `edits` for command `cmd_apply_edits`: ") + kTooDeep},
    {"AsDeepAsTheLimit", "cmd_apply_edits", R"({"edits":)" + nested(63) + "}", false,
     "invalid args `edits` for command `cmd_apply_edits`: invalid type: sequence, expected variant identifier"},
    {"BracketsInTextsDoNotCount", "cmd_validate_restore",
     R"({"x\"[[":")" + std::string(100, '[') + R"(\"","xMin":"0"})", false,
     "invalid args `xMin` for command `cmd_validate_restore`: invalid type: string \"0\", expected i32"},
};

// Uses the row's name in place of a running index, so a failing case shows up as, for example,
// `RejectWithTheArgumentText/AboveI32`.
INSTANTIATE_TEST_SUITE_P(Arguments, DispatchErrors, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return info.param.name; });

// Arguments that are not JSON are an argument error of the first key asked
// for, saying so, never taken for a missing key.
TEST(Dispatch, ArgumentsThatAreNotJsonCannotBeRead) {
  // The start and the cause are matched separately, which leaves the JSON library's words between
  // them, such as the position of the error, free to vary.
  const struct {
    const char* name;
    const char* command;
    std::string args;
    const char* prefix;
    const char* cause;
  } rows[] = {
      {"LoneSurrogate", "cmd_apply_edits",
       R"({"edits":[{"kind":"SetThingText","reference_id":"1","child":"c","value":"\ud800"}]})",
       "invalid args `edits` for command `cmd_apply_edits`: the arguments could not be read: ",
       "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {"CutShort", "cmd_load_world", R"({"savePath":"/x)",
       "invalid args `savePath` for command `cmd_load_world`: the arguments could not be read: ", "parse error"},
      {"OptionalKeyToo", "cmd_load_recipes", "{,}",
       "invalid args `installRoot` for command `cmd_load_recipes`: the arguments could not be read: ", "parse error"},
      // Found by fuzzing: the JSON reader throws another kind of exception
      // for a number out of the double's range.
      {"NumberBeyondTheDoubles", "cmd_validate_restore", R"({"xMin":444444444444444444444444e444444444444444444444})",
       "invalid args `xMin` for command `cmd_validate_restore`: the arguments could not be read: ",
       "number overflow parsing '444444444444444444444444e444444444444444444444'"},
      {"NegativeNumberBeyondTheDoubles", "cmd_apply_edits", R"({"edits":[-1e400]})",
       "invalid args `edits` for command `cmd_apply_edits`: the arguments could not be read: ",
       "number overflow parsing '-1e400'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppState state;
    auto reply = invoke_handler(state, row.command, CommandPayload{row.args}, kNoEnvironment);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_TRUE(reply->body.starts_with(row.prefix)) << reply->body;
    EXPECT_NE(reply->body.find(row.cause), std::string::npos) << reply->body;
    // The JSON library begins its messages with an identifier in brackets that contains this text;
    // it must not reach the reply.
    EXPECT_EQ(reply->body.find("json.exception"), std::string::npos) << reply->body;
  }
}

// A command that decodes no argument never reads them, however deep they nest.
TEST(Dispatch, ArgumentsOfACommandWithoutAnyAreNeverRead) {
  // The same 200000 arrays are refused as too deep by a command that decodes a key, so a
  // successful reply here shows that the depth check did not run either.
  AppState state;
  auto reply = invoke_handler(state, "cmd_discover_saves", CommandPayload{nested(200000)}, kNoEnvironment);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok) << reply->body;
}

// Wrong case, a trailing space, a mere prefix and an empty name all give no reply at all, which is
// different from a reply that carries an error.
TEST(Dispatch, NamesMatchExactly) {
  AppState state;
  for (const char* name : {"CMD_DISCOVER_SAVES", "cmd_discover_saves ", "cmd_discover", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(invoke_handler(state, name, CommandPayload{"{}"}, kNoEnvironment).has_value());
  }
}

// Only a command whose entry has a columns form answers a columns call; any
// other names nothing there, so the shell answers it as an unknown command.
TEST(Dispatch, ColumnsCallsReachOnlyTheColumnsForm) {
  // The third member of the payload marks a columns call; the second, false here, is the raw bytes
  // flag. A command that exists without a columns form and a name that does not exist must look
  // alike.
  AppState state;
  for (const char* name : {"cmd_discover_saves", "cmd_load_world", "cmd_nope"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(columns_form(name).has_value());
    EXPECT_FALSE(invoke_handler(state, name, CommandPayload{"{}", false, true}, kNoEnvironment).has_value());
  }
  ASSERT_TRUE(columns_form("cmd_get_simulated_veins").has_value());
  EXPECT_EQ(columns_form("cmd_get_simulated_veins")->command, "cmd_get_simulated_veins");
  const auto reply = invoke_handler(state, "cmd_get_simulated_veins", CommandPayload{"{}", false, true}, kNoEnvironment);
  ASSERT_TRUE(reply.has_value());
  // A reply exists, so the columns form was reached; with no save loaded it reports a failure.
  EXPECT_FALSE(reply->ok);
}

// With no variables to search by, both lists come back empty, so the whole body can be compared.
TEST(Dispatch, ExtraMembersAreIgnored) {
  AppState state;
  auto reply = invoke_handler(state, "cmd_discover_saves", CommandPayload{R"({"unused":1})"}, kNoEnvironment);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->body, R"({"installs":[],"saves":[]})");
}

// An empty payload counts as having no arguments, unlike the malformed `{,}` above, which is an
// error even for this optional key. Only the argument error is ruled out here: the command itself
// may succeed or fail.
TEST(Dispatch, OptionalTextAbsentNullOrNoObjectDecodeAlike) {
  AppState state;
  for (const char* args : {"{}", R"({"installRoot":null})", "null", ""}) {
    SCOPED_TRACE(args);
    auto reply = invoke_handler(state, "cmd_load_recipes", CommandPayload{args}, kNoEnvironment);
    ASSERT_TRUE(reply.has_value());
    // Decoding succeeded: the reply is the command's own answer, not an argument error.
    EXPECT_EQ(reply->body.find("invalid args"), std::string::npos) << reply->body;
  }
}

}  // namespace
}  // namespace quillmoor
