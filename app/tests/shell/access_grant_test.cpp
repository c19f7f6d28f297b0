/*
 * Checks who may call what: decide takes a window, an origin and an operation name and answers
 * with a Decision. The parameterised suite runs one such call per row against a freshly built
 * authority, and the plain tests then look into the authority's own map and at the string helpers
 * beside it. Names with a service and a dot go through the grant, while names such as
 * cmd_load_world depend on the origin and not on the window.
 */
#include "shell/access_grant.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillmoor::shell {
namespace {

// One call and the decision expected for it. The name becomes the last part of the test's name, so
// it must be unique in the table and made of letters and digits.
struct DecideCase {
  std::string name;
  std::string window;
  std::string origin;
  std::string operation;
  Decision expected;
};

class Decide : public ::testing::TestWithParam<DecideCase> {};

TEST_P(Decide, MatchesTheGrant) {
  const AccessAuthority authority = build_access_authority();
  EXPECT_EQ(authority.decide(GetParam().window, GetParam().origin, GetParam().operation), GetParam().expected);
}

constexpr auto A = Decision::Allowed;
constexpr auto R = Decision::Refused;
// Written out as a literal, so if the origin that the authority accepts changes, the allowed rows
// fail until this is changed too.
const std::string local = "quillmoor://localhost";

// A cmd_ name that no command has is still expected to pass, because this step judges only who is
// calling. The missing command shows up later, as the "not found" text.
INSTANTIATE_TEST_SUITE_P(
    Calls, Decide,
    ::testing::ValuesIn(std::vector<DecideCase>{
        // What the page uses.
        {"Version", "main", local, "app.version", A},
        {"FileOpenDialog", "main", local, "dialog.open", A},
        {"Restart", "main", local, "process.restart", A},
        {"ResourceClose", "main", local, "resources.close", A},
        {"UpdateCheck", "main", local, "updater.check", A},
        {"UpdateDownloadAndInstall", "main", local, "updater.download_and_install", A},
        // Reading the window is granted, changing it is not.
        {"ReadInnerSize", "main", local, "window.inner_size", A},
        {"ReadTitle", "main", local, "window.title", A},
        {"InternalMaximizeToggle", "main", local, "window.internal_toggle_maximize", A},
        {"InternalDevtoolsToggle", "main", local, "webview.internal_toggle_devtools", A},
        {"SetTitle", "main", local, "window.set_title", R},
        {"CloseWindow", "main", local, "window.close", R},
        {"Minimize", "main", local, "window.minimize", R},
        {"SetSize", "main", local, "window.set_size", R},
        {"CreateWebview", "main", local, "webview.create", R},
        {"HideApp", "main", local, "app.hide", R},
        {"MessageDialog", "main", local, "dialog.message", R},
        {"SaveDialog", "main", local, "dialog.save", R},
        {"Exit", "main", local, "process.exit", R},
        {"UnknownShellOperation", "main", local, "tray.explode", R},
        // The program's own commands pass from the own origin, whatever the grant holds.
        {"ProgramCommand", "main", local, "cmd_discover_saves", A},
        {"UnknownProgramCommand", "main", local, "cmd_does_not_exist", A},
        {"ProgramCommandFromOtherWindow", "settings", local, "cmd_load_world", A},
        // Any other window or origin gets nothing.
        {"OtherWindowShellOperation", "settings", local, "app.version", R},
        {"NoWindow", "", local, "app.version", R},
        {"RemoteShellOperation", "main", "https://example.com", "app.version", R},
        {"RemoteProgramCommand", "main", "https://example.com", "cmd_discover_saves", R},
        {"OtherHostOfOurScheme", "main", "quillmoor://evil", "cmd_discover_saves", R},
        {"DevelopmentServer", "main", "http://localhost:5173", "app.version", R},
        {"NoOrigin", "main", "", "cmd_discover_saves", R},
    }),
    [](const auto& info) { return info.param.name; });

TEST(AccessGrant, GrantsNinetyEightShellOperationsToMainOnly) {
  const AccessAuthority authority = build_access_authority();
  EXPECT_EQ(authority.main_window_capability.size(), 98u);
  // Fits the rows above that allow cmd_ names: the loop below shows that the map holds shell
  // operations only, so such names could not pass by being looked up there.
  EXPECT_FALSE(authority.check_app_commands);
  std::set<std::string> services;
  for (const auto& [name, entries] : authority.main_window_capability) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_shell_operation(name));
    // The service is what stands before the first dot, so "window.inner_size" and "window.title"
    // both add "window" and count once.
    services.insert(name.substr(0, name.find('.')));
    // Must stop the test on failure, since the next lines read entries[0].
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"});
    EXPECT_EQ(entries[0].origin, OriginKind::Local);
  }
  EXPECT_EQ(services.size(), 12u);
}

TEST(AccessGrant, FailureTexts) {
  EXPECT_EQ(refusal_text("window.set_title"), "Command window.set_title not allowed by ACL");
  EXPECT_EQ(not_found_text("cmd_nope"), "Command cmd_nope not found");
}

TEST(AccessGrant, OriginOfAnAddress) {
  struct Row {
    const char* name;
    std::string_view uri;
    std::string_view origin;
  };
  // The credentials row is the one a plain prefix comparison would get wrong: what stands before
  // the "@" is user information, so the host is evil.example although the address begins like our
  // own.
  const Row rows[] = {
      {"own page", "quillmoor://localhost/index.html", "quillmoor://localhost"},
      {"own origin alone", "quillmoor://localhost", "quillmoor://localhost"},
      {"port and query", "https://a.example:8080/x?y=1#z", "https://a.example:8080"},
      {"credentials are not the host", "quillmoor://localhost@evil.example/", "quillmoor://evil.example"},
      {"no authority", "about:blank", ""},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(origin_of(row.uri), row.origin);
  }
  EXPECT_EQ(origin_kind("quillmoor://localhost"), OriginKind::Local);
  // The port is part of the origin, so even our own scheme and host count as remote once a port is
  // added.
  EXPECT_EQ(origin_kind("quillmoor://localhost:1"), OriginKind::Remote);
}

// A dot alone does not make a shell operation: "cmd.load" has one and is refused, and ".version"
// names no service before it.
TEST(AccessGrant, ShellOperationNames) {
  EXPECT_TRUE(is_shell_operation("app.version"));
  EXPECT_TRUE(is_shell_operation("window.set_title"));
  EXPECT_FALSE(is_shell_operation("cmd_discover_saves"));
  EXPECT_FALSE(is_shell_operation("cmd.load"));
  EXPECT_FALSE(is_shell_operation("app"));
  EXPECT_FALSE(is_shell_operation(".version"));
}

}  // namespace
}  // namespace quillmoor::shell
