#pragma once
// Commands of the application and the engine as a whole.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> app_command_rows();

}  // namespace corvanite::desktop
