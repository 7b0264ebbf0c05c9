#pragma once
// Commands on the engine as a whole.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! `app_ready`, `get_engine_health`, `set_active_environment`, `toggle_local_server`.
std::vector<CommandRow> app_command_rows();
//! `list_collections`, `create_collection`, `save_collection_request`, `reload_collections`,
//! `subscribe_collection_watcher`.
std::vector<CommandRow> collection_command_rows();
//! The edits of folders, requests and collections, `create_folder` to `set_folder_network`.
std::vector<CommandRow> collection_edit_command_rows();
//! `set_collection_auth`, `set_folder_auth`.
std::vector<CommandRow> collection_auth_command_rows();

}  // namespace corvanite::desktop
