#pragma once
// The demo GraphQL API over WebSocket at /__debug/graphql, in the "graphql-transport-ws"
// protocol or the older "graphql-ws" one: the initialisation wait and refusal, and then
// queries, mutations and subscriptions started by "subscribe" (or "start"), each run as
// a task of its own that writes through the session's outgoing queue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include "core/runtime/task_group.h"
#include "core/servers/ws_frame_limit.h"

namespace corvanite {

//! The token a "connection_init" payload may carry to be refused with 4403 "Forbidden":
//! the demo's revoked credential.
inline constexpr std::string_view kDemoGraphqlRefusedToken = "denied";

//! Running operations one connection may hold; one more ends the session.
inline constexpr std::size_t kDemoGraphqlMaxOperations = 1000;

//! More than this many bytes waiting for a client that does not read ends its session.
inline constexpr std::uint64_t kDemoGraphqlMaxQueuedBytes = 16u << 20;

//! Serves the connection until the session ends: no "connection_init" within `init_wait`
//! (close 4408), the refused token (close 4403), "connection_terminate", the client
//! closes or goes away, a write fails, or a bound above is passed. Under graphql-ws the
//! server sends "ka" every `keep_alive_period`. Every running operation is cancelled at
//! the end. The caller drops the connection afterwards. The session's reader and tickers
//! run in `tasks`, the server's.
boost::asio::awaitable<void> demo_graphql_ws_session(
    ServerWsStream& ws, bool legacy_graphql_ws,
    std::chrono::milliseconds init_wait, std::chrono::milliseconds keep_alive_period, TaskGroup& tasks);

}  // namespace corvanite
