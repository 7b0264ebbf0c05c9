#pragma once
// The commands of a tab's GraphQL subscription: subscribe checks the tab, picks the
// subscription operation, settles the endpoint, the connection parameters and the
// variables, prepares the connection like every live connect and runs the handshake under
// the request's timeout; once the server has acknowledged, the session streams into the
// tab's event channel. Unsubscribe stops the tab's subscription, or abandons its connect.
//
// The registry is the live layer's (`ProtocolContext::live->graphql`), keyed by the tab's id:
// at most one subscription per tab, and connection numbers decide between overlapping
// subscribes of one tab.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/protocols/protocol_context.h"
#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/protocols/live/live_types.h"

namespace corvanite {

//! Starts the tab's subscription (session id = tab id) and answers with the connect
//! information once the operation has been sent; the session's events go to `channel`.
//! A failed connect sends nothing there.
boost::asio::awaitable<Result<LiveConnectInfo>> graphql_subscribe_core(RequestTabState tab, LiveEventSink channel,
                                                                       ProtocolContext engine);

//! Stops the tab's subscription: true when a running session was told to stop or a
//! connect was abandoned; false when the tab had none (or its session had already ended).
bool graphql_unsubscribe(std::string session_id, const ProtocolContext& engine);

}  // namespace corvanite
