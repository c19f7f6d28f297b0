#include "shell/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "config/update_channel.hpp"

namespace quillmoor::shell {
namespace {

std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(length);
  return out;
}

// The context's access data let the page of the configured window call what
// the grant holds, and nothing else.
TEST(AppContext, GrantedOperationsPassUnknownOnesAreRefused) {
  const AppContext context = build_app_context(AssetTable{});
  const AccessAuthority& authority = context.access_authority;
  const std::string window = context.main_window().label;
  const struct {
    const char* operation;
    Decision expected;
  } rows[] = {
      {"app.version", Decision::Allowed},
      {"dialog.open", Decision::Allowed},
      {"updater.check", Decision::Allowed},
      {"cmd_load_world", Decision::Allowed},  // the program's own commands
      {"window.close", Decision::Refused},
      {"dialog.save", Decision::Refused},
      {"tray.explode", Decision::Refused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation);
    EXPECT_EQ(authority.decide(window, own_origin, row.operation), row.expected);
    // From any other origin even the granted ones are refused.
    EXPECT_EQ(authority.decide(window, "https://example.com", row.operation), Decision::Refused);
  }
}

// The page may run only its own scripts and reach only its own origin.
TEST(AppContext, PageSecurityPolicyKeepsThePageToItsOwnOrigin) {
  const AppContext context = build_app_context(AssetTable{});
  std::map<std::string, std::string> directives;
  std::stringstream policy(context.config.content_security_policy);
  for (std::string directive; std::getline(policy, directive, ';');) {
    std::stringstream words(directive);
    std::string name;
    words >> name;
    std::string sources;
    std::getline(words >> std::ws, sources);
    directives[name] = sources;
  }
  EXPECT_EQ(directives["default-src"], "'self'");
  EXPECT_EQ(directives["script-src"], "'self'");
  EXPECT_EQ(directives["connect-src"], "'self'");
  EXPECT_EQ(directives["object-src"], "'none'");
  EXPECT_EQ(directives["frame-src"], "'none'");
  EXPECT_EQ(directives["base-uri"], "'none'");
}

TEST(AppContext, UpdateChannelSettings) {
  const AppContext context = build_app_context(AssetTable{});
  if (config::updater::endpoint.empty()) {
    // Configured without a channel: no address and no key, not half of one.
    EXPECT_TRUE(context.config.updater.endpoints.empty());
    EXPECT_TRUE(context.config.updater.pubkey.empty());
    return;
  }
  ASSERT_EQ(context.config.updater.endpoints.size(), 1u);
  const std::string& endpoint = context.config.updater.endpoints[0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  EXPECT_TRUE(endpoint.ends_with("/latest.json"));
  EXPECT_EQ(endpoint.find('{'), std::string::npos);  // no placeholders

  // A minisign public-key file: a comment line naming the key id, then the key record.
  const std::string& pubkey = context.config.updater.pubkey;
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  ASSERT_EQ(file.size(), 114u);
  ASSERT_EQ(file[56], '\n');
  ASSERT_EQ(file.back(), '\n');
  const std::string comment = file.substr(0, 56);
  const std::string record = base64_decode(file.substr(57, 56));
  ASSERT_EQ(record.size(), 42u);
  EXPECT_EQ(record.substr(0, 2), "Ed");
  char key_id[17];
  for (int i = 0; i < 8; ++i) std::snprintf(key_id + 2 * i, 3, "%02X", static_cast<unsigned char>(record[9 - i]));
  EXPECT_TRUE(comment.ends_with(key_id)) << comment;
}

TEST(AppContext, DefaultWindowIconIsOpaque32By32) {
  const AppContext context = build_app_context(AssetTable{});
  const WindowIcon& icon = context.default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::size_t distinct_colours = 0;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    EXPECT_EQ(icon.rgba[i + 3], 255) << "pixel " << i / 4;
    if (i > 0 && std::equal(&icon.rgba[i], &icon.rgba[i + 3], &icon.rgba[i - 4]) == false) ++distinct_colours;
  }
  EXPECT_GT(distinct_colours, 10u);  // a picture, not a flat square
}

}  // namespace
}  // namespace quillmoor::shell
