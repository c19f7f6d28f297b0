/*
 * Calls shell operations by name with JSON arguments and checks their replies, with a fake
 * platform in place of dialogs, restarts and page scripts. The first fixture covers operations
 * that reply before the call returns. The second adds the update service, which replies from its
 * own thread and fetches from a test server. Resources and platform outlive the single calls of a
 * test, so a rid from one call can be used in the next. The order for an update is offer, check,
 * then download and install with the rid that the check gave.
 */
#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/app_context.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/support/update_network.hpp"
#include "support/temp_dir.hpp"

namespace quillmoor::shell {
namespace {

// Does everything within the call and records it. Because done runs before open_file_dialog
// returns, the fixture can count the replies right after an operation was called.
class FakePlatform : public ShellPlatform {
 public:
  void open_file_dialog(const FileDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    shown = options;
    done(chosen);
  }
  // Gives back an error text, so the tests see how the operation reports a restart that did not
  // happen.
  std::string restart() override {
    ++restarts;
    return "restart failed: No such file or directory";
  }
  // Keeps the posting order, which the update tests compare with the numbers in the channel
  // messages.
  void post_script(std::string script) override { scripts.push_back(std::move(script)); }

  std::vector<std::string> chosen;
  // Empty until a dialog is asked for, which lets a test show that none was opened.
  std::optional<FileDialogOptions> shown;
  std::vector<std::string> scripts;
  int restarts = 0;
};

// Each call builds a new ShellOperations over the same members, so what lasts from one call to the
// next within a test is held in resources and platform.
class ShellOperationsTest : public ::testing::Test {
 protected:
  // Calls `name` and returns the one reply, or nullopt when the shell has no such operation.
  std::optional<Reply> call(std::string_view name, std::string body, RegisteredServices services = {true, true}) {
    // The default registers the first two services and leaves the third flag unset, so the update
    // operations are unknown through this helper.
    ShellOperations operations(context, resources, platform, services);
    std::optional<Reply> reply;
    int replies = 0;
    // The callback writes to locals by reference, which works because these operations reply
    // before call returns.
    bool known = operations.call(name, CommandPayload{std::move(body), false}, [&](Reply r) {
      ++replies;
      reply = std::move(r);
    });
    if (!known) {
      // An unknown name is reported by the return value alone. A reply on top of it would answer
      // the same call twice.
      EXPECT_EQ(replies, 0);
      return std::nullopt;
    }
    EXPECT_EQ(replies, 1);
    return reply;
  }

  AppContext context = build_app_context(AssetTable{});
  ResourceTable resources;
  FakePlatform platform;
};

TEST_F(ShellOperationsTest, VersionIsThePackageVersion) {
  auto reply = call("app.version", "{}");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  // The body of a successful reply is JSON text, hence the inner quotes. The body of a failed one
  // is the plain message.
  EXPECT_EQ(reply->body, "\"0.1.2\"");
}

TEST_F(ShellOperationsTest, ResourceCloseReleasesByIdOnce) {
  auto object = std::make_shared<int>(7);
  std::uint32_t rid = resources.add(object);
  std::weak_ptr<int> watch = object;
  // Leaves the table as the one owner, so the expired weak pointer below proves that closing
  // destroyed the object.
  object.reset();

  auto reply = call("resources.close", "{\"rid\":" + std::to_string(rid) + "}");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->body, "null");
  EXPECT_TRUE(watch.expired());

  // The id is no longer valid after the first close, so a repeated close is an error and not a
  // silent success.
  auto again = call("resources.close", "{\"rid\":" + std::to_string(rid) + "}");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->ok);
  EXPECT_EQ(again->body, "resource id " + std::to_string(rid) + " is invalid");
}

// A rid has to fit 32 unsigned bits. 4294967296 is one more than the largest such value and must
// be refused, where a plain conversion would wrap it to 0.
TEST_F(ShellOperationsTest, ResourceCloseArgumentErrors) {
  struct Row {
    const char* name;
    std::string body;
    std::string error;
  };
  const Row rows[] = {
      {"missing", "{}",
       "invalid args `rid` for command `resources.close`: command resources.close missing required key rid"},
      {"text", "{\"rid\":\"1\"}",
       "invalid args `rid` for command `resources.close`: invalid type: string \"1\", expected u32"},
      {"negative", "{\"rid\":-1}",
       "invalid args `rid` for command `resources.close`: invalid type: integer `-1`, expected u32"},
      {"too large", "{\"rid\":4294967296}",
       "invalid args `rid` for command `resources.close`: invalid type: integer `4294967296`, expected u32"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reply = call("resources.close", row.body);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->body, row.error);
  }
}

// The shape of the answer follows the "multiple" option: one path as a string, or an array of
// paths. An empty choice is null in both forms, not an empty array. The byte 0xFF cannot occur in
// UTF-8, so a path with it is answered with an error and is not altered.
TEST_F(ShellOperationsTest, FileOpenDialogAnswers) {
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> chosen;
    bool ok;
    std::string answer;
  };
  const Row rows[] = {
      {"cancelled", "{}", {}, true, "null"},
      {"one file", "{}", {"/home/u/World.save"}, true, "\"/home/u/World.save\""},
      {"several files", "{\"multiple\":true}", {"/a \"1\".save", "/b\\2.save"}, true,
       R"(["/a \"1\".save","/b\\2.save"])"},
      {"cancelled multiple", "{\"multiple\":true}", {}, true, "null"},
      {"path not UTF-8", "{}", {"/saves/\xFF.save"}, false, "path contains invalid UTF-8 characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Sets what the fake dialog will hand back, so it has to come before the call.
    platform.chosen = row.chosen;
    auto reply = call("dialog.open", row.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, row.ok);
    EXPECT_EQ(reply->body, row.answer);
  }
}

TEST_F(ShellOperationsTest, FileOpenDialogTakesItsOptions) {
  auto reply = call("dialog.open",
                    R"({"title":"Pick a save","directory":false,"multiple":true,"defaultPath":"/saves",
                        "filters":[{"name":"Saves","extensions":["save","bak"]}]})");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(platform.shown);
  EXPECT_EQ(platform.shown->title, "Pick a save");
  EXPECT_TRUE(platform.shown->multiple);
  EXPECT_FALSE(platform.shown->directory);
  EXPECT_EQ(platform.shown->default_path, "/saves");
  ASSERT_EQ(platform.shown->filters.size(), 1u);
  EXPECT_EQ(platform.shown->filters[0].name, "Saves");
  EXPECT_EQ(platform.shown->filters[0].extensions, (std::vector<std::string>{"save", "bak"}));

  // The fake still holds the options of the first call. Without this reset the last check could
  // not tell whether the second call opened a dialog.
  platform.shown.reset();
  auto wrong = call("dialog.open", R"({"title":5})");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->ok);
  EXPECT_EQ(wrong->body, "invalid args `title` for command `dialog.open`: invalid type: integer `5`, expected a string");
  EXPECT_FALSE(platform.shown);  // no dialog for bad options
}

TEST_F(ShellOperationsTest, RestartFailureIsTheCallsError) {
  auto reply = call("process.restart", "{}");
  ASSERT_TRUE(reply);
  // One attempt was made, so the error below comes from the platform and not from a refusal
  // beforehand.
  EXPECT_EQ(platform.restarts, 1);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->body, "restart failed: No such file or directory");
}

TEST_F(ShellOperationsTest, OperationsOfUnregisteredServicesAndUnbuiltOnesAreUnknown) {
  // The first flag stands for the dialog service and the second for the process service. Each line
  // switches off the one that its operation needs.
  EXPECT_FALSE(call("dialog.open", "{}", {false, true}));
  EXPECT_FALSE(call("process.restart", "{}", {true, false}));
  // An unknown operation must also have no effect, so the platform was not asked to restart.
  EXPECT_EQ(platform.restarts, 0);
  EXPECT_FALSE(call("updater.check", "{}"));
  EXPECT_FALSE(call("window.inner_size", "{}"));
}

// --- The self-update service ------------------------------------------------------

using stationeers::testing::folder_listing;
using stationeers::testing::read_file;

constexpr std::string_view old_program = "the old program";
constexpr std::string_view new_program = "the new program, signed";

// Adds an update channel served by the test network and a temporary folder that holds the program
// to replace. The network is shared by the suite, so its answers and hit counts carry over between
// tests. A test that checks for a release therefore sets its own answers first, and one that
// counts requests compares with a count taken before.
class UpdateServiceTest : public ShellOperationsTest {
 protected:
  static void SetUpTestSuite() { net = new testing::UpdateNetwork; }
  static void TearDownTestSuite() {
    delete net;
    net = nullptr;
  }

  void SetUp() override {
    target = dir.write_file("Quillmoor", old_program);
    updater = configured_updater_options(context, target);
    // Looks at the options as they come from the configuration, before the lines below overwrite
    // them.
    EXPECT_EQ(updater.endpoints, context.config.updater.endpoints);
    EXPECT_EQ(updater.current_version.text(), "0.1.2");
    // The test's own channel, key and authority in place of the configured ones.
    updater.endpoints = {net->good.url("/service/latest.json")};
    updater.pubkey = net->trusted.public_key();
    // Has to be the same text as the platform key in the manifest that offer writes, or no package
    // would be found for it.
    updater.platform = "test-os-arch";
    updater.ca_pem = net->authority.certificate_pem();
  }

  // Offers release `version` whose package is `served`, signed by `key` over
  // `signed_bytes` as release `signed_version`.
  void offer(std::string_view served, const testing::MinisignTestKey& key, std::string_view signed_bytes,
             std::string_view version = "0.2.0", std::string_view signed_version = "0.2.0") {
    testing::SignOptions release;
    // The version in this comment is the signed one, and the manifest's version is compared with
    // it. Passing different values for the two makes a release whose manifest claims another
    // version than was signed.
    release.trusted_comment = "version:" + std::string(signed_version) + " platform:test-os-arch";
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "Faster maps"},
        {"pub_date", "2025-03-01T12:00:00Z"},
        {"platforms",
         {{"test-os-arch", {{"url", net->good.url("/service/package")}, {"signature", key.sign(signed_bytes, release)}}}}},
    };
    net->good.answer("/service/latest.json", {200, {}, manifest.dump()});
    // The served bytes may differ from the signed ones, which is how a test offers a package that
    // was changed after signing.
    net->good.answer("/service/package", {200, {}, std::string(served)});
  }

  // Calls an operation that answers from the service's thread, and waits for it.
  Reply call_and_wait(std::string_view name, std::string body) {
    // The third flag registers the update service. A fresh object for each call also means that a
    // finished check or download has to survive in resources.
    ShellOperations operations(context, resources, platform, {true, true, true}, updater);
    std::promise<Reply> answer;
    std::future<Reply> reply = answer.get_future();
    bool known = operations.call(name, CommandPayload{std::move(body), false},
                                 [&answer](Reply r) { answer.set_value(std::move(r)); });
    // An unknown operation does not reply, so without this return the wait below would not end.
    if (!known) return Reply{false, "unknown operation"};
    return reply.get();
  }

  // The rid of the record that a check found.
  std::uint32_t checked_rid() {
    // Needs an offer made beforehand. With no release the answer is null, which has no rid to
    // read.
    Reply reply = call_and_wait("updater.check", "{}");
    EXPECT_TRUE(reply.ok) << reply.body;
    auto answer = nlohmann::json::parse(reply.body);
    return answer.at("rid").get<std::uint32_t>();
  }

  static inline testing::UpdateNetwork* net = nullptr;
  stationeers::testing::TempDir dir;
  std::filesystem::path target;
  UpdaterOptions updater;
};

TEST_F(UpdateServiceTest, ACheckAnswersTheOfferedReleaseAsARecordHeldForThePage) {
  offer(new_program, net->trusted, new_program);
  Reply reply = call_and_wait("updater.check", "{}");
  ASSERT_TRUE(reply.ok) << reply.body;
  auto answer = nlohmann::json::parse(reply.body);
  ASSERT_TRUE(answer.at("rid").is_number_unsigned());
  // The id is whatever the table assigned, so it is taken out before the rest is compared as a
  // whole. In that rest, "date" and "body" come from the manifest's pub_date and notes.
  answer.erase("rid");
  EXPECT_EQ(answer, nlohmann::json::parse(R"({"currentVersion":"0.1.2","version":"0.2.0",
                                             "date":"2025-03-01T12:00:00Z","body":"Faster maps"})"));
  EXPECT_EQ(resources.size(), 1u);

  // Status 204 means that there is no release. This is a successful answer with null, unlike the
  // server error further down.
  net->good.answer("/service/latest.json", {204, {}, {}});
  Reply none = call_and_wait("updater.check", "{}");
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.body, "null");

  net->good.answer("/service/latest.json", {500, {}, "down"});
  Reply failed = call_and_wait("updater.check", "{}");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "Could not fetch a valid release JSON from the remote");
  // Still the record from the first check: neither the empty answer nor the failed one added
  // another.
  EXPECT_EQ(resources.size(), 1u);

  // A release offered as another version than its signature's is a failed check, not an offer.
  offer(new_program, net->trusted, new_program, "9.9.9");
  Reply rolled_back = call_and_wait("updater.check", "{}");
  EXPECT_FALSE(rolled_back.ok);
  EXPECT_EQ(rolled_back.body, "the release's signature is for version 0.2.0, not 9.9.9");
  // Both sides are 0.2.0 and differ in the build metadata alone, which is enough for the check to
  // fail.
  offer(new_program, net->trusted, new_program, "0.2.0+evil.meta", "0.2.0+b1");
  Reply other_build = call_and_wait("updater.check", "{}");
  EXPECT_FALSE(other_build.ok);
  EXPECT_EQ(other_build.body, "the release's signature is for version 0.2.0+b1, not 0.2.0+evil.meta");
  EXPECT_EQ(resources.size(), 1u);

  // The page is told the version as signed, build metadata and all.
  offer(new_program, net->trusted, new_program, "0.2.0+b1", "0.2.0+b1");
  Reply built = call_and_wait("updater.check", "{}");
  ASSERT_TRUE(built.ok) << built.body;
  EXPECT_EQ(nlohmann::json::parse(built.body).at("version"), "0.2.0+b1");
}

TEST_F(UpdateServiceTest, AStalledCheckFailsAtItsDeadlineAndTheServiceTakesTheNextCall) {
  using namespace std::chrono_literals;
  testing::TestResponse stalled{200, {}, R"({"version":"0.1.1"})"};
  // The body has 19 bytes and would take about 15 seconds at this pace, while the deadline is 1.5
  // seconds. Bytes keep arriving in between, so the limit has to cover the whole answer and not
  // just the silence between two bytes.
  stalled.drip = 800ms;  // one byte every 0.8 s
  net->good.answer("/service/latest.json", stalled);
  const int asked = net->good.hits("/service/latest.json");
  updater.manifest_deadline = 1500ms;
  // One object serves both checks, because the test is about the second waiting behind the first.
  // call_and_wait would build a new one and wait for each reply.
  ShellOperations operations(context, resources, platform, {true, true, true}, updater);
  std::promise<Reply> first_answer;
  std::promise<Reply> second_answer;
  ASSERT_TRUE(operations.call("updater.check", CommandPayload{"{}", false},
                              [&](Reply r) { first_answer.set_value(std::move(r)); }));
  // The second check waits behind the stalled one and finds the release served by then.
  for (int i = 0; i < 1000 && net->good.hits("/service/latest.json") == asked; ++i) {
    // Waits until the stalled request has reached the server, for at most 1000 steps of 10 ms, or
    // about 10 seconds. Changing the answer earlier could let the first check get the good
    // release.
    std::this_thread::sleep_for(10ms);
  }
  offer(new_program, net->trusted, new_program);
  ASSERT_TRUE(operations.call("updater.check", CommandPayload{"{}", false},
                              [&](Reply r) { second_answer.set_value(std::move(r)); }));

  Reply first = first_answer.get_future().get();
  EXPECT_FALSE(first.ok);
  // The deadline of 1500 ms appears in the message as 1.5 seconds.
  EXPECT_EQ(first.body, "the update request to " + net->good.url("/service/latest.json") +
                            " failed: the server was too slow; the answer did not arrive within 1.5 seconds");
  Reply second = second_answer.get_future().get();
  ASSERT_TRUE(second.ok) << second.body;
  EXPECT_EQ(nlohmann::json::parse(second.body).at("version"), "0.2.0");
  // A check leaves the disk alone, whether it fails or finds a release: the program is unchanged
  // and no other file lies beside it.
  EXPECT_EQ(read_file(target), old_program);
  EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
}

TEST_F(UpdateServiceTest, WithoutAnUpdateChannelACheckAsksNobodyAndSaysSo) {
  // A release is on offer, so an answer that found it would show that the server was asked after
  // all.
  offer(new_program, net->trusted, new_program);
  const auto asked = net->good.hits("/service/latest.json");
  updater.endpoints.clear();
  updater.pubkey.clear();
  Reply reply = call_and_wait("updater.check", "{}");
  ASSERT_TRUE(reply.ok) << reply.body;
  // Differs from null, which means that a channel was asked and had nothing new.
  EXPECT_EQ(reply.body, R"({"channel":"none"})");
  EXPECT_EQ(net->good.hits("/service/latest.json"), asked);
  EXPECT_EQ(resources.size(), 0u);
}

TEST_F(UpdateServiceTest, DownloadAndInstallReportsOnTheChannelAndReplacesTheTarget) {
  offer(new_program, net->trusted, new_program);
  std::uint32_t rid = checked_rid();
  // The number after "__channel__:" is the channel's id, so the scripts below are expected for
  // channel 7.
  Reply reply = call_and_wait("updater.download_and_install",
                              R"({"rid":)" + std::to_string(rid) + R"(,"onEvent":"__channel__:7"})");
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(read_file(target), new_program);
  const std::string length = std::to_string(new_program.size());
  // Messages are numbered from 0 in the order they are posted. The small package arrives in one
  // piece, so the single Progress message carries the full length, and the end takes the next
  // number, 3.
  EXPECT_EQ(platform.scripts,
            (std::vector<std::string>{
                channel_message_script(7, 0, R"({"data":{"contentLength":)" + length + R"(},"event":"Started"})"),
                channel_message_script(7, 1, R"({"data":{"chunkLength":)" + length + R"(},"event":"Progress"})"),
                channel_message_script(7, 2, R"({"event":"Finished"})"),
                channel_end_script(7, 3),
            }));
}

TEST_F(UpdateServiceTest, AFailedInstallIsTheCallsErrorAndStillEndsTheChannel) {
  // The signature is valid for new_program, but the package served is another text, so the
  // mismatch appears once the package is downloaded.
  offer("the new program, tampered", net->trusted, new_program);
  std::uint32_t rid = checked_rid();
  Reply reply = call_and_wait("updater.download_and_install",
                              R"({"rid":)" + std::to_string(rid) + R"(,"onEvent":"__channel__:2"})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.body, "The signature verification failed");
  EXPECT_EQ(read_file(target), old_program);
  // The rejected package is gone as well, so a failed install leaves the folder as it was.
  EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
  // Guards the next line: back() on an empty list is undefined, and size() - 1 would wrap around.
  ASSERT_FALSE(platform.scripts.empty());
  // The end script's number is the count of messages before it, which is its own index in the
  // list. This holds however many progress messages came first.
  EXPECT_EQ(platform.scripts.back(), channel_end_script(2, static_cast<std::uint32_t>(platform.scripts.size() - 1)));
}

TEST_F(UpdateServiceTest, ADownloadWaitsWithItsRecordUntilInstalledOrReleased) {
  offer(new_program, net->trusted, new_program);
  std::uint32_t rid = checked_rid();
  const std::string args = R"({"rid":)" + std::to_string(rid) + R"(,"onEvent":"__channel__:1"})";
  ASSERT_TRUE(call_and_wait("updater.download", args).ok);
  EXPECT_EQ(read_file(target), old_program);
  // The two files are the program and the downloaded package, which waits in the program's folder.
  EXPECT_EQ(folder_listing(dir.path()).size(), 2u);

  Reply installed = call_and_wait("updater.install", R"({"rid":)" + std::to_string(rid) + "}");
  ASSERT_TRUE(installed.ok) << installed.body;
  EXPECT_EQ(read_file(target), new_program);
  EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
  // The rid is still valid, but installing used up the package, so a second install needs a new
  // download.
  Reply again = call_and_wait("updater.install", R"({"rid":)" + std::to_string(rid) + "}");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.body, "the update has not been downloaded");

  // A downloaded package whose record the page releases goes with it.
  ASSERT_TRUE(call_and_wait("updater.download", args).ok);
  EXPECT_EQ(folder_listing(dir.path()).size(), 2u);
  // Closing replies at once, so the plain helper will do. Releasing the record also deletes the
  // package it held.
  ASSERT_TRUE(call("resources.close", R"({"rid":)" + std::to_string(rid) + "}")->ok);
  EXPECT_EQ(folder_listing(dir.path()), std::set<std::string>{"Quillmoor"});
}

TEST_F(UpdateServiceTest, ArgumentErrors) {
  // A valid id whose object is not an update, to show that the kind of the resource is checked and
  // not just its presence.
  std::uint32_t other = resources.add(std::make_shared<int>(1));
  struct Row {
    const char* name;
    std::string body;
    std::string error;
  };
  // Id 99 is not in the table, yet the last two rows expect the error about the channel. Both
  // arguments are thus read before the resource is looked up.
  const Row rows[] = {
      {"missing rid", R"({"onEvent":"__channel__:1"})",
       "invalid args `rid` for command `updater.download_and_install`: command updater.download_and_install "
       "missing required key rid"},
      {"unknown rid", R"({"rid":99,"onEvent":"__channel__:1"})", "resource id 99 is invalid"},
      {"rid of another kind", R"({"rid":)" + std::to_string(other) + R"(,"onEvent":"__channel__:1"})",
       "resource id " + std::to_string(other) + " is invalid"},
      {"missing channel", R"({"rid":99})",
       "invalid args `onEvent` for command `updater.download_and_install`: command updater.download_and_install "
       "missing required key onEvent"},
      {"not a channel", R"({"rid":99,"onEvent":5})",
       "invalid args `onEvent` for command `updater.download_and_install`: invalid type: integer `5`, expected a "
       "channel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply reply = call_and_wait("updater.download_and_install", row.body);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, row.error);
  }
  // A call refused for its arguments posts nothing, not even an end message, unlike an install
  // that fails after it began.
  EXPECT_TRUE(platform.scripts.empty());
  EXPECT_EQ(read_file(target), old_program);
}

}  // namespace
}  // namespace quillmoor::shell
