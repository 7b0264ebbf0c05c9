#pragma once
// Request-editor tools: `format_json_body`, `strip_disabled_body_paths`, `generate_code_snippet`.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> body_tool_command_rows();

}  // namespace corvanite::desktop
