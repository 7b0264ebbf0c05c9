#pragma once
// The flow commands: checking a flow as the editor holds it (`flow_validate`).

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> flow_command_rows();

}  // namespace corvanite::desktop
