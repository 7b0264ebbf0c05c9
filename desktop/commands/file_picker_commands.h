#pragma once
// What the served page's own file picker and the import's dropped files need from the
// engine: `list_directory`, `list_start_folders` and `keep_dropped_file`.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> file_picker_command_rows();

}  // namespace corvanite::desktop
