#pragma once
// Commands shared by the live protocols' sessions (MQTT, Socket.IO, GraphQL
// subscriptions), and the event sink their connect commands hand to a session.

#include <vector>

#include "core/protocols/live/live_types.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> live_command_rows();

//! The sink around a connect command's `onEvent` channel: it shares the channel and
//! writes each event as one compact JSON text. A delivery that fails (the interface has
//! let the channel go) is dropped without a report; the session goes on.
LiveEventSink live_event_sink(Channel<LiveEvent> channel);

}  // namespace corvanite::desktop
