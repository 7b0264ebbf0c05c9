/*
 * Finds, reads and writes the JSON file that carries the window's geometry and flags between runs.
 * The path function gives an empty path when no folder is known, and load and save both treat that
 * as nothing to do. Load and save share one layout, an object under "main", so a key renamed in
 * one must be renamed in the other.
 */
#include "desktop/shell/window_state.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "core/util/json_depth.h"

namespace corvanite::desktop {

std::filesystem::path window_state_path() {
  std::filesystem::path base;
  // Only an absolute value counts: "cfg" or an empty string falls through to HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') base = config;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::filesystem::path(home) / ".config";
  else return {};
  return base / "corvanite" / ".window-state.json";
}

std::optional<WindowState> load_window_state(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto read = parse_json_bounded<nlohmann::json>(text);
  if (!read || !read->is_object()) return std::nullopt;
  const nlohmann::json& doc = *read;
  auto main = doc.find("main");
  if (main == doc.end() || !main->is_object()) return std::nullopt;
  WindowState state;
  // A fractional number such as 800.5, a string or a missing key all read as absent, so one bad
  // entry does not discard the rest.
  auto int_of = [&](const char* key) -> std::optional<int> {
    auto it = main->find(key);
    if (it == main->end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
  };
  auto bool_of = [&](const char* key, bool fallback) {
    auto it = main->find(key);
    return it != main->end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  state.width = int_of("width").value_or(0);
  state.height = int_of("height").value_or(0);
  state.x = int_of("x");
  state.y = int_of("y");
  state.maximized = bool_of("maximized", false);
  state.fullscreen = bool_of("fullscreen", false);
  state.decorations = bool_of("decorations", true);
  return state;
}

void save_window_state(const std::filesystem::path& path, const WindowState& state) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // The ordered type writes keys in the order they are added here.
  nlohmann::ordered_json main{{"width", state.width}, {"height", state.height}};
  // An unset position is left out, so loading gives an empty optional again rather than 0.
  if (state.x) main["x"] = *state.x;
  if (state.y) main["y"] = *state.y;
  main["maximized"] = state.maximized;
  main["fullscreen"] = state.fullscreen;
  main["decorations"] = state.decorations;
  // Written beside and renamed, so a crash never leaves half a file.
  const auto tmp = path.string() + ".tmp";
  {
    // The inner scope closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return;
    out << nlohmann::ordered_json{{"main", main}}.dump(2) << '\n';
    if (!out) return;
  }
  std::filesystem::rename(tmp, path, ec);
}

}  // namespace corvanite::desktop
