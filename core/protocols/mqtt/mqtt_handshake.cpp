/*
 * Opens the connection to the broker and carries the exchange up to an accepted CONNACK. The
 * parameters are checked first, so a bad topic, QoS or proxy costs no traffic; then come the
 * transport, CONNECT, and a bounded wait for the first packet. A failure at any step returns an
 * error, and the connection, owned here until the end, goes with it. On success the connection and
 * the batch with both packets pass to the session, and the timings and details go into the
 * connect's reply.
 */
#include "core/protocols/mqtt/mqtt_handshake.h"

#include <limits>

#include <fmt/core.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/http/outbound_proxy/proxy_target.h"
#include "core/http/send_request.h"
#include "core/http/transport_connect.h"
#include "core/protocols/live/live_task.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/mqtt/broker_url.h"
#include "core/protocols/mqtt/packet_text.h"
#include "core/protocols/mqtt/topic_rules.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Rounds down to whole microseconds, and gives 0 when no time has passed.
std::uint64_t micros_since_mark(Clock::time_point start) {
  const auto now = Clock::now();
  if (now <= start) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
  return static_cast<std::uint64_t>(us);
}

//! Every check that must pass before a connection is opened.
Status check_connect_params(const MqttConnectParams& params) {
  // The prefix tells the user that the will's topic is at fault and not a subscription's filter.
  if (params.will) {
    if (auto topic = check_mqtt_topic(params.will->topic); !topic) {
      return make_error(CoreErrorKind::InvalidConfig, "Last Will: " + topic.error().display());
    }
    CORV_TRY(parse_mqtt_qos(params.will->qos));
  }
  // Filters have a check of their own because they may hold the wildcards + and #, which a topic
  // may not. The first bad row fails the connect.
  for (const auto& [filter, qos] : params.subscriptions) {
    CORV_TRY(check_mqtt_topic_filter(filter));
    CORV_TRY(parse_mqtt_qos(qos));
  }
  // MQTT writes a string's length in two bytes, so 65,535 bytes is the longest id that can be
  // encoded.
  if (params.client_id.size() >= 65'536) return make_error(CoreErrorKind::InvalidConfig, "The Client ID is too long");
  return {};
}

// The rows shown for an open session. The username is listed, but the password is deliberately
// absent: keep it out when adding rows.
std::vector<KeyValueRow> detail_rows(const MqttConnectParams& params, bool session_present) {
  std::vector<KeyValueRow> rows;
  rows.push_back(key_value_row("Protocol", "MQTT 3.1.1"));
  rows.push_back(key_value_row("Client ID", params.client_id));
  rows.push_back(key_value_row("Session present", session_present ? "yes" : "no"));
  rows.push_back(key_value_row_owned(
      "Keep alive", params.keep_alive_secs == 0 ? std::string("off") : fmt::format("{}s", params.keep_alive_secs)));
  rows.push_back(key_value_row("Clean session", params.clean_session ? "yes" : "no"));
  if (params.username) rows.push_back(key_value_row("Username", *params.username));
  return rows;
}

//! The first packet, or none when the stream ended; none inside the outer optional when
//! the deadline passed first.
asio::awaitable<std::optional<Result<std::optional<MqttPacket>>>> read_within(MqttConnection& connection,
                                                                               std::chrono::milliseconds limit) {
  auto read = mqtt_read_packet(connection);
  co_return co_await run_with_timeout(std::move(read), limit);
}

//! A wait as the refusal names it: "10s", or "1500ms" when it is not whole seconds.
std::string wait_text(std::chrono::milliseconds wait) {
  return wait.count() % 1000 == 0 ? fmt::format("{}s", wait.count() / 1000) : fmt::format("{}ms", wait.count());
}

}  // namespace

MqttConnect mqtt_connect_packet(const MqttConnectParams& params) {
  MqttConnect connect;
  connect.client_id = params.client_id;
  connect.keep_alive = params.keep_alive_secs;
  connect.clean_session = params.clean_session;
  if (params.username || params.password) {
    // A token "abc" without a name gives the username "" and the password "abc", as MQTT 3.1.1
    // forbids the password flag without the username flag.
    connect.user_name = params.username.value_or("");
    connect.password = params.password;
  }
  connect.will = params.will;
  return connect;
}

asio::awaitable<Result<MqttHandshakeResult>> mqtt_handshake(std::shared_ptr<Runtime> runtime, MqttConnectParams params,
                                                            LiveEventSink sink) {
  // Taken before anything else, so the total covers name resolution, proxy and TLS.
  // `handshake_started` is taken later and covers only CONNECT to CONNACK.
  const auto started = Clock::now();
  // Host, port and TLS are read back from the display URL, so that text has to remain one
  // `parse_mqtt_broker_url` accepts.
  const MqttBrokerAddress broker = CORV_TRY_CO(parse_mqtt_broker_url(params.url));
  HopNetwork network = hop_network_from_settings(params.network);
  // Only a check: the result is not passed on, since `network` carries the proxy settings to
  // `connect_transport`. It must come before `network` is moved there.
  auto proxy = proxy_target_from_settings(network.proxy_mode, network.proxy_url);
  if (!proxy) co_return std::unexpected(std::move(proxy).error());
  CORV_TRY_CO(check_connect_params(params));

  std::vector<std::string> alpn;  // named: g++ 12 cannot keep a temporary across co_await
  auto connected = co_await connect_transport(*runtime, std::move(alpn), broker.host, std::move(network),
                                              params.client_cert_passphrase, broker.port, broker.tls);
  TransportConnection transport = CORV_TRY_CO(std::move(connected));
  // Shared because the session and its packet reader, a coroutine of its own, both hold the
  // connection.
  auto connection = std::make_shared<MqttConnection>(std::move(transport.stream));
  LiveBatch batch(std::move(sink));
  batch.opened_at = Clock::now();

  const MqttPacket connect(mqtt_connect_packet(params));
  const auto handshake_started = Clock::now();
  CORV_TRY_CO(encode_mqtt_packet(connect, connection->write_buffer));
  auto written = co_await mqtt_write_all(*connection);
  CORV_TRY_CO(std::move(written));
  {
    // Recorded after the write, so a CONNECT that failed to leave has no Sent entry.
    auto [packet, payload] = describe_mqtt_packet(connect);
    push_live_entry(batch, LiveDirection::Sent, std::move(packet), payload);
  }

  // This wait is separate from the tab's timeout. An empty `first` means that it ran out; an empty
  // packet inside it means that the broker closed the stream.
  auto first = co_await read_within(*connection, params.connack_wait);
  if (!first) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("No CONNACK from {} within {}: is this an MQTT broker (and is TLS right: mqtt:// "
                                     "vs mqtts://)?",
                                     params.url, wait_text(params.connack_wait)));
  }
  std::optional<MqttPacket> received = CORV_TRY_CO(std::move(*first));
  if (!received) {
    co_return make_error(CoreErrorKind::NetworkError,
                         params.url + " closed the connection before answering CONNECT (wrong port, TLS needed, or the "
                                      "broker rejected the client)");
  }
  auto [described, payload] = describe_mqtt_packet(*received);
  // Points into `received`, which has to stay in place until the details below have read
  // `session_present`.
  const auto* connack = std::get_if<MqttConnack>(&*received);
  if (connack == nullptr) {
    co_return make_error(CoreErrorKind::NetworkError, "Expected CONNACK from the broker, got " + described.kind);
  }
  push_live_entry(batch, LiveDirection::Received, std::move(described), payload);
  // Any code but 0 is reported as an AuthError, even one such as 3 (server unavailable) that has
  // nothing to do with the login; the text for the code tells them apart.
  if (connack->return_code != 0) co_return make_error(CoreErrorKind::AuthError, mqtt_connack_refusal(connack->return_code));

  LiveConnectInfo info;
  info.url = params.url;
  info.remote_addr = std::move(transport.remote_addr);
  info.tls = std::move(transport.tls);
  // Filled by position, so the order must follow the fields of `LiveTiming`; the last two are the
  // MQTT exchange and the total.
  info.timing = LiveTiming{transport.dns_lookup_us,   transport.tcp_connect_us, transport.proxy_tunnel_us,
                           transport.tls_handshake_us, micros_since_mark(handshake_started), micros_since_mark(started)};
  info.details = detail_rows(params, connack->session_present);
  info.warnings = std::move(transport.warnings);
  // Wall-clock time, unlike the steady clock behind the durations above.
  info.connected_at_ms = unix_now_ms();

  // The filters are only passed on: the session sends its SUBSCRIBE before it starts reading, so
  // the broker's answer finds the request already noted.
  MqttSessionStart session{std::move(connection), std::move(batch), params.keep_alive_secs,
                           std::move(params.subscriptions)};
  co_return MqttHandshakeResult{std::move(session), std::move(info)};
}

}  // namespace corvanite
