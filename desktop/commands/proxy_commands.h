#pragma once
// The capture proxy's lifecycle commands (its status, start, stop, the start at launch and
// its settings) and its Root CA commands (export, renewal).

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> proxy_command_rows();

//! The Root CA's export and renewal, listed after the capture log's commands.
std::vector<CommandRow> proxy_ca_command_rows();

}  // namespace corvanite::desktop
