#pragma once
// Commands over the workspace store: environments, request history, network settings.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The environment editor's commands, `list_environment_details` to `get_raw_environment_sqlite_json`.
std::vector<CommandRow> environment_command_rows();
//! `search_history`, `delete_history_entry`, `clear_history`.
std::vector<CommandRow> history_command_rows();
//! `get_global_network_settings`, `set_global_network_settings`.
std::vector<CommandRow> network_command_rows();

}  // namespace corvanite::desktop
