// Velmora's compiled configuration and the building of its application context.
#include "app_config.h"

#include "velmora/fatal.h"

namespace shell {

using framework::AppContext;
using framework::Json;
using framework::WindowConfig;

// Walks `domain` from its end with rfind, appending each label and a dot, so "velmora.uz" gives
// "uz." then "uz.velmora." and finally "uz.velmora.kassa". An empty domain skips the loop and
// gives just "kassa".
std::string identifier_from_domain(std::string_view domain) {
  std::string identifier;
  while (!domain.empty()) {
    auto dot = domain.rfind('.');
    std::string_view label = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    identifier.append(label).append(".");
    domain = dot == std::string_view::npos ? std::string_view() : domain.substr(0, dot);
  }
  return identifier + "kassa";
}

// The page text is copied into a std::string for the asset set, which `generated_context` then
// takes by move.
framework::AssetSet packaged_assets() {
  framework::AssetSet assets;
  assets.add("/index.html", std::string(packaged_page()));
  return assets;
}

// Every field is set explicitly rather than left at its default. Because `create` is false, the
// startup pass in App::run_return skips this window, and only the setup hook builds it.
WindowConfig main_window_config() {
  WindowConfig window;
  window.label = "main";
  window.create = false;  // the setup hook creates it
  window.title = std::string(PRODUCT_NAME);
  window.size = {1280, 800};
  window.min_size = framework::Size{1024, 640};
  window.max_size = std::nullopt;
  window.position = std::nullopt;
  window.center = false;
  window.maximized = true;
  window.visible = true;
  window.focus = true;
  window.focusable = true;
  window.resizable = true;
  window.maximizable = true;
  window.minimizable = true;
  window.closable = true;
  window.decorations = true;
  window.shadow = true;
  window.drag_drop = true;
  window.autofill = true;
  window.fullscreen = false;
  window.transparent = false;
  window.always_on_top = false;
  window.always_on_bottom = false;
  window.visible_on_all_workspaces = false;
  window.content_protected = false;
  window.skip_taskbar = false;
  window.incognito = false;
  window.zoom_hotkeys = false;
  window.browser_extensions = false;
  window.javascript_disabled = false;
  window.user_agent = std::nullopt;
  window.background_color = std::nullopt;
  window.devtools = std::nullopt;
  return window;
}

// Stored under config.plugins["updater"]; AppBuilder::build hands exactly this object to the
// plugin registered under the name "updater".
Json updater_settings() {
  Json settings = Json::object();
  settings["endpoints"] = Json::array({UPDATE_ENDPOINT});
  settings["pubkey"] = std::string(UPDATE_PUBLIC_KEY);
  settings["windows"] = Json{{"installMode", "passive"}};
  return settings;
}

// Both parsing steps stop the process through fatal_stop rather than returning an error. The
// window's URL is filled in before the window is placed into config.windows, because the list
// holds a copy.
AppContext generated_context(framework::AssetSet assets) {
  AppContext context;

  WindowConfig window = main_window_config();
  auto url = framework::external_url(WEB_APP_URL);
  if (!url) velmora::fatal_stop("invalid window address", url.error());
  window.url = url.value();

  auto& config = context.config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(VERSION);
  config.identifier = APP_IDENTIFIER;
  config.windows = {window};
  config.content_security_policy = std::nullopt;
  config.frontend_dist = "../ui";
  config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"};
  config.plugins = Json::object();
  config.plugins["updater"] = updater_settings();

  context.assets = std::move(assets);
  // A missing or unreadable icon means no default window icon.
  context.default_window_icon = framework::decode_png_icon(default_icon_png());

  // The package keeps the parsed version, while config.version keeps the original text; both come
  // from the same VERSION constant.
  auto version = velmora::parse_semver(VERSION);
  if (!version) velmora::fatal_stop("invalid version", version.error());
  context.package.name = std::string(PRODUCT_NAME);
  context.package.version = version.value();
  context.package.description = "Velmora \u2014 Windows kassa dasturi (qobiq)";
  context.package.package_name = "velmora";
  context.package.authors = "";
  return context;
}

}  // namespace shell
