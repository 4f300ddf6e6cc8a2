// The compiled configuration of Velmora: the maker's domain and what is formed from it, the
// window "main", the updater settings, the packaged page and the application context.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/context.h"

namespace shell {

// The maker's internet domain: ASCII, lower case, no trailing dot.
inline constexpr std::string_view MAKER_DOMAIN = "velmora.uz";

// The reverse-domain identifier: the labels of `domain` in reverse order, then "kassa".
std::string identifier_from_domain(std::string_view domain);

inline const std::string WEB_APP_HOST = "kassa." + std::string(MAKER_DOMAIN);
inline const std::string WEB_APP_URL = "https://" + WEB_APP_HOST + "/";
inline const std::string APP_IDENTIFIER = identifier_from_domain(MAKER_DOMAIN);
inline const std::string UPDATE_ENDPOINT =
    "https://" + WEB_APP_HOST + "/api/v1/kassa/yangilanish/{{target}}/{{arch}}/{{current_version}}";

// Base64 of the minisign public-key file (key id A873C8C180E253BE) that update packages are
// signed with.
inline constexpr std::string_view UPDATE_PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEE4NzNDOEMxODBFMjUzQkUKUldTK1UrS0F3Y2h6"
    "cUNDaUhvTk5acFZhMzlNd0l0S3p0Wm9BTFl4Y3JFVWY0SFVzNjllSFBmSWoK";

inline constexpr std::string_view PRODUCT_NAME = "Velmora";
inline constexpr std::string_view VERSION = "1.1.0";

// The packaged page and the default window icon, compiled in from config/ui and config/icons.
std::string_view packaged_page();
std::span<const std::uint8_t> default_icon_png();

// The asset set that `main` hands to `generated_context`: "/index.html" and nothing else.
framework::AssetSet packaged_assets();

framework::WindowConfig main_window_config();
framework::Json updater_settings();

// Builds the application context. A value that does not parse is a fatal stop.
framework::AppContext generated_context(framework::AssetSet assets);

}  // namespace shell
