#pragma once
// Commands that send an HTTP request from an editor tab and stop one in flight.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> http_command_rows();

}  // namespace corvanite::desktop
