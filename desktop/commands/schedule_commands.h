#pragma once
// Schedules: the preview of a cron expression's next run times.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> schedule_command_rows();

}  // namespace corvanite::desktop
