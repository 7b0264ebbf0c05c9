#pragma once
// The capture proxy's lifecycle commands: its status, start, stop and the start at launch.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> proxy_command_rows();

}  // namespace corvanite::desktop
