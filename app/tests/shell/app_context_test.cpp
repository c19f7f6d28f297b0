#include "shell/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>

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

TEST(AppContext, IdentityAndWindow) {
  const AppContext context = build_app_context(AssetTable{});
  EXPECT_EQ(context.config.product_name, "Quillmoor");
  EXPECT_EQ(context.config.main_binary_name, "Quillmoor");
  EXPECT_EQ(context.config.version, "0.1.2");
  EXPECT_EQ(context.package.version.text(), "0.1.2");
  EXPECT_EQ(context.package.name, "Quillmoor");
  EXPECT_EQ(context.package.short_name, "quillmoor");
  EXPECT_EQ(context.package.description, "Quillmoor \u2014 cross-platform Stationeers save inspector and editor.");
  // Three dot-separated labels, 22 characters in all.
  EXPECT_EQ(context.config.identifier.size(), 22u);
  EXPECT_EQ(std::count(context.config.identifier.begin(), context.config.identifier.end(), '.'), 2);

  ASSERT_EQ(context.config.windows.size(), 1u);
  const WindowSettings& window = context.main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "Quillmoor");
  EXPECT_EQ(window.inner_size.width, 1280);
  EXPECT_EQ(window.inner_size.height, 800);
  EXPECT_EQ(window.min_inner_size.width, 900);
  EXPECT_EQ(window.min_inner_size.height, 600);
  EXPECT_FALSE(window.max_inner_size);
  EXPECT_TRUE(window.resizable && window.maximizable && window.closable && window.visible);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.file_drop);
}

TEST(AppContext, PageSecurityPolicyKeepsThePageToItsOwnOrigin) {
  const AppContext context = build_app_context(AssetTable{});
  EXPECT_EQ(context.config.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'");
  EXPECT_EQ(context.access_authority.main_window_capability.size(), 98u);
}

TEST(AppContext, UpdateChannelSettings) {
  const AppContext context = build_app_context(AssetTable{});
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
