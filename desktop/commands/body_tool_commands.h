#pragma once
// Request-editor tools over a body text: `strip_disabled_body_paths`.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> body_tool_command_rows();

}  // namespace corvanite::desktop
