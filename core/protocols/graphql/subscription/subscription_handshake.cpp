/*
 * Opens the WebSocket of a GraphQL subscription and brings it to the point where the operation has
 * been sent. The steps have a fixed order: upgrade, choice of dialect, `connection_init`, wait for
 * `connection_ack`, then the operation message. The entries for these messages collect in one
 * batch, which leaves with the open stream, the dialect and the connect info as the session's
 * start. Every failure returns an error instead, so the caller gets either a subscription already
 * requested or nothing.
 */
#include "core/protocols/graphql/subscription/subscription_handshake.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/http/hop_types.h"
#include "core/jsonpath/value_text.h"
#include "core/protocols/graphql/subscription/subscription_wire.h"
#include "core/protocols/live/live_task.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/live/websocket_errors.h"
#include "core/protocols/websocket/ws_handshake.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTransportWs = "graphql-transport-ws";
constexpr std::string_view kLegacyWs = "graphql-ws";
constexpr std::string_view kNoSubprotocolWarning = "The server did not pick a subprotocol; speaking graphql-transport-ws.";
// Matched as part of a warning's text further down, so it must keep the wording used by the code
// that writes that warning.
constexpr std::string_view kUnpickedSubprotocols = "did not pick any of the offered subprotocols";
//! "No connection_ack within 10s: …", with the wait in whole seconds (else milliseconds).
std::string no_ack_text(std::chrono::milliseconds wait) {
  // A wait of 10000 ms reads `10s`, while 1500 ms reads `1500ms` instead of being cut to one
  // second.
  const std::string within =
      wait.count() % 1000 == 0 ? fmt::format("{}s", wait.count() / 1000) : fmt::format("{}ms", wait.count());
  return fmt::format(
      "No connection_ack within {}: is this a GraphQL subscription endpoint (graphql-transport-ws / graphql-ws)?", within);
}
constexpr std::string_view kClosedDuringInit = "The server closed the connection during connection_init";

//! Whole microseconds from `from` to `to`, saturating.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left under the maximum, since testing `a + b` itself would already
  // have wrapped around.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

//! The operation payload: `query`, then `variables` and `operationName` when given.
reader::Value operation_payload(const SubscriptionHandshakeConfig& config) {
  std::vector<std::pair<std::string, reader::Value>> members;
  members.emplace_back("query", reader::Value::of_string(config.query));
  if (config.variables) members.emplace_back("variables", *config.variables);
  // An empty name counts as none, so the server sees no `operationName` member rather than an
  // empty string.
  if (config.operation_name && !config.operation_name->empty()) {
    members.emplace_back("operationName", reader::Value::of_string(*config.operation_name));
  }
  return json_object(std::move(members));
}

}  // namespace

// Sends the operation only after the acknowledgement. The wait for that is limited by `ack_wait`;
// the upgrade before it has no limit in this function, as the caller runs the whole handshake
// under the request's timeout.
asio::awaitable<Result<OpenSubscription>> graphql_subscription_handshake(Runtime& runtime,
                                                                         SubscriptionHandshakeConfig config) {
  const auto started = Clock::now();
  // Both dialects are offered, the newer one first; the server's answer decides which message
  // names are used below.
  config.connect.subprotocols = {std::string(kTransportWs), std::string(kLegacyWs)};
  auto opened = co_await websocket_client_handshake(runtime, "", std::move(config.connect), 0);
  WsConnected connected = CORV_TRY_CO(std::move(opened));
  WsStream& connection = *connected.stream;

  // The general warning about unpicked subprotocols is dropped because the more precise one below,
  // naming the dialect in use, takes its place.
  std::vector<std::string> warnings;
  for (auto& warning : connected.info.warnings) {
    if (warning.find(kUnpickedSubprotocols) == std::string::npos) warnings.push_back(std::move(warning));
  }
  // Only an explicit `graphql-ws` switches to the legacy dialect; without a picked subprotocol the
  // default stays.
  SubscriptionDialect dialect = SubscriptionDialect::GraphqlTransportWs;
  if (!connected.info.subprotocol) {
    warnings.emplace_back(kNoSubprotocolWarning);
  } else if (*connected.info.subprotocol == kLegacyWs) {
    dialect = SubscriptionDialect::GraphqlWs;
  }
  const bool legacy = dialect == SubscriptionDialect::GraphqlWs;

  LiveBatch batch(std::move(config.channel));
  batch.opened_at = connected.opened_at;

  std::vector<std::pair<std::string, reader::Value>> init_members;
  init_members.emplace_back("type", reader::Value::of_string("connection_init"));
  std::string init_data;
  if (config.connection_params) {
    // The text for the event entry must be made before the params are moved into the message.
    // Without params the message has no `payload` member and the entry's text is empty.
    init_data = jsonpath::compact_json(*config.connection_params);
    init_members.emplace_back("payload", std::move(*config.connection_params));
  }
  const reader::Value init_message = json_object(std::move(init_members));
  auto init_sent = co_await send_json_message(connection, init_message);
  CORV_TRY_CO(std::move(init_sent));
  // The entry is added after the send has succeeded, so the batch does not show a message that
  // failed to go out.
  LivePacket init_packet = live_packet_new("connection_init");
  init_packet.control = true;
  push_live_entry(batch, LiveDirection::Sent, std::move(init_packet), init_data);

  // One deadline for the whole wait: pings, keep-alives and unknown messages do not move it.
  const auto deadline = Clock::now() + config.ack_wait;
  SubscriptionReader reader(connected.stream);
  for (bool acknowledged = false; !acknowledged;) {
    // Rounding up keeps a remainder such as 0.4 ms as a 1 ms wait; truncation would make it 0 and
    // end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) co_return make_error(CoreErrorKind::NetworkError, no_ack_text(config.ack_wait));
    auto next = co_await run_with_timeout(reader.next(), left);
    // An empty result means that the remaining time ran out during the read; it gives the same
    // error as a deadline found already passed.
    if (!next) co_return make_error(CoreErrorKind::NetworkError, no_ack_text(config.ack_wait));
    switch (next->kind) {
      case SubscriptionIncoming::Kind::Ended:
        co_return make_error(CoreErrorKind::NetworkError, std::string(kClosedDuringInit));
      case SubscriptionIncoming::Kind::Failed:
        co_return make_error(CoreErrorKind::NetworkError,
                             "Waiting for connection_ack: " + describe_websocket_error(next->error));
      case SubscriptionIncoming::Kind::Close:
        co_return make_error(CoreErrorKind::NetworkError,
                             std::string(kClosedDuringInit) + " (" + describe_graphql_close(next->close) + ")");
      case SubscriptionIncoming::Kind::Other:
        // `continue` goes on with the enclosing loop and reads the next message, whereas the
        // `break` for text only leaves the switch and reaches the parsing below.
        continue;
      case SubscriptionIncoming::Kind::Text:
        break;
    }
    auto message = parse_server_message(next->text);
    // Text that cannot be parsed or has no type is skipped, not treated as a failure; the deadline
    // still bounds how long this can go on.
    if (!message || !message->type) continue;
    if (*message->type == "connection_ack") {
      LivePacket ack = live_packet_new("connection_ack");
      ack.control = true;
      push_live_entry(batch, LiveDirection::Received, std::move(ack),
                      message->has_payload ? jsonpath::compact_json(message->payload) : std::string());
      acknowledged = true;
    } else if (*message->type == "connection_error") {
      // A refusal by the server is reported as an authentication error, which sets it apart from
      // the network errors for timeouts and closed connections.
      co_return make_error(CoreErrorKind::AuthError,
                           "The server refused connection_init: " +
                               (message->has_payload ? describe_graphql_errors(message->payload) : "no reason given"));
    } else if (*message->type == "ping") {
      // Pings are answered even before the acknowledgement, in either dialect. The exchange adds
      // no entry to the batch.
      const reader::Value pong = json_type_message("pong");
      auto pong_sent = co_await send_json_message(connection, pong);
      CORV_TRY_CO(std::move(pong_sent));
    }
  }

  reader::Value payload = operation_payload(config);
  // Rendered before the payload is moved into the message; the entry shows this payload alone,
  // without the surrounding `type` and `id`.
  std::string payload_text = jsonpath::compact_json(payload);
  // The dialects differ in the name of this message, while the payload is built the same way for
  // both.
  const std::string_view operation_type = legacy ? "start" : "subscribe";
  const reader::Value operation_message = subscription_message(operation_type, std::move(payload));
  auto operation_sent = co_await send_json_message(connection, operation_message);
  CORV_TRY_CO(std::move(operation_sent));
  LivePacket operation = live_packet_new(operation_type);
  operation.name = config.label;
  operation = live_packet_with_tag(std::move(operation), "id " + std::string(kSubscriptionId));
  push_live_entry(batch, LiveDirection::Sent, std::move(operation), payload_text);
  const auto finished = Clock::now();

  // The batch and the label move into the result here, so from now on the label is read from
  // `open`. `info` refers to the member inside `open`, and filling it completes the value returned
  // at the end.
  OpenSubscription open{connected.stream, std::move(batch), std::move(config.label), dialect, LiveConnectInfo{}};
  LiveConnectInfo& info = open.info;
  info.url = std::move(connected.info.url);
  info.remote_addr = std::move(connected.info.remote_addr);
  info.tls = std::move(connected.info.tls);
  const WsTiming& ws = connected.info.timing;
  // The upgrade phase also covers the exchange up to the sent operation: 40000 µs for the upgrade
  // and 25000 µs afterwards give 65000. The last value is measured separately, from the start of
  // this function.
  info.timing = LiveTiming{ws.dns_lookup_us,
                           ws.tcp_connect_us,
                           ws.proxy_tunnel_us,
                           ws.tls_handshake_us,
                           saturating_add(ws.upgrade_us, micros_between(connected.opened_at, finished)),
                           micros_between(started, finished)};
  info.details.push_back(key_value_row("Subprotocol", legacy ? kLegacyWs : kTransportWs));
  info.details.push_back(key_value_row("Subscription", open.label));
  info.details.push_back(key_value_row("Subscription id", kSubscriptionId));
  info.request_headers = std::move(connected.info.request_headers);
  info.response_headers = std::move(connected.info.response_headers);
  info.warnings = std::move(warnings);
  info.connected_at_ms = unix_now_ms();
  co_return open;
}

}  // namespace corvanite
