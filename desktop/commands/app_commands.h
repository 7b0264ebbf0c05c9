#pragma once
// Command rows by area. Each family lists its rows in the order of the typed command list.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The engine as a whole: `app_ready`, `get_engine_health`, `set_active_environment`,
//! `toggle_local_server`.
std::vector<CommandRow> app_command_rows();
//! `list_collections`, `create_collection`, `save_collection_request`.
std::vector<CommandRow> collection_command_rows();
//! The environment editor's commands, `list_environment_details` to `get_raw_environment_sqlite_json`.
std::vector<CommandRow> environment_command_rows();
//! `search_history`, `delete_history_entry`, `clear_history`.
std::vector<CommandRow> history_command_rows();
//! `get_global_network_settings`, `set_global_network_settings`.
std::vector<CommandRow> network_command_rows();

}  // namespace corvanite::desktop
