#include "desktop/commands/app_commands.h"

#include <string>

#include "core/engine_health.h"
#include "core/storage/environment_commands.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {
namespace {

Status app_ready(AppHandle& app) {
  app.show_main_window();
  return {};
}

Result<EngineHealthReport> get_engine_health(const CoreEngine& engine) { return build_engine_health_report(engine); }

Result<EngineHealthReport> toggle_server(const std::string& server_kind, const CoreEngine& engine) {
  return toggle_local_server(engine, server_kind);
}

}  // namespace

std::vector<CommandRow> app_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&app_ready>(
      "app_ready", {},
      "The UI has rendered with its styles: show the main window (it starts hidden so the\n"
      "page is never seen unstyled)."));
  rows.push_back(bind_command<&get_engine_health>(
      "get_engine_health", {},
      "Retrieve the current Corvanite engine health report, active environment, and local server status."));
  rows.push_back(bind_command<&set_active_environment>(
      "set_active_environment", {"envId"},
      "Set the active workspace environment by ID (`env-local`, `env-staging`, `env-prod`, or custom)."));
  rows.push_back(bind_command<&toggle_server>("toggle_local_server", {"serverKind"},
                                              "Toggle one of the built-in local servers (`proxy`, `mock`, `webhook`)."));
  return rows;
}

}  // namespace corvanite::desktop
