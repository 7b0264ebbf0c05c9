#pragma once
// The mock servers' commands: the servers (list, create, update, delete, start, stop,
// autostart) and their routes (list, save, delete, set, and imports from a collection or
// an OpenAPI file).

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! mock_list_servers … mock_autostart, in the order of the typed command list (before
//! the Mock & Chaos feed's commands).
std::vector<CommandRow> mock_server_command_rows();

//! mock_list_routes … mock_set_routes, in the order of the typed command list (after the
//! feed's commands, before the shared state's).
std::vector<CommandRow> mock_route_command_rows();

//! mock_import_collection, mock_sync_collection, mock_import_openapi, in the order of the
//! typed command list (after the shared state's commands, before chaos).
std::vector<CommandRow> mock_import_command_rows();

}  // namespace corvanite::desktop
