// The application context: everything compiled into the program that says what it is and what
// it shows (configuration, window entries, facility settings, package information, assets,
// default window icon). Built once per process and read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/semver.h"
#include "velmora/json.h"
#include "velmora/result.h"

namespace framework {

using velmora::Error;
using velmora::Json;
using velmora::Result;
using velmora::Status;

// Where a window's page comes from: an external address loaded from the network, or a key of
// the asset set.
struct WindowUrl {
  enum class Kind { External, App };
  Kind kind = Kind::External;
  std::string text;
};

// An absolute URL, checked by the URL parser; the error names the text.
Result<WindowUrl> external_url(std::string_view text);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Position {
  int x = 0;
  int y = 0;
};

// One entry of the configuration's window list.
struct WindowConfig {
  std::string label;
  bool create = true;  // created by the framework when the application starts
  std::string title;
  WindowUrl url;
  Size size{800, 600};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  std::optional<Position> position;
  bool center = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;      // takes the focus when created
  bool focusable = true;  // can take the focus at all
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool drag_drop = true;  // the window's own handling of files dropped onto it
  bool autofill = true;   // general autofill of form fields
  bool fullscreen = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool javascript_disabled = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> background_color;
  std::optional<bool> devtools;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Each facility's own settings, keyed by the name it is registered under.
  Json plugins = Json::object();
  std::optional<std::string> content_security_policy;
  // Build-time only: where the packaged page came from and the icon files.
  std::string frontend_dist;
  std::vector<std::string> icon_files;
};

struct PackageInfo {
  std::string name;
  velmora::SemVer version;
  std::string description;
  std::string package_name;
  std::string authors;
};

// RGBA pixels, 4 bytes per pixel, row after row.
struct Icon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// Decodes a PNG image into RGBA pixels; nothing when the bytes are not a readable image.
std::optional<Icon> decode_png_icon(std::span<const std::uint8_t> png);

// Files packaged into the program, looked up by key ("/index.html").
class AssetSet {
 public:
  void add(std::string key, std::string content);
  std::optional<std::string> get(std::string_view key) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

struct AppContext {
  Config config;
  PackageInfo package;
  AssetSet assets;
  std::optional<Icon> default_window_icon;
};

}  // namespace framework
