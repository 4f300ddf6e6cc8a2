// Linux pieces of the framework: the local application-data folder, URL checking with GLib's
// GUri, and PNG decoding with gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/app.h"
#include "gtk/state.h"

namespace framework {

namespace {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
Result<std::filesystem::path> user_local_data_dir() {
  // XDG_DATA_HOME counts only when it begins with '/'. An unset, empty or relative value falls
  // through to the home-folder lookup.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  // When HOME is missing or relative, the password database entry for the real user id is used
  // instead. getpwuid can return null, and then home stays null.
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') {
    return Error{"the user's home folder cannot be determined"};
  }
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace

// Joins the user's data folder with the configured identifier. For example, an identifier of demo
// under /home/u gives /home/u/.local/share/demo.
Result<std::filesystem::path> AppHandle::app_local_data_dir() const {
  auto base = user_local_data_dir();
  if (!base) return Error{base.error()};
  return base.value() / config().identifier;
}

Result<WindowUrl> external_url(std::string_view text) {
  std::string copy(text);
  GError* error = nullptr;
  // The string_view is copied into a std::string so that g_uri_parse gets a null-terminated
  // string. With G_URI_FLAGS_NONE, GLib accepts only absolute URIs, so relative text such as
  // "/index.html" ends up in the error branch.
  GUri* uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return Error{"invalid URL \"" + copy + "\": " + message};
  }
  // The parsed GUri only checks the text. The returned WindowUrl keeps the caller's text exactly
  // as written, not GLib's form of it.
  g_uri_unref(uri);
  return WindowUrl{WindowUrl::Kind::External, copy};
}

std::optional<Icon> decode_png_icon(std::span<const std::uint8_t> png) {
  if (png.empty()) return std::nullopt;
  // The loader is fixed to the PNG type. It is null when gdk-pixbuf has no PNG loader, and then no
  // icon comes back.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return std::nullopt;
  bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // Close is called even after a failed write so the loader finishes. A pixbuf is taken only when
  // both calls succeeded.
  bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Icon> icon;
  // Only 8 bits per sample are accepted; any other depth gives no icon.
  if (decoded != nullptr && gdk_pixbuf_get_bits_per_sample(decoded) == 8) {
    // Returns a new four-channel pixbuf that keeps an existing alpha channel or adds an opaque
    // one. It is a separate reference, released after the copy.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    Icon out;
    out.width = gdk_pixbuf_get_width(rgba);
    out.height = gdk_pixbuf_get_height(rgba);
    // The rowstride can be larger than width × 4 because of padding, so each row is copied by
    // itself. For a width of 3, 12 bytes are copied from offset row × stride into offset row × 12.
    int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int row = 0; row < out.height; ++row) {
      std::memcpy(out.rgba.data() + static_cast<size_t>(row) * out.width * 4,
                  pixels + static_cast<size_t>(row) * stride, static_cast<size_t>(out.width) * 4);
    }
    g_object_unref(rgba);
    icon = std::move(out);
  }
  // The decoded pixbuf belongs to the loader, so the loader is released only after the pixels have
  // been copied out.
  g_object_unref(loader);
  return icon;
}

}  // namespace framework
