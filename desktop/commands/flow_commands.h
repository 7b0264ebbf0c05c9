#pragma once
// The flow commands: the saved flows, checking a flow as the editor holds it, the stored
// runs and the event feed.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> flow_command_rows();

}  // namespace corvanite::desktop
