#pragma once
// Views of large response bodies (open, search, JSONPath filter, rows) and the raw bytes
// of a recent execution (its body and its wire capture).

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> response_view_command_rows();

//! The raw-byte commands, which the typed list leaves out.
std::vector<CommandRow> raw_byte_command_rows();

}  // namespace corvanite::desktop
