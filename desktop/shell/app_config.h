#pragma once
// The application's fixed configuration: names, version and the one window. Nothing
// here is read from files, options or the environment.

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

//! The scheme under which the window loads the app's pages (kept apart from the
//! request alias "corvanite://").
inline constexpr std::string_view kAppScheme = kAppPageScheme;
//! Seconds after set-up at which the window is shown when the page never calls app_ready.
inline constexpr int kStartupShowDelaySeconds = 6;

}  // namespace corvanite::desktop
