#pragma once
// The data-run commands: datasets loaded from a file or parsed from pasted text, and the
// run history (listed, reopened, deleted, cleared).

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> data_run_command_rows();

//! An addition beside the typed list: `data_run_rows`, the results screen's pages of a
//! saved run.
std::vector<CommandRow> data_run_page_command_rows();

}  // namespace corvanite::desktop
