#include "desktop/commands/app_commands.h"

#include <chrono>

#include "desktop/bridge/binder.h"

namespace corvanite::desktop {
namespace {

Status app_ready(AppHandle& app) {
  app.show_main_window();
  return {};
}

//! The part of the engine health report that exists so far; the full report (runtime,
//! environments, local servers) replaces it once those areas exist.
Result<nlohmann::ordered_json> get_engine_health(const CoreEngine& engine) {
  nlohmann::ordered_json report;
  report["status"] = "ok";
  report["version"] = CORVANITE_VERSION;
  report["uptime_secs"] =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - engine.started_at).count();
  return report;
}

}  // namespace

std::vector<CommandRow> app_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&app_ready>(
      "app_ready", {},
      "Signals that the user interface has rendered with its styles. The main window starts hidden so that the "
      "page is never seen unstyled; this shows and focuses it."));
  rows.push_back(bind_command<&get_engine_health>("get_engine_health", {},
                                                  "Reports the engine's health: status, version and uptime."));
  return rows;
}

}  // namespace corvanite::desktop
