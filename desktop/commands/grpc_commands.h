#pragma once
// The gRPC commands: loading a tab's service descriptors, starting the demo gRPC server.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> grpc_command_rows();

}  // namespace corvanite::desktop
