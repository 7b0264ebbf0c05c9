#pragma once
// The Mock & Chaos commands of the chaos engine: the feed's subscription (mock_subscribe,
// mock_unsubscribe), the policy, the presets, the live log and its counters, and the probe
// of a mock server.

#include <vector>

#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! mock_subscribe and mock_unsubscribe, in the order of the typed command list (after the
//! mock servers' commands, before their routes').
std::vector<CommandRow> mock_feed_command_rows();

//! The chaos_ commands, in the order of the typed command list.
std::vector<CommandRow> chaos_command_rows();

}  // namespace corvanite::desktop
