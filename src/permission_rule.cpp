// The trusted-origin permission rule, with GLib's URL parser.
#include "permission_rule.h"

#include <glib.h>

#include <memory>

#include "app_config.h"

namespace shell {

using framework::PermissionAnswer;
using framework::PermissionClass;

namespace {

// Characters a URL host may not hold; a host with one of them is not a valid URL.
bool has_forbidden_host_character(std::string_view host) {
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F) return true;
    if (std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_trusted_origin(std::string_view page_address) {
  std::string text(page_address);
  GError* error = nullptr;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error), g_uri_unref);
  if (!uri) {
    g_clear_error(&error);
    return false;
  }
  // The parser keeps the scheme's case in some versions; schemes compare case-insensitively.
  std::unique_ptr<char, decltype(&g_free)> scheme(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1),
                                                  g_free);
  if (std::string_view(scheme.get()) != "https") return false;

  const char* raw_host = g_uri_get_host(uri.get());
  if (raw_host == nullptr || raw_host[0] == '\0') return false;
  if (g_hostname_is_ip_address(raw_host)) return false;
  // The host's ASCII form: IDNA for non-ASCII labels, then lower case.
  std::unique_ptr<char, decltype(&g_free)> ascii(g_hostname_to_ascii(raw_host), g_free);
  if (!ascii) return false;
  std::unique_ptr<char, decltype(&g_free)> lower(g_ascii_strdown(ascii.get(), -1), g_free);
  std::string_view host(lower.get());
  if (has_forbidden_host_character(host)) return false;

  const std::string_view domain = MAKER_DOMAIN;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

PermissionAnswer decide_trusted_origin_permission(PermissionClass type,
                                                  const AddressReader& read_address) {
  if (type != PermissionClass::Unclassified) return PermissionAnswer::Undecided;
  auto address = read_address();
  if (!address) return PermissionAnswer::Undecided;
  return is_trusted_origin(address.value()) ? PermissionAnswer::Allow : PermissionAnswer::Undecided;
}

PermissionAnswer grant_trusted_origin_permission(framework::WebviewWindow& window,
                                                 PermissionClass type) {
  return decide_trusted_origin_permission(type, [&window] { return window.current_url(); });
}

}  // namespace shell
