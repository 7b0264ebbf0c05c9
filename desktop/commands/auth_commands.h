#pragma once
// Authentication commands: OAuth 2.0 tokens, secret reveal, JWT preview and inspection.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> auth_command_rows();

}  // namespace corvanite::desktop
