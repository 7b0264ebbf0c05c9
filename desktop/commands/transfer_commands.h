#pragma once
// Bringing requests in from outside: `import_pasted_request`, `import_collections_preview`
// and `import_collections`.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

std::vector<CommandRow> transfer_command_rows();

}  // namespace corvanite::desktop
