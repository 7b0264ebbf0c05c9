#pragma once
// The commands of a request tab's WebSocket connection: connect, send, ping, disconnect
// and the list of tabs with a connection.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> websocket_command_rows();

}  // namespace corvanite::desktop
