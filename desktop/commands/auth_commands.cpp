// Authentication commands, in the order of the typed command list.

#include "desktop/commands/auth_commands.h"

#include <vector>

#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

std::vector<CommandRow> auth_command_rows() {
  std::vector<CommandRow> rows;
  return rows;
}

}  // namespace corvanite::desktop
