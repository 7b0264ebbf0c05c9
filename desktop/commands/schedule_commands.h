#pragma once
// Schedules: list, save, delete, enable, their runs, the preview of a cron expression, and
// the subscription to schedule events.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> schedule_command_rows();

}  // namespace corvanite::desktop
