#pragma once
// The webhook receiver's commands: its status, start, stop, start at launch, settings and
// live feed; the inboxes (list, create, update, delete) and the hits an inbox captured
// (list, delete, clear).

#include <vector>

#include "core/runtime/subscriber_list.h"
#include "core/webhook/webhook_event.h"
#include "desktop/bridge/arg_readers.h"
#include "desktop/bridge/command_table.h"

namespace corvanite::desktop {

//! The typed commands, in the order of the typed command list.
std::vector<CommandRow> webhook_command_rows();

//! The callback of one subscriber: each event leaves as one compact JSON text on the
//! channel; false once the channel can deliver no more, which drops the subscriber.
SubscriberList<WebhookEvent>::Callback webhook_event_sender(Channel<WebhookEvent> channel);

}  // namespace corvanite::desktop
