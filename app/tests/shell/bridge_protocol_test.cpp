/*
 * Checks the forms in which the page and the program talk: request paths coming in, HTTP replies
 * going out, and scripts that carry channel messages into the page. A request path is sorted by
 * route_request into an invoke call, a part of a held answer, an asset or a refusal, and
 * encode_reply gives replies and refusals their status and content type. ColumnsHold and
 * ChannelSender keep state between calls, so the order of calls in their tests matters: an answer
 * must be held before its parts can be asked for, and a channel takes no messages after its close.
 */
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/channel.hpp"

namespace quillmoor::shell {
namespace {

// The expected literal includes its outer quotes. Both texts are std::string because one row holds
// a NUL byte, where a C string would end.
struct LiteralCase {
  std::string name;
  std::string text;
  std::string literal;
};

class JsStringLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(JsStringLiteral, EscapesWhatAScriptOrPageWouldMisread) {
  const std::string literal = js_string_literal(GetParam().text);
  EXPECT_EQ(literal, GetParam().literal);
  // Nothing that ends a script element or a line in older grammars stays raw.
  EXPECT_EQ(literal.find("</"), std::string::npos);
  // These are the UTF-8 bytes of U+2028 and U+2029, which JSON allows raw inside a string but
  // older JavaScript takes as line ends.
  EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
  // The literal is also JSON, and reads back as the text it came from.
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), GetParam().text);
}

// Two spellings here are needed. The separator rows split the string before "b" because b is a hex
// digit and would otherwise be read as part of the \xA8 or \xA9 escape. The rows with control
// bytes and NUL pass a length of 3, without which the NUL row would be cut to "a". In the script
// row only "<" is escaped, which is enough to break up "</".
INSTANTIATE_TEST_SUITE_P(
    Texts, JsStringLiteral,
    ::testing::ValuesIn(std::vector<LiteralCase>{
        {"Plain", "progress", "\"progress\""},
        {"Empty", "", "\"\""},
        {"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
        {"Backslashes", "C:\\saves\\World.save", "\"C:\\\\saves\\\\World.save\""},
        {"LineBreaks", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
        {"LineSeparator", "a\xE2\x80\xA8" "b", "\"a\\u2028b\""},
        {"ParagraphSeparator", "a\xE2\x80\xA9" "b", "\"a\\u2029b\""},
        {"ScriptEndTag", "</script><script>alert(1)</script>",
         "\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\""},
        {"ControlCharacters", std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\\u007f\""},
        {"Nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"OtherUnicodeStays", "\xC3\xA9\xE2\x80\x94\xF0\x9F\x8C\x8B", "\"\xC3\xA9\xE2\x80\x94\xF0\x9F\x8C\x8B\""},
        {"JsonAnswerInside", R"({"event":"Progress","data":{"chunkLength":42}})",
         R"("{\"event\":\"Progress\",\"data\":{\"chunkLength\":42}}")"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(EncodeReply, AnswersAndFailuresKeepTheirBytes) {
  const std::string tricky = "quote \" backslash \\ separator \xE2\x80\xA8 end </script>";
  // A good answer is already JSON and goes out as it is, so the text is dumped here first. The
  // failure below is plain text and must arrive without quotes or escapes.
  HttpReply answer = encode_reply(Reply{true, nlohmann::json(tricky).dump()});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/json");
  EXPECT_EQ(nlohmann::json::parse(answer.body).get<std::string>(), tricky);

  HttpReply failure = encode_reply(Reply{false, tricky});
  EXPECT_EQ(failure.status, 400);
  EXPECT_EQ(failure.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(failure.body, tricky);

  // A command without a result answers with the JSON word null, which must stay a body of four
  // characters and not become an empty one.
  HttpReply null_answer = encode_reply(Reply{true, "null"});
  EXPECT_EQ(null_answer.status, 200);
  EXPECT_EQ(null_answer.body, "null");
}

TEST(BridgeReply, CommandThatNobodyAnswersIsNotFound) {
  const Reply answered = command_reply(Reply{true, "null"}, "cmd_discover_saves");
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(answered.body, "null");
  // No answer at all, as opposed to a failed one, is what becomes "not found". The name is
  // repeated as the caller wrote it, and the status is 400 like that of other failed commands, not
  // 404.
  const Reply unknown = command_reply(std::nullopt, "cmd_Discover_saves");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.body, "Command cmd_Discover_saves not found");
  EXPECT_EQ(encode_reply(unknown).status, 400);
}

TEST(InvokePath, NamesTheOperation) {
  struct Row {
    const char* name;
    std::string_view path;
    std::optional<std::string> expected;
  };
  // The name is percent-decoded, so %5F comes back as "_". It must be one non-empty path segment,
  // and the prefix counts only with its closing slash.
  const Row rows[] = {
      {"command", "/__invoke/cmd_discover_saves", "cmd_discover_saves"},
      {"shell operation", "/__invoke/app.version", "app.version"},
      {"escaped", "/__invoke/cmd%5Fload%5Fworld", "cmd_load_world"},
      {"nothing named", "/__invoke/", std::nullopt},
      {"nested path", "/__invoke/a/b", std::nullopt},
      {"asset path", "/assets/index-AbCd1234.js", std::nullopt},
      {"prefix only", "/__invokecmd_x", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(invoke_name_from_path(row.path), row.expected);
  }
}

TEST(ColumnsPartPath, NamesTheAnswerAndWhereThePartStarts) {
  // An empty command marks a path that must not parse, in which case id and from keep their zeros
  // and are not compared.
  struct Row {
    const char* name;
    std::string_view path;
    std::optional<std::string> command;
    std::uint64_t id = 0;
    std::uint64_t from = 0;
  };
  // Numbers must be plain decimal in their only spelling: "0" is fine, while "03", "-1" and "1e6"
  // are not. The 20-digit row is above 18446744073709551615, the largest 64-bit value, and must be
  // refused instead of wrapping round to a small one.
  const Row rows[] = {
      {"part", "/__columns/cmd_get_simulated_veins/3/1048576", "cmd_get_simulated_veins", 3, 1048576},
      {"escaped name", "/__columns/cmd%5Fget_simulated_veins/1/0", "cmd_get_simulated_veins", 1, 0},
      {"the call itself", "/__columns/cmd_get_simulated_veins", std::nullopt},
      {"no start", "/__columns/cmd_get_simulated_veins/3", std::nullopt},
      {"no name", "/__columns//3/0", std::nullopt},
      {"signed", "/__columns/cmd_x/3/-1", std::nullopt},
      {"leading zero", "/__columns/cmd_x/03/0", std::nullopt},
      {"not a number", "/__columns/cmd_x/3/1e6", std::nullopt},
      {"too big", "/__columns/cmd_x/3/99999999999999999999", std::nullopt},
      {"deeper", "/__columns/a/b/3/0", std::nullopt},
      {"invoke path", "/__invoke/cmd_x/3/0", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto part = columns_part_from_path(row.path);
    // Once this holds, the continue below covers both sides, so the lines after it can read the
    // part and the row's command.
    ASSERT_EQ(part.has_value(), row.command.has_value());
    if (!part) continue;
    EXPECT_EQ(part->name, *row.command);
    EXPECT_EQ(part->id, row.id);
    EXPECT_EQ(part->from, row.from);
  }
}

// What a route is, written so a failing row shows it.
std::string describe(const Route& route) {
  if (const auto* call = std::get_if<InvokeRoute>(&route)) return (call->columns ? "columns " : "invoke ") + call->name;
  if (const auto* part = std::get_if<ColumnsPart>(&route)) {
    return "part " + part->name + " " + std::to_string(part->id) + " " + std::to_string(part->from);
  }
  if (const auto* asset = std::get_if<AssetRoute>(&route)) return "asset " + asset->path;
  // std::get throws if the route is of yet another kind, so a kind added to Route fails here until
  // it gets its own text.
  const auto& refused = std::get<RefusedRoute>(route);
  return "refused " + std::to_string(refused.status) + " " + refused.text;
}

TEST(RouteRequest, SendsEachRequestWhereBothServersSendIt) {
  struct Row {
    const char* name;
    std::string_view method;
    std::string_view path;
    std::string route;
  };
  // The refusals follow a pattern. A wrong method gives 405, a command path of the wrong shape
  // gives 404, and a well-formed columns path whose command has no columns form gives 400 with the
  // not-found text, even if the command exists for invoke. Method names are compared with case, so
  // "post" is refused. A path that only resembles the prefix is treated as an asset.
  const Row rows[] = {
      {"command", "POST", "/__invoke/cmd_load_world", "invoke cmd_load_world"},
      {"shell operation", "POST", "/__invoke/app.version", "invoke app.version"},
      {"escaped name", "POST", "/__invoke/cmd%5Fload%5Fworld", "invoke cmd_load_world"},
      {"columns", "POST", "/__columns/cmd_get_simulated_veins", "columns cmd_get_simulated_veins"},
      {"columns escaped", "POST", "/__columns/cmd%5Fget_simulated_veins", "columns cmd_get_simulated_veins"},
      {"columns of a JSON command", "POST", "/__columns/cmd_load_world", "refused 400 Command cmd_load_world not found"},
      {"columns of a shell operation", "POST", "/__columns/app.version", "refused 400 Command app.version not found"},
      {"columns of nothing known", "POST", "/__columns/cmd_nope", "refused 400 Command cmd_nope not found"},
      {"part", "POST", "/__columns/cmd_get_simulated_veins/3/1048576", "part cmd_get_simulated_veins 3 1048576"},
      {"part of a JSON command", "POST", "/__columns/cmd_load_world/3/0", "refused 400 Command cmd_load_world not found"},
      {"part with a bad start", "POST", "/__columns/cmd_get_simulated_veins/3/-1", "refused 404 no such command path"},
      {"invoke naming nothing", "POST", "/__invoke/", "refused 404 no such command path"},
      {"invoke nested", "POST", "/__invoke/a/b", "refused 404 no such command path"},
      {"invoke with a part's shape", "POST", "/__invoke/cmd_get_simulated_veins/3/0", "refused 404 no such command path"},
      {"invoke read", "GET", "/__invoke/cmd_load_world", "refused 405 invoke calls are POST requests"},
      {"columns read", "GET", "/__columns/cmd_get_simulated_veins", "refused 405 invoke calls are POST requests"},
      {"method is exact", "post", "/__invoke/cmd_load_world", "refused 405 invoke calls are POST requests"},
      {"page", "GET", "/", "asset /"},
      {"page file", "GET", "/assets/index-AbCd1234.js", "asset /assets/index-AbCd1234.js"},
      {"head of a file", "HEAD", "/index.html", "asset /index.html"},
      {"prefix without its slash", "GET", "/__invokecmd_x", "asset /__invokecmd_x"},
      {"page posted", "POST", "/index.html", "refused 405 pages are GET requests"},
      {"page put", "PUT", "/", "refused 405 pages are GET requests"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(describe(route_request(row.method, row.path)), row.route);
  }
  // A refused route keeps its own status, unlike a failed Reply, which becomes 400.
  const HttpReply refused = encode_reply(RefusedRoute{405, "invoke calls are POST requests"});
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(refused.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(refused.body, "invoke calls are POST requests");
}

TEST(BridgeInitScript, CallsTheBuiltInScriptWithTheColumnCommands) {
  const std::string script = bridge_init_script();
  EXPECT_NE(script.find("window.__quillmoor"), std::string::npos);
  // Finds the last "([", where the call's argument begins. The text cut out further down drops the
  // "(" in front and the ");" behind: a tail of (["x"]); has 8 characters, and 8 - 0 - 3 = 5 of
  // them from position 1 are ["x"].
  const std::size_t call = script.rfind("([");
  ASSERT_NE(call, std::string::npos);
  ASSERT_TRUE(script.ends_with("]);"));
  // The argument is the table's list, in a form that is JSON too.
  const auto names = nlohmann::json::parse(script.substr(call + 1, script.size() - call - 3));
  std::vector<std::string> expected;
  for (const ColumnsForm& form : columns_forms()) expected.emplace_back(form.command);
  EXPECT_EQ(names.get<std::vector<std::string>>(), expected);
  // Pins the table itself, since the comparison above would also pass with two empty lists. A new
  // columns command has to be added here.
  EXPECT_EQ(expected, std::vector<std::string>{"cmd_get_simulated_veins"});
  // It can stand inside a page's script element.
  EXPECT_EQ(script.find("</"), std::string::npos);
}

TEST(ColumnsHold, GivesALongAnswerInPartsAndLetsItGoAfterTheLast) {
  const std::string name = "cmd_get_simulated_veins";
  // Long enough for three parts: two full ones and a last one of 12345 bytes.
  std::string answer(columns_part_bytes * 2 + 12345, '\0');
  // The bytes repeat only every 251 places, so a part that starts a few bytes off does not compare
  // equal.
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>(i * 7 % 251);
  ColumnsHold hold;

  // Short answers and failures go whole, as before.
  HttpReply short_reply = hold.reply(name, Reply{true, "QMVC"});
  EXPECT_EQ(short_reply.status, 200);
  EXPECT_EQ(short_reply.body, "QMVC");
  EXPECT_TRUE(short_reply.columns_held.empty());
  EXPECT_EQ(hold.reply(name, Reply{false, "No world loaded"}).status, 400);

  // The first long answer gets id 1 although two replies went before it: short answers and
  // failures use up no id. Its first part travels in this reply's body, and columns_held lists the
  // id, the total size and the starts of the parts still to fetch.
  HttpReply first = hold.reply(name, Reply{true, answer});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "application/octet-stream");
  // Uncut, the answer comes in parts of a fixed length, each named by where it starts.
  EXPECT_EQ(first.columns_held, "1 " + std::to_string(answer.size()) + " " + std::to_string(columns_part_bytes) + " " +
                                    std::to_string(2 * columns_part_bytes));
  std::string read = first.body;
  EXPECT_EQ(read.size(), columns_part_bytes);

  // Parts of another answer, of another command, from where no part starts or given already are refused, and
  // change nothing.
  for (const ColumnsPart& wrong : {ColumnsPart{name, 2, read.size()}, ColumnsPart{"cmd_x", 1, read.size()},
                                   ColumnsPart{name, 1, 0}, ColumnsPart{name, 1, read.size() + 1},
                                   ColumnsPart{name, 1, 3 * columns_part_bytes}}) {
    // Start 0 is among the wrong ones because the first part was already given with the reply
    // itself.
    HttpReply refused = hold.part(wrong);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.content_type, "text/plain; charset=utf-8");
    // The command's own text, from its entry in the command table.
    EXPECT_EQ(refused.body, wrong.name == name ? "The simulated veins are no longer held; open the map again"
                                               : "Command cmd_x not found");
  }
  // Parts may be asked for in any order, each once.
  HttpReply third = hold.part(ColumnsPart{name, 1, 2 * columns_part_bytes});
  ASSERT_EQ(third.status, 200);
  EXPECT_EQ(third.body, answer.substr(2 * columns_part_bytes));
  EXPECT_EQ(hold.part(ColumnsPart{name, 1, 2 * columns_part_bytes}).status, 404);
  // The whole answer stays counted as held while a part is outstanding; giving out a part does not
  // shrink it.
  EXPECT_EQ(hold.held_bytes(), answer.size());
  HttpReply second = hold.part(ColumnsPart{name, 1, columns_part_bytes});
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.body.size(), columns_part_bytes);
  EXPECT_TRUE(second.columns_held.empty());
  // The third part was fetched before the second, so the pieces are joined here by position and
  // not by order of arrival.
  read += second.body + third.body;
  EXPECT_EQ(read, answer);
  // Given whole, it is let go.
  EXPECT_EQ(hold.held_bytes(), 0u);
  EXPECT_EQ(hold.part(ColumnsPart{name, 1, columns_part_bytes}).status, 404);

  // A later call replaces the answer held; one that fails lets it go too.
  EXPECT_TRUE(hold.reply(name, Reply{true, answer}).columns_held.starts_with("2 "));
  EXPECT_TRUE(hold.reply(name, Reply{true, answer}).columns_held.starts_with("3 "));
  // Ids keep counting up, so a late request for answer 2 cannot be served with bytes of answer 3.
  EXPECT_EQ(hold.part(ColumnsPart{name, 2, columns_part_bytes}).status, 404);
  EXPECT_EQ(hold.part(ColumnsPart{name, 3, columns_part_bytes}).status, 200);
  // Called for its effect on the hold. One part of answer 3 is still not given at this point, so
  // the 404 below comes from the failure letting go and not from a part asked for twice.
  hold.reply(name, Reply{false, "No world loaded"});
  EXPECT_EQ(hold.held_bytes(), 0u);
  EXPECT_EQ(hold.part(ColumnsPart{name, 3, 2 * columns_part_bytes}).status, 404);
}

TEST(ColumnsHold, CutsWhereTheCommandSaysWhenTheCutIsSound) {
  const std::string name = "cmd_get_simulated_veins";
  std::string answer(columns_part_bytes * 3, '\0');
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>(i * 13 % 251);
  const std::size_t a = 1000;
  // Makes the middle part twice the fixed length, which shows that a command's own cut is not held
  // to that length. The parts are then 1000 bytes, 2 * columns_part_bytes, and columns_part_bytes
  // - 1000.
  const std::size_t b = a + 2 * columns_part_bytes;
  struct Row {
    const char* name;
    std::vector<std::size_t> parts;
    std::vector<std::size_t> starts;  // where the parts after the first start, as served
  };
  const std::size_t fixed1 = columns_part_bytes;
  const std::size_t fixed2 = 2 * columns_part_bytes;
  // A cut is taken whole or not at all: in AtTheStart the 0 is the only bad place, yet a is
  // dropped with it and the fixed starts are used. A start equal to the answer's size is refused
  // because its part would be empty.
  const Row rows[] = {
      {"AsCut", {a, b}, {a, b}},
      {"NotAscending", {b, a}, {fixed1, fixed2}},
      {"AtTheStart", {0, a}, {fixed1, fixed2}},
      {"PastTheEnd", {a, answer.size()}, {fixed1, fixed2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new hold for each row, so the id in the expected text is 1 every time.
    ColumnsHold hold;
    HttpReply first = hold.reply(name, Reply{true, answer, row.parts});
    std::string held = std::to_string(1) + " " + std::to_string(answer.size());
    for (const std::size_t start : row.starts) held += " " + std::to_string(start);
    EXPECT_EQ(first.columns_held, held);
    EXPECT_EQ(first.body, answer.substr(0, row.starts.front()));
    // A place inside a part is no part's start.
    EXPECT_EQ(hold.part(ColumnsPart{name, 1, row.starts.front() + 1}).status, 404);
    std::string read = first.body;
    for (std::size_t k = 0; k < row.starts.size(); ++k) {
      HttpReply part = hold.part(ColumnsPart{name, 1, row.starts[k]});
      ASSERT_EQ(part.status, 200);
      // A part ends where the next one starts, and the last one ends with the answer.
      const std::size_t end = k + 1 < row.starts.size() ? row.starts[k + 1] : answer.size();
      EXPECT_EQ(part.body.size(), end - row.starts[k]);
      read += part.body;
    }
    EXPECT_EQ(read, answer);
    EXPECT_EQ(hold.held_bytes(), 0u);
  }
}

// The number must fill the rest of the text and fit 32 bits: 4294967295 is the largest that does,
// and one more gives nullopt rather than 0.
TEST(ChannelRef, ParsesOnlyTheExactForm) {
  EXPECT_EQ(parse_channel_ref("__channel__:0"), 0u);
  EXPECT_EQ(parse_channel_ref("__channel__:4294967295"), 4294967295u);
  EXPECT_EQ(parse_channel_ref("__channel__:4294967296"), std::nullopt);
  EXPECT_EQ(parse_channel_ref("__channel__:"), std::nullopt);
  EXPECT_EQ(parse_channel_ref("__channel__:12x"), std::nullopt);
  EXPECT_EQ(parse_channel_ref("__channel__:-1"), std::nullopt);
  EXPECT_EQ(parse_channel_ref("channel:1"), std::nullopt);
}

TEST(Navigation, OnlyTheProgramsOwnPages) {
  struct Row {
    const char* name;
    std::string_view uri;
    bool allowed;
  };
  // The slash after the host is what decides. "localhost.evil", "localhost@evil" and the bare
  // origin all begin with our origin but have something else, or nothing, where the slash must be.
  const Row rows[] = {
      {"start page", "quillmoor://localhost/index.html", true},
      {"any own path", "quillmoor://localhost/assets/x.js?y#z", true},
      {"own origin without a path", "quillmoor://localhost", false},
      {"other host of our scheme", "quillmoor://evil/index.html", false},
      {"host with our name as prefix", "quillmoor://localhost.evil/index.html", false},
      {"credentials trick", "quillmoor://localhost@evil/index.html", false},
      {"web", "https://example.com/", false},
      {"local file", "file:///etc/passwd", false},
      {"blank", "about:blank", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_own_page_uri(row.uri), row.allowed);
  }
  EXPECT_EQ(start_page_uri("index.html"), "quillmoor://localhost/index.html");
}

TEST(ChannelScripts, CarryTheJsonAsALiteral) {
  // The arguments are the channel, the message's number and the JSON as a quoted string. The
  // script does nothing if the page has no __quillmoor object, and void 0 keeps it from yielding a
  // value.
  EXPECT_EQ(channel_message_script(3, 0, R"({"event":"Started"})"),
            R"(window.__quillmoor&&window.__quillmoor.message(3,0,"{\"event\":\"Started\"}");void 0)");
  EXPECT_EQ(channel_end_script(3, 7), "window.__quillmoor&&window.__quillmoor.end(3,7);void 0");
}

TEST(ChannelSender, NumbersMessagesAndEndsWithTheNextNumber) {
  // Declared before the channel because the callback writes into it, so it also outlives the
  // channel.
  std::vector<std::string> scripts;
  ChannelSender channel(5, [&](std::string s) { scripts.push_back(std::move(s)); });
  channel.send("1");
  channel.send("2");
  channel.close();
  channel.send("3");  // after the end mark: dropped
  channel.close();    // only one end mark
  // Messages take the numbers 0 and 1, and the end mark carries 2, the number the next message
  // would have had. This tells the receiver how many messages belong before the end.
  EXPECT_EQ(scripts, (std::vector<std::string>{channel_message_script(5, 0, "1"), channel_message_script(5, 1, "2"),
                                               channel_end_script(5, 2)}));
}

TEST(ChannelSender, EveryNumberOnceAcrossThreads) {
  std::mutex mutex;
  std::vector<std::string> scripts;
  ChannelSender channel(1, [&](std::string s) {
    // Guards the vector, as send is called from four threads and the callback may run on any of
    // them.
    std::lock_guard lock(mutex);
    scripts.push_back(std::move(s));
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) channel.send("null");
    });
  }
  for (auto& t : threads) t.join();
  // Closed only after the joins, since a message sent after the end mark would be dropped and the
  // count would fall short.
  channel.close();
  // All payloads are the same, so two scripts differ only by number and the set would merge any
  // number used twice. Four threads with 250 messages each must leave 1000 scripts, numbered 0 to
  // 999; the end mark is left out of the set.
  std::set<std::string> distinct(scripts.begin(), scripts.end() - 1);
  EXPECT_EQ(distinct.size(), 1000u);
  EXPECT_TRUE(distinct.count(channel_message_script(1, 0, "null")));
  EXPECT_TRUE(distinct.count(channel_message_script(1, 999, "null")));
  EXPECT_EQ(scripts.back(), channel_end_script(1, 1000));
}

}  // namespace
}  // namespace quillmoor::shell
