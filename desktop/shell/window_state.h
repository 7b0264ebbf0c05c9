#pragma once
// The window's size, position, maximized, decorations and full-screen state, kept in
// ".window-state.json" under the user's configuration folder. Visibility is never saved:
// the window always starts hidden.

#include <filesystem>
#include <optional>

namespace corvanite::desktop {

struct WindowState {
  int width = 0, height = 0;
  std::optional<int> x, y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
};

//! $XDG_CONFIG_HOME/corvanite/.window-state.json (default ~/.config/corvanite/...).
std::filesystem::path window_state_path();

//! None when the file is missing or unreadable (the defaults apply then).
std::optional<WindowState> load_window_state(const std::filesystem::path& path);
//! Failures are ignored: the state is a convenience.
void save_window_state(const std::filesystem::path& path, const WindowState& state);

}  // namespace corvanite::desktop
