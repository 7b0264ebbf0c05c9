#pragma once
// The window's default icon: the interface's logo, taken from the embedded assets and
// rendered by gdk-pixbuf (its SVG loader comes with librsvg) at the size the window asks.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "desktop/shell/asset_table.h"

namespace corvanite::desktop {

//! The asset the icon is drawn from (the page's own favicon).
inline constexpr std::string_view kWindowIconAsset = "/logo.svg";

//! RGBA pixels, 4 bytes a pixel (red, green, blue, alpha), rows from top to bottom.
struct WindowIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

//! The icon rendered `size` pixels square; a size below 1 counts as 32. Internal when the
//! asset is missing or does not decode, naming why.
Result<WindowIcon> window_icon_from_assets(const AssetTable& assets, int size);

//! How the window reports an icon that could not be loaded: it then has none.
inline constexpr std::string_view kWindowIconFailure =
    "failed to load the default window icon from the application icon resource: ";

}  // namespace corvanite::desktop
