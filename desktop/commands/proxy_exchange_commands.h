#pragma once
// The commands of the capture proxy's log: following its events, listing, opening,
// deleting and clearing the captured exchanges.

#include <vector>

#include "core/proxy/proxy_types.h"
#include "core/runtime/subscriber_list.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> proxy_exchange_command_rows();

//! The callback of one subscriber: each event leaves as one compact JSON text on the
//! channel; false once the channel can deliver no more, which drops the subscriber.
SubscriberList<ProxyEvent>::Callback proxy_event_sender(Channel<ProxyEvent> channel);

}  // namespace corvanite::desktop
