/*
 * Turns the icon asset into tightly packed RGBA pixels: the bytes go through a GdkPixbuf loader
 * that scales while decoding, then gain an alpha channel and are copied out row by row. Failures
 * come back as errors naming the asset.
 */
#include "desktop/shell/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fmt/format.h>

namespace corvanite::desktop {

Result<WindowIcon> window_icon_from_assets(const AssetTable& assets, int size) {
  if (size < 1) size = 32;
  const auto bytes = assets.lookup(kWindowIconAsset);
  if (!bytes) return make_error(CoreErrorKind::Internal, fmt::format("the asset {} is missing", kWindowIconAsset));

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Set before any bytes are written, because the loader ignores it once the image size is known.
  // Both sides are forced, so an image that is not square is stretched.
  gdk_pixbuf_loader_set_size(loader, size, size);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), &error);
  // Closing is needed either way; after a failed write its error adds nothing.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  if (!written || !closed) {
    // Copied into a string because the message dies with the error.
    std::string why = error ? error->message : "the image did not decode";
    if (error) g_error_free(error);
    g_object_unref(loader);
    return make_error(CoreErrorKind::Internal, fmt::format("{}: {}", kWindowIconAsset, why));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);  // owned by the loader
  // Always RGBA, 8 bits a channel, whatever the image held.
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0) : nullptr;
  // The RGBA copy holds its own reference, so it outlives the loader.
  g_object_unref(loader);
  if (!pixbuf) return make_error(CoreErrorKind::Internal, fmt::format("{}: the image did not decode", kWindowIconAsset));

  WindowIcon icon;
  icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  icon.rgba.reserve(std::size_t{icon.width} * icon.height * 4);
  for (std::uint32_t row = 0; row < icon.height; ++row) {
    // Rows may be padded, so the source steps by stride while only width * 4 bytes are kept: 128
    // for a 32-pixel row.
    const guint8* line = pixels + static_cast<std::size_t>(row) * stride;
    icon.rgba.insert(icon.rgba.end(), line, line + std::size_t{icon.width} * 4);
  }
  g_object_unref(pixbuf);
  return icon;
}

}  // namespace corvanite::desktop
