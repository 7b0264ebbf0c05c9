#pragma once
// One page's command bridge on the headless server: the WebSocket at /ipc, from its
// handshake (once Host, Origin and the token have been checked) to its close. Frames are
// described in desktop/headless/headless_server.h.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/servers/http1/http1_connection.h"
#include "desktop/bridge/call_router.h"
#include "desktop/headless/bridge_timeouts.h"

namespace corvanite::desktop {

//! Takes `exchange`'s socket over as a WebSocket, answers the upgrade `req` with the
//! subprotocol `protocol` (the one that carried the right token), then routes the page's
//! calls through `router` and writes their replies and channel frames until either side
//! closes, or until the page has been quiet for longer than `timeouts` allow. Runs on the
//! connection's task group, which ends it with the server.
boost::asio::awaitable<void> serve_bridge_session(const Http1Request& req, Http1Exchange& exchange,
                                                  std::string protocol, const CallRouter& router,
                                                  BridgeTimeouts timeouts = {});

}  // namespace corvanite::desktop
