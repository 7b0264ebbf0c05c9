#pragma once
// A running GraphQL subscription: every server message becomes a live entry of the tab
// (batched on a 50 ms tick that skips missed ticks), the server's `ping` is answered, a
// stop command or the end of the command queue unsubscribes, and the session ends with
// exactly one `closed` event saying how it ended.

#include <boost/asio/awaitable.hpp>

#include "core/protocols/graphql/subscription/subscription_handshake.h"
#include "core/protocols/live/live_queue.h"

namespace corvanite {

//! The one command of a running subscription: unsubscribe.
struct GraphqlStop {};

//! Runs the subscription to its end. A stop command ends it "Unsubscribed by you"; the
//! queue ending without one (the tab closed, or a newer subscribe replaced it) ends it
//! "Unsubscribed (tab closed)". Nothing the server sends fails it.
boost::asio::awaitable<void> graphql_subscription_session(OpenSubscription open, LiveReceiver<GraphqlStop> commands);

}  // namespace corvanite
