#pragma once
// The "Chain from request" picker's commands: `get_chain_source`, `preview_chain_value`.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> chaining_command_rows();

}  // namespace corvanite::desktop
