// The compiled configuration: identifier rule, the window "main", the updater settings and
// its public key, the packaged page, package information and the default icon.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app_config.h"

using namespace shell;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string base64_decode(std::string_view text) {
  gsize length = 0;
  std::string copy(text);
  guchar* bytes = g_base64_decode(copy.c_str(), &length);
  std::string out(reinterpret_cast<char*>(bytes), length);
  g_free(bytes);
  return out;
}

}  // namespace

TEST(ConfigTest, IdentifierReversesTheDomainLabels) {
  EXPECT_EQ(identifier_from_domain("velmora.uz"), "uz.velmora.kassa");
  EXPECT_EQ(identifier_from_domain("shop.example.com"), "com.example.shop.kassa");
  EXPECT_EQ(APP_IDENTIFIER, "uz.velmora.kassa");
  EXPECT_EQ(WEB_APP_HOST, "kassa.velmora.uz");
  EXPECT_EQ(WEB_APP_URL, "https://kassa.velmora.uz/");
}

TEST(ConfigTest, ContextHoldsTheConfiguredValues) {
  auto context = generated_context(packaged_assets());
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Velmora");
  EXPECT_EQ(config.version, "1.1.0");
  EXPECT_EQ(config.identifier, "uz.velmora.kassa");
  EXPECT_EQ(config.content_security_policy, std::nullopt);

  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_FALSE(window.create);
  EXPECT_EQ(window.title, "Velmora");
  EXPECT_EQ(window.url.kind, framework::WindowUrl::Kind::External);
  EXPECT_EQ(window.url.text, "https://kassa.velmora.uz/");
  EXPECT_EQ(window.size, (framework::Size{1280, 800}));
  EXPECT_EQ(window.min_size, (framework::Size{1024, 640}));
  EXPECT_EQ(window.max_size, std::nullopt);
  EXPECT_EQ(window.position.has_value(), false);
  EXPECT_FALSE(window.center);
  EXPECT_TRUE(window.maximized && window.visible && window.focus && window.focusable);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_TRUE(window.decorations && window.shadow && window.drag_drop && window.autofill);
  EXPECT_FALSE(window.fullscreen || window.transparent || window.always_on_top ||
               window.always_on_bottom || window.visible_on_all_workspaces ||
               window.content_protected || window.skip_taskbar);
  EXPECT_FALSE(window.incognito || window.zoom_hotkeys || window.browser_extensions ||
               window.javascript_disabled);
  EXPECT_EQ(window.devtools, std::nullopt);
  EXPECT_EQ(window.user_agent, std::nullopt);

  const auto& package = context.package;
  EXPECT_EQ(package.name, "Velmora");
  EXPECT_EQ(package.version.to_string(), "1.1.0");
  EXPECT_EQ(package.description, "Velmora \xE2\x80\x94 Windows kassa dasturi (qobiq)");
  EXPECT_EQ(package.package_name, "velmora");
  EXPECT_EQ(package.authors, "");
}

TEST(ConfigTest, UpdaterSettingsInTheirOrder) {
  auto context = generated_context(packaged_assets());
  ASSERT_TRUE(context.config.plugins.contains("updater"));
  EXPECT_EQ(context.config.plugins["updater"].dump(),
            std::string(R"({"endpoints":["https://kassa.velmora.uz/api/v1/kassa/yangilanish/)") +
                R"({{target}}/{{arch}}/{{current_version}}"],"pubkey":")" +
                std::string(UPDATE_PUBLIC_KEY) + R"(","windows":{"installMode":"passive"}})");
}

// The public key is the Base64 of a minisign key file: two lines of 56 characters, the
// comment naming the key id that the key line carries.
TEST(ConfigTest, PublicKeyIsTheCommittedMinisignKeyFile) {
  ASSERT_EQ(UPDATE_PUBLIC_KEY.size(), 152u);
  EXPECT_EQ(UPDATE_PUBLIC_KEY.find('='), std::string_view::npos);
  std::string file = base64_decode(UPDATE_PUBLIC_KEY);
  EXPECT_EQ(file, read_file(VELMORA_CONFIG_DIR "/update_key.pub"));
  ASSERT_EQ(file.size(), 114u);
  std::string comment = file.substr(0, 56), key_line = file.substr(57, 56);
  EXPECT_EQ(file[56], '\n');
  EXPECT_EQ(file[113], '\n');
  EXPECT_EQ(comment.rfind("untrusted comment: ", 0), 0u);

  std::string key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The key id is stored little-endian; the comment names it in upper-case hex.
  std::string id_hex;
  for (int i = 9; i >= 2; --i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(key[i]));
    id_hex += digits;
  }
  EXPECT_EQ(comment.substr(40), id_hex);
}

TEST(ConfigTest, AssetLookupGivesThePackagedPageOnly) {
  auto context = generated_context(packaged_assets());
  auto page = context.assets.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(*page, read_file(VELMORA_CONFIG_DIR "/ui/index.html"));
  EXPECT_TRUE(
      page->starts_with("<!doctype html>\n<meta charset=\"utf-8\">\n<title>Velmora</title>\n<!--"));
  EXPECT_TRUE(page->ends_with("-->\n<p>Velmora</p>\n"));
  EXPECT_EQ(std::count(page->begin(), page->end(), '\n'), 5);
  EXPECT_EQ(page->find('\r'), std::string::npos);
  for (const char* other : {"/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", ""}) {
    EXPECT_EQ(context.assets.get(other), std::nullopt) << other;
  }
}

TEST(ConfigTest, DefaultWindowIconComesFromThePngFile) {
  auto context = generated_context(packaged_assets());
  ASSERT_TRUE(context.default_window_icon);
  const auto& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  EXPECT_EQ(icon.rgba[3], 0);  // the rounded corner is transparent
  const std::uint8_t* middle_left = &icon.rgba[(16 * 32 + 2) * 4];
  EXPECT_EQ(middle_left[3], 255);                           // the square is opaque
  EXPECT_EQ(framework::decode_png_icon({}), std::nullopt);  // no icon file: no icon
}
