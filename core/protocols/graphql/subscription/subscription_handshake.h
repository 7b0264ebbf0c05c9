#pragma once
// Opening a GraphQL subscription: the WebSocket connection with both GraphQL-over-WebSocket
// subprotocols offered (graphql-transport-ws first), the dialect settled from the server's
// pick, `connection_init` and its acknowledgement within 10 s (kConnectionAckWait), and the operation
// sent under the id "1". The three messages are recorded as live entries; the open
// connection, the batch holding them, the dialect and the connect reply go to the session.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/protocols/live/live_batch.h"
#include "core/protocols/live/live_types.h"
#include "core/protocols/websocket/ws_stream.h"
#include "core/protocols/websocket/ws_types.h"
#include "core/reader/value.h"

namespace corvanite {

class Runtime;

//! The two GraphQL-over-WebSocket protocols. What this side sends depends on it; what the
//! server sends is understood in both.
enum class SubscriptionDialect : std::uint8_t { GraphqlTransportWs, GraphqlWs };

//! How long the server has to acknowledge `connection_init` in the application; messages
//! in between do not extend it.
inline constexpr std::chrono::seconds kConnectionAckWait{10};

//! What the connect hands to the handshake.
struct SubscriptionHandshakeConfig {
  WsConnectSettings connect;  //!< its offered subprotocols are replaced by the two protocols
  std::string query;
  std::string label;  //!< the operation's name, or "subscription"; the name of its entries
  std::optional<std::string> operation_name;
  std::optional<reader::Value> variables;
  std::optional<reader::Value> connection_params;  //!< the `payload` of `connection_init`
  LiveEventSink channel;                           //!< where the batch sends its events
  //! How long the server has to acknowledge `connection_init`.
  std::chrono::milliseconds ack_wait = kConnectionAckWait;
};

//! A subscription whose operation has been sent.
struct OpenSubscription {
  std::shared_ptr<WsStream> connection;
  LiveBatch batch;  //!< holds the handshake's three entries, not flushed yet
  std::string label;
  SubscriptionDialect dialect = SubscriptionDialect::GraphqlTransportWs;
  LiveConnectInfo info;  //!< `session_id` and `connection_id` are left for the connect
};

//! Opens the subscription. The WebSocket handshake's failure passes unchanged; later
//! failures are NetworkError (no acknowledgement in time, the connection closed or failed
//! before it, a failed send) or AuthError (the server refused `connection_init`).
//! Abandoning it at any wait drops the connection and the unsent entries.
boost::asio::awaitable<Result<OpenSubscription>> graphql_subscription_handshake(Runtime& runtime,
                                                                                SubscriptionHandshakeConfig config);

}  // namespace corvanite
