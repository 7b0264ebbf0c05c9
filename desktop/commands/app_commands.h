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

}  // namespace corvanite::desktop
