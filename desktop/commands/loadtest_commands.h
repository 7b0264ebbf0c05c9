#pragma once
// The load-test commands: a test started, watched and stopped, and its stored reports
// listed, read, deleted and exported.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> loadtest_command_rows();

}  // namespace corvanite::desktop
