#pragma once
// The application's fixed configuration: names, version, the one window and what the
// program says about itself. Nothing here is read from files, options or the environment.

#include <cstddef>
#include <string_view>

#include "core/models/local_servers.h"

namespace corvanite::desktop {

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  std::string_view url;  //!< page loaded from the asset table
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool visible = false;  //!< starts hidden; app_ready or the 6-second task shows it
  bool resizable = true;
  bool decorations = true;
};

struct AppConfig {
  std::string_view product_name = "Corvanite";
  std::string_view version = CORVANITE_VERSION;  //!< the project version CMake defines
  //! Reverse-domain application identifier, 21 characters.
  std::string_view identifier = "app.corvanite.desktop";
  std::string_view package_name = "corvanite-desktop";
  std::string_view deep_link_scheme = "corvanite";
  std::string_view dev_url = "http://localhost:1420/";
  std::string_view frontend_dist = "../dist";
  WindowSettings main_window{
      .label = "main",
      .title = "Corvanite — Local-First API Client & Protocol Inspector",
      .url = "index.html",
      .width = 1440,
      .height = 900,
      .min_width = 1024,
      .min_height = 640,
      .visible = false,
  };
};

inline constexpr AppConfig kAppConfig{};

//! A version's three numbers; the version text has no pre-release or build part.
struct PackageVersion {
  unsigned major = 0, minor = 0, patch = 0;
  bool valid = false;  //!< the text was three dot-separated decimal numbers
};

constexpr PackageVersion parse_package_version(std::string_view text) {
  PackageVersion out;
  unsigned* parts[] = {&out.major, &out.minor, &out.patch};
  std::size_t part = 0;
  bool digits = false;
  for (char c : text) {
    if (c == '.') {
      if (!digits || ++part > 2) return {};
      digits = false;
    } else if (c >= '0' && c <= '9') {
      if (digits && *parts[part] == 0) return {};  // no leading zeros
      *parts[part] = *parts[part] * 10 + static_cast<unsigned>(c - '0');
      digits = true;
    } else {
      return {};
    }
  }
  out.valid = part == 2 && digits;
  return out;
}

//! What the program says about itself (`corvanite --version`).
struct PackageInfo {
  std::string_view name = kAppConfig.product_name;
  std::string_view version = kAppConfig.version;
  std::string_view authors = "Corvanite Team";
  std::string_view description = "Corvanite Desktop Shell (GTK 3, WebKitGTK 4.1)";
  std::string_view package_name = kAppConfig.package_name;
};

inline constexpr PackageInfo kPackageInfo{};
static_assert(parse_package_version(kPackageInfo.version).valid, "the project version is not major.minor.patch");

//! The scheme under which the window loads the app's pages (kept apart from the
//! request alias "corvanite://").
inline constexpr std::string_view kAppScheme = kAppPageScheme;
//! Seconds after set-up at which the window is shown when the page never calls app_ready.
inline constexpr int kStartupShowDelaySeconds = 6;

}  // namespace corvanite::desktop
