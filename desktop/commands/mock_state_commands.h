#pragma once
// The State tab's commands over the shared mock state: mock_state_list, mock_state_set,
// mock_state_delete and mock_state_clear.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The mock_state_ commands, in the order of the typed command list.
std::vector<CommandRow> mock_state_command_rows();

}  // namespace corvanite::desktop
