#pragma once
// The webhook inboxes' commands: list, create, update and delete inboxes, and list,
// delete and clear the hits an inbox captured.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> webhook_command_rows();

}  // namespace corvanite::desktop
