#include "desktop/commands/app_commands.h"

#include "core/commands/active_environment.h"
#include "core/engine_health.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

Status app_ready(AppHandle& app) {
  app.show_main_window();
  return {};
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kActiveEnvironmentNotSaved[] = "the active environment was not changed";

}  // namespace

std::vector<CommandRow> app_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&app_ready>(
      "app_ready", {},
      "The UI has rendered with its styles: show the main window (it starts hidden so the\n"
      "page is never seen unstyled)."));
  rows.push_back(bind_command<on_blocking_pool<&build_engine_health_report>>(
      "get_engine_health", {},
      "Retrieve the current Corvanite engine health report, active environment, and local server status."));
  rows.push_back(
      bind_command<writes_in_call_order<&set_active_environment, kEnvironmentWrites, kActiveEnvironmentNotSaved>>(
          "set_active_environment", {"envId"},
          "Set the active workspace environment by ID (`env-local`, `env-staging`, `env-prod`, or custom)."));
  rows.push_back(bind_command<&toggle_local_server>(
      "toggle_local_server", {"serverKind"}, "Toggle one of the built-in local servers (`proxy`, `mock`, `webhook`)."));
  return rows;
}

}  // namespace corvanite::desktop
