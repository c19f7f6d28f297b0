#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "shell/app_context.hpp"

namespace quillmoor::shell {
namespace {

class FakePlatform : public ShellPlatform {
 public:
  void open_file_dialog(const FileDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override {
    shown = options;
    done(chosen);
  }
  std::string restart() override {
    ++restarts;
    return "restart failed: No such file or directory";
  }

  std::vector<std::string> chosen;
  std::optional<FileDialogOptions> shown;
  int restarts = 0;
};

class ShellOperationsTest : public ::testing::Test {
 protected:
  // Calls `name` and returns the one reply, or nullopt when the shell has no such operation.
  std::optional<Reply> call(std::string_view name, std::string body, RegisteredServices services = {true, true}) {
    ShellOperations operations(context, resources, platform, services);
    std::optional<Reply> reply;
    int replies = 0;
    bool known = operations.call(name, CommandPayload{std::move(body), false}, [&](Reply r) {
      ++replies;
      reply = std::move(r);
    });
    if (!known) {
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
  EXPECT_EQ(reply->body, "\"0.1.2\"");
}

TEST_F(ShellOperationsTest, ResourceCloseReleasesByIdOnce) {
  auto object = std::make_shared<int>(7);
  std::uint32_t rid = resources.add(object);
  std::weak_ptr<int> watch = object;
  object.reset();

  auto reply = call("resources.close", "{\"rid\":" + std::to_string(rid) + "}");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->body, "null");
  EXPECT_TRUE(watch.expired());

  auto again = call("resources.close", "{\"rid\":" + std::to_string(rid) + "}");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->ok);
  EXPECT_EQ(again->body, "resource id " + std::to_string(rid) + " is invalid");
}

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
  EXPECT_EQ(platform.restarts, 1);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->body, "restart failed: No such file or directory");
}

TEST_F(ShellOperationsTest, OperationsOfUnregisteredServicesAndUnbuiltOnesAreUnknown) {
  EXPECT_FALSE(call("dialog.open", "{}", {false, true}));
  EXPECT_FALSE(call("process.restart", "{}", {true, false}));
  EXPECT_EQ(platform.restarts, 0);
  EXPECT_FALSE(call("updater.check", "{}"));
  EXPECT_FALSE(call("window.inner_size", "{}"));
}

}  // namespace
}  // namespace quillmoor::shell
