/*
 * Turns a server URL and the tab's settings into an Engine.IO URL, opens the WebSocket and talks
 * to the server until the namespace is connected. The exchange is strictly ordered: open packet,
 * CONNECT where one is needed, then a loop that waits for the answer. All reads go through one
 * timed wait, which tells a message, a timeout and a failure apart. Protocol entries, warnings and
 * early messages gather in locals along the way and are handed over together at the end, split
 * into the session's start and the reply for the caller.
 */
#include "core/protocols/socketio/socketio_handshake.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>
#include <fmt/format.h>

#include "core/jsonpath/value_text.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/live_task.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/live/websocket_errors.h"
#include "core/protocols/socketio/packet_codec.h"
#include "core/protocols/socketio/socketio_session.h"
#include "core/protocols/websocket/ws_handshake.h"
#include "core/reader/json_parser.h"
#include "core/url/form_urlencoded.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

// The labels complete sentences such as "The server closed the connection while waiting for ...",
// so they have to read as noun phrases.
constexpr std::string_view kOpenLabel = "the Engine.IO open packet";
constexpr std::string_view kAnswerLabel = "the namespace CONNECT";
// Milliseconds, used when the open packet gives no usable value; they equal the defaults in
// SocketIoSessionStart.
constexpr std::uint64_t kDefaultPingInterval = 25000;
constexpr std::uint64_t kDefaultPingTimeout = 20000;

std::unexpected<CoreError> network_error(std::string message) {
  return make_error(CoreErrorKind::NetworkError, std::move(message));
}

// A start point later than now gives 0; cast directly, the negative count would become a huge
// unsigned number.
std::uint64_t micros_from(Clock::time_point from) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - from).count();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

// Comparing with max - b cannot overflow itself, whereas testing a + b afterwards would look at a
// sum that has already wrapped.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

//! One read: a text or binary message, or the error that ended the stream (a close frame
//! reads as websocket::error::closed, its code and reason then in the stream's reason).
struct ReadOutcome {
  // `message` is filled only when this is clear.
  boost::system::error_code ec;
  WsWireMessage message;
};

// Holds its own reference to the stream, so the stream outlives the read even if the caller lets
// go of it.
asio::awaitable<ReadOutcome> read_one(std::shared_ptr<WsStream> stream) {
  beast::flat_buffer buffer;
  // as_tuple delivers the error code as a value; plain use_awaitable would throw it out of the
  // coroutine.
  auto [ec, n] = co_await stream->async_read(buffer, asio::as_tuple(asio::use_awaitable));
  ReadOutcome out;
  out.ec = ec;
  if (!ec) {
    // got_text describes the message just read, so it is asked before another read starts.
    out.message.kind = stream->got_text() ? WsFrameKind::Text : WsFrameKind::Binary;
    out.message.payload = beast::buffers_to_string(buffer.data());
  }
  co_return out;
}

//! The next text or binary message before `deadline` (none when it passes first), or the
//! failure of the wait labelled `label`.
asio::awaitable<Result<std::optional<WsWireMessage>>> wait_message(const std::shared_ptr<WsStream>& stream,
                                                                   std::string_view label, Clock::time_point deadline) {
  // Rounding up keeps a remainder of 0.4 ms from becoming a wait of zero, and a deadline already
  // passed still gets 1 ms.
  const auto now = Clock::now();
  const auto left = deadline > now ? std::chrono::ceil<std::chrono::milliseconds>(deadline - now)
                                   : std::chrono::milliseconds(1);
  auto read = co_await run_with_timeout(read_one(stream), left);
  // The time ran out. Both callers end the handshake on this result, so no second read is started
  // on a stream whose read was abandoned.
  if (!read) co_return std::optional<WsWireMessage>();
  const boost::system::error_code ec = read->ec;
  if (!ec) co_return std::optional<WsWireMessage>(std::move(read->message));
  if (ec == websocket::error::closed) {
    const websocket::close_reason& reason = stream->reason();
    std::string text = fmt::format("The server closed the WebSocket while waiting for {}", label);
    // A close frame may come without a code, and then the sentence ends at the label. With code
    // 1008 and reason "denied" it ends in "1008 denied".
    if (reason.code != websocket::close_code::none) {
      text += fmt::format(" {} {}", static_cast<unsigned>(reason.code),
                          std::string_view(reason.reason.data(), reason.reason.size()));
      // Removes the blank that the format leaves when the reason is empty, so "1000 " ends as
      // "1000", along with white space the server put at the end of its reason.
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
      }
    }
    co_return network_error(std::move(text));
  }
  // Recognised by the wording of describe_websocket_error. If that text changes there, it must
  // change here too, or this case falls through to the general message below.
  if (describe_websocket_error(ec) == "Connection closed by the server without a close frame") {
    co_return network_error(fmt::format("The server closed the connection while waiting for {}", label));
  }
  co_return network_error(fmt::format("Waiting for {}: {}", label, describe_websocket_error(ec)));
}

//! The range a server's ping interval and ping timeout are taken from. Below it a v3
//! client would ping without pause and every connection would look lost at once; above it
//! a server that fell silent would be noticed only after hours.
constexpr std::uint64_t kMinPingMillis = 50;
constexpr std::uint64_t kMaxPingMillis = 600'000;

//! A whole member of the open packet within [kMinPingMillis, kMaxPingMillis], else the
//! default; a number outside the range adds a warning that says so.
std::uint64_t open_packet_millis(const reader::Value& open, std::string_view key, std::uint64_t fallback,
                                 std::vector<std::string>& warnings) {
  // The open packet may be valid JSON without being an object, for example an array, so this is
  // tested before a member is looked up.
  if (!open.is_object()) return fallback;
  const reader::Value* member = open.find(key);
  // A missing member or one of another kind, such as the string "25000", falls back without a
  // warning.
  if (member == nullptr || member->kind != reader::ValueKind::UInt) return fallback;
  // Both bounds are allowed: 50 and 600000 are kept, 49 and 600001 are not. The value is replaced,
  // not clamped, so an interval of 10 becomes the 25000 default and not 50.
  if (member->uint < kMinPingMillis || member->uint > kMaxPingMillis) {
    warnings.push_back(fmt::format("The server's {} of {} ms is outside {} to {} ms; {} ms is used.", key,
                                   member->uint, kMinPingMillis, kMaxPingMillis, fallback));
    return fallback;
  }
  return member->uint;
}

// A missing or non-string sid gives an empty string and does not fail the handshake.
std::string open_packet_sid(const reader::Value& open) {
  if (!open.is_object()) return {};
  const reader::Value* sid = open.find("sid");
  return sid != nullptr && sid->is_string() ? sid->text : std::string();
}

std::string payload_text(const std::optional<reader::Value>& data) {
  return data ? jsonpath::compact_json(*data) : std::string();
}

// Builds the entry for protocol traffic (open, connect, ping, pong); the flag sets it apart from
// the events a user sends or receives.
LivePacket control_packet(std::string_view kind, std::string_view name) {
  LivePacket packet = live_packet_new(kind);
  packet.name = std::string(name);
  packet.control = true;
  return packet;
}

// Caps the value at 9223372036854 ms, the most that still fits a signed 64-bit count of
// nanoseconds, so later clock arithmetic in that unit can convert it without overflow. Values from
// open_packet_millis lie far below the cap.
std::chrono::milliseconds millis(std::uint64_t value) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000);
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(value, kMax)));
}

}  // namespace

std::uint8_t engine_io_version_of(SocketIoVersion version) { return version == SocketIoVersion::V2 ? 3 : 4; }

Result<EngineIoTarget> engineio_target(std::string_view server_url, std::string_view path_setting,
                                       std::string_view namespace_setting, std::uint8_t engine_io_version) {
  const std::string_view trimmed = trim_unicode_whitespace(server_url);
  if (trimmed.empty()) {
    return make_error(CoreErrorKind::InvalidConfig,
                      "Enter a Socket.IO server URL, e.g. http://localhost:45123 or https://socketio-chat-h9jt.herokuapp.com");
  }
  auto parsed = parse_websocket_url(trimmed);
  if (!parsed) {
    CoreError error = std::move(parsed).error();
    if (error.kind == CoreErrorKind::InvalidConfig) {
      constexpr std::string_view kWsOnly = "Use ws:// or wss://";
      // The shared parser's hint offers only the ws schemes, while this connect takes http(s) as
      // well. Moving `at` forward after each replacement keeps the search from starting over on
      // text already handled.
      for (auto at = error.message.find(kWsOnly); at != std::string::npos; at = error.message.find(kWsOnly, at)) {
        error.message.replace(at, kWsOnly.size(), "Use http(s):// or ws(s)://");
        at += kWsOnly.size();
      }
    }
    return std::unexpected(std::move(error));
  }
  url::Url base = std::move(*parsed);

  // Trailing slashes are dropped so that /chat/ and /chat name the same namespace and a bare "/"
  // counts as no path at all.
  std::string url_path = base.pathname();
  while (!url_path.empty() && url_path.back() == '/') url_path.pop_back();
  const bool names_engine_path = url_path.size() >= 10 && url_path.starts_with("/socket.io");

  EngineIoTarget target;
  // The setting wins over the URL's path, and a missing leading slash is added: "chat" becomes
  // "/chat".
  const std::string_view ns = trim_unicode_whitespace(namespace_setting);
  if (!ns.empty()) {
    target.namespace_ = ns.starts_with('/') ? std::string(ns) : "/" + std::string(ns);
  } else if (url_path.empty() || names_engine_path) {
    target.namespace_ = "/";
  } else {
    target.namespace_ = url_path;
  }
  // A comma ends the namespace in a packet's text, so a name containing one could not be told from
  // the data after it.
  if (target.namespace_.find_first_of(",?") != std::string::npos) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Namespace '{}' cannot contain ',' or '?'", target.namespace_));
  }

  // The order of choice is the setting, then an endpoint named by the URL, then the default. The
  // setting gets a leading slash when it lacks one, but no trailing slash: "engine" becomes
  // "/engine".
  std::string path;
  const std::string_view path_in = trim_unicode_whitespace(path_setting);
  if (!path_in.empty()) {
    path = path_in.starts_with('/') ? std::string(path_in) : "/" + std::string(path_in);
  } else if (names_engine_path) {
    path = url_path + "/";
  } else {
    path = "/socket.io/";
  }

  // The server URL's remaining parameters come first, each followed by "&", so the fixed pair can
  // be appended without a special case. token=x gives token=x&EIO=4&transport=websocket; no
  // parameters give just the last two.
  std::string query;
  for (const auto& [key, value] : strip_engineio_query(base.query.value_or(""))) {
    query += form_urlencode(key);
    query += '=';
    query += form_urlencode(value);
    query += '&';
  }
  query += fmt::format("EIO={}&transport=websocket", engine_io_version);

  // The path is read relative to the server URL, which keeps its scheme, host and port.
  auto engine_url = url::parse_url(path, &base);
  if (!engine_url) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Invalid Engine.IO path '{}': {}", path, engine_url.error()));
  }
  // Set after the path was parsed, so this query replaces one written in the path setting.
  engine_url->query = std::move(query);
  engine_url->fragment = base.fragment;
  target.url = engine_url->href();
  return target;
}

asio::awaitable<Result<SocketIoConnected>> socketio_handshake(std::shared_ptr<Runtime> runtime,
                                                              SocketIoHandshakeInput input) {
  const auto started = Clock::now();
  const std::uint8_t eio = engine_io_version_of(input.version);
  auto target_found = engineio_target(input.settings.url, input.path, input.namespace_, eio);
  EngineIoTarget target = CORV_TRY_CO(std::move(target_found));
  // Refers into `target`, which therefore has to stay in place until the end; the lambda, the
  // messages and the entries below all use it.
  const std::string& ns = target.namespace_;

  WsConnectSettings settings = std::move(input.settings);
  settings.url = target.url;
  auto opened = co_await websocket_client_handshake(*runtime, "", std::move(settings), 0);
  if (!opened) {
    CoreError error = std::move(opened).error();
    // These statuses are found by their text in the message. The hint is appended and the original
    // error kept; other failures pass through unchanged.
    if (error.kind == CoreErrorKind::NetworkError &&
        (error.message.find("HTTP 400") != std::string::npos || error.message.find("HTTP 404") != std::string::npos)) {
      error.message +=
          "\nHint: check the path (default /socket.io/) and the server version (Settings \u2192 Socket.IO v2 / v3+).";
    }
    co_return std::unexpected(std::move(error));
  }
  WsConnected connected = std::move(*opened);
  // Second start point, taken after the upgrade, so that the Socket.IO exchange can be timed apart
  // from DNS, TCP and TLS.
  const auto socketio_started = Clock::now();
  std::shared_ptr<WsStream> stream = connected.stream;
  LiveBatch batch(std::move(input.sink));
  batch.opened_at = connected.opened_at;
  std::vector<std::string> warnings = connected.info.warnings;

  // The Engine.IO open packet.
  auto first = co_await wait_message(stream, kOpenLabel, Clock::now() + kSocketIoHandshakeWait);
  // Two layers are unpacked here: a failed outer result is a broken or closed connection, an empty
  // inner optional is a timeout.
  if (!first) co_return std::unexpected(std::move(first).error());
  if (!*first) co_return network_error("No Engine.IO open packet within 10s: is this a Socket.IO server?");
  const WsWireMessage& open_message = **first;
  // A binary message is treated as empty text, so it fails the next check instead of being parsed.
  const std::string open_text = open_message.kind == WsFrameKind::Text ? open_message.payload : std::string();
  // Engine.IO puts the packet type in the first character, and 0 is open, as in
  // 0{"sid":"abc","pingInterval":25000}.
  if (open_text.empty() || open_text[0] != '0') {
    co_return network_error("Not a Socket.IO server: expected an Engine.IO open packet, got " + packet_preview(open_text));
  }
  // A view into `open_text`, which must stay unchanged while the view is used for parsing and for
  // the entry.
  const std::string_view open_rest = std::string_view(open_text).substr(1);
  auto open_value = reader::parse_json_value(open_rest, reader::RepeatedKeys::Merge);
  if (!open_value) co_return network_error("Invalid Engine.IO open packet: " + packet_preview(open_text));
  push_live_entry(batch, LiveDirection::Received, control_packet("open", "Engine.IO"), open_rest);
  const std::string engine_sid = open_packet_sid(*open_value);
  const std::uint64_t ping_interval = open_packet_millis(*open_value, "pingInterval", kDefaultPingInterval, warnings);
  const std::uint64_t ping_timeout = open_packet_millis(*open_value, "pingTimeout", kDefaultPingTimeout, warnings);

  // The namespace CONNECT; a v2 server connects "/" by itself.
  if (!(eio == 3 && ns == "/")) {
    SocketIoPacket connect;
    connect.packet_type = SocketIoPacketType::Connect;
    connect.namespace_ = ns;
    // Only Engine.IO 4 carries auth in the CONNECT. For version 3 the data stays unset and the
    // user gets a warning, so the connect goes on without it.
    if (eio == 4) {
      connect.data = input.auth;
    } else if (input.auth) {
      warnings.push_back("Socket.IO v2 servers have no auth payload; it was not sent (use query params or headers).");
    }
    // The "4" marks an Engine.IO message and the packet text follows: namespace "/chat" with auth
    // {"token":"x"} is sent as 40/chat,{"token":"x"}, and "/" without auth as 40.
    if (const auto ec = co_await write_socketio_text(*stream, "4" + encode_socketio_packet(connect))) {
      co_return network_error("Sending CONNECT failed: " + describe_websocket_error(ec));
    }
    // Recorded after the write succeeded, so the log does not show a CONNECT that failed to go
    // out.
    LivePacket packet = control_packet("connect", ns);
    if (connect.data) packet = live_packet_with_note(std::move(packet), "auth payload");
    push_live_entry(batch, LiveDirection::Sent, std::move(packet), payload_text(connect.data));
  }

  // The answer; everything else that comes meanwhile is kept for the session.
  std::vector<WsWireMessage> early_frames;
  std::uint64_t early_bytes = 0;
  // Adds the payload size before testing it, so exactly 64 MiB is still accepted and the message
  // that passes the limit is not stored. Going over ends the handshake; dropping messages instead
  // would leave gaps in what the session replays.
  auto keep_early = [&](WsWireMessage message) -> Status {
    early_bytes += message.payload.size();
    if (early_bytes > kSocketIoMaxEarlyBytes) {
      return make_error(CoreErrorKind::NetworkError,
                        fmt::format("The server sent more than 64 MiB of other messages before answering the CONNECT to "
                                    "namespace '{}'; the handshake was stopped",
                                    ns));
    }
    early_frames.push_back(std::move(message));
    return {};
  };
  // Fixed once for the whole loop. Pings and events do not extend it: after 4 seconds of other
  // traffic, 6 seconds remain for the answer.
  const auto answer_deadline = Clock::now() + kSocketIoHandshakeWait;
  std::optional<reader::Value> answer_data;
  for (;;) {
    auto next = co_await wait_message(stream, kAnswerLabel, answer_deadline);
    if (!next) co_return std::unexpected(std::move(next).error());
    if (!*next) {
      co_return network_error(fmt::format(
          "The server did not answer the CONNECT to namespace '{}' within 10s (wrong Socket.IO version? Try Settings "
          "\u2192 v2)",
          ns));
    }
    WsWireMessage message = std::move(**next);
    // An empty text has no type character to read below. Binary frames may be attachments of an
    // event kept earlier, so they have to stay in sequence behind it.
    if (message.kind != WsFrameKind::Text || message.payload.empty()) {
      if (auto kept = keep_early(std::move(message)); !kept) co_return std::unexpected(std::move(kept).error());
      continue;
    }
    const char type = message.payload[0];
    if (type == '1') co_return network_error("The server closed the Engine.IO session during the handshake");
    // Under Engine.IO 4 the server pings and expects a pong even while the handshake waits. The
    // rest of the ping is echoed, so "2probe" is answered with "3probe". Under version 3 the
    // client does the pinging, and a "2" is kept like other traffic.
    if (type == '2' && eio == 4) {
      // The answer may fail silently: a broken connection shows at the next read.
      (void)co_await write_socketio_text(*stream, "3" + message.payload.substr(1));
      push_live_entry(batch, LiveDirection::Received, control_packet("ping", ""), "");
      LivePacket pong = live_packet_with_note(control_packet("pong", ""), "Answered automatically");
      push_live_entry(batch, LiveDirection::Sent, std::move(pong), "");
      continue;
    }
    // Only "4" carries a Socket.IO packet; other types, such as a pong, are left to the session.
    if (type != '4') {
      if (auto kept = keep_early(std::move(message)); !kept) co_return std::unexpected(std::move(kept).error());
      continue;
    }
    // Decodes from a view, so `message` stays whole and can still be kept with its leading "4".
    // Text that cannot be decoded ends the handshake.
    auto decoded = decode_socketio_packet(std::string_view(message.payload).substr(1));
    SocketIoPacket packet = CORV_TRY_CO(std::move(decoded));
    // A v2 server connects "/" unasked, so a client waiting for "/chat" may see that CONNECT
    // first; it must not be taken for the answer.
    if (packet.namespace_ != ns) {
      if (auto kept = keep_early(std::move(message)); !kept) co_return std::unexpected(std::move(kept).error());
      continue;
    }
    // For "/" on a v2 server nothing was sent, and this is the CONNECT the server issues by
    // itself.
    if (packet.packet_type == SocketIoPacketType::Connect) {
      answer_data = std::move(packet.data);
      break;
    }
    // A refusal is reported as AuthError, which lets callers tell it from the network failures
    // above.
    if (packet.packet_type == SocketIoPacketType::ConnectError) {
      co_return make_error(CoreErrorKind::AuthError,
                           fmt::format("The server refused the connection to namespace '{}': {}", ns,
                                       socketio_connect_error_reason(packet.data)));
    }
    // Other packets for this namespace, such as an event sent ahead of the answer, are kept and
    // the wait goes on.
    if (auto kept = keep_early(std::move(message)); !kept) co_return std::unexpected(std::move(kept).error());
  }

  // Servers of v3 and later give the namespace its own sid in the answer; without one there, the
  // Engine.IO sid is shown instead.
  std::string socket_id = engine_sid;
  if (answer_data && answer_data->is_object()) {
    if (const reader::Value* sid = answer_data->find("sid"); sid != nullptr && sid->is_string()) socket_id = sid->text;
  }
  push_live_entry(batch, LiveDirection::Received, control_packet("connect", ns), payload_text(answer_data));

  LiveConnectInfo info;
  info.url = connected.info.url;
  info.remote_addr = connected.info.remote_addr;
  info.tls = connected.info.tls;
  const WsTiming& ws_timing = connected.info.timing;
  info.timing.dns_lookup_us = ws_timing.dns_lookup_us;
  info.timing.tcp_connect_us = ws_timing.tcp_connect_us;
  info.timing.proxy_tunnel_us = ws_timing.proxy_tunnel_us;
  info.timing.tls_handshake_us = ws_timing.tls_handshake_us;
  // Covers the WebSocket upgrade plus the exchange since then: 30000 and 12000 microseconds give
  // 42000.
  info.timing.handshake_us = add_saturating(ws_timing.upgrade_us, micros_from(socketio_started));
  // Measured from the very start, and never reported smaller than the handshake part it contains.
  info.timing.total_us = std::max(micros_from(started), info.timing.handshake_us);
  info.details.push_back(key_value_row(
      "Protocol", eio == 4 ? "Socket.IO v3 / v4 (Engine.IO 4)" : "Socket.IO v2 (Engine.IO 3)"));
  info.details.push_back(key_value_row("Namespace", ns));
  info.details.push_back(key_value_row_owned("Socket ID", std::move(socket_id)));
  info.details.push_back(key_value_row("Engine.IO sid", engine_sid));
  info.details.push_back(key_value_row("Transport", "websocket"));
  info.details.push_back(key_value_row_owned("Ping interval", fmt::format("{} ms", ping_interval)));
  info.details.push_back(key_value_row_owned("Ping timeout", fmt::format("{} ms", ping_timeout)));
  info.request_headers = std::move(connected.info.request_headers);
  info.response_headers = std::move(connected.info.response_headers);
  info.warnings = std::move(warnings);
  info.connected_at_ms = unix_now_ms();

  // The initialiser is positional, so its order must follow the members of SocketIoSessionStart.
  // The namespace is copied because `ns` refers to a local that ends with this coroutine.
  SocketIoSessionStart session{std::move(stream),      std::move(batch),        ns,
                               std::move(early_frames), millis(ping_interval), millis(ping_timeout),
                               input.version};
  co_return SocketIoConnected{std::move(session), std::move(info)};
}

}  // namespace corvanite
