/*
 * Opens WebSocket sessions and passes them commands, finding each by its tab's id in a shared
 * registry. Connecting prepares the tab's settings, replaces the tab's earlier session, runs the
 * handshake through live_connect and hands the open stream to ws_session. Sending, pinging and
 * disconnecting don't touch the stream: they check their input and then pass a command to the
 * session, so an unsuitable size, code or encoding is reported straight to the caller. A message
 * goes out directly when it can, and otherwise after its variable references are resolved; both
 * routes meet in queue_ws_message.
 */
#include "core/protocols/websocket/ws_connect.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/protocols/protocol_context.h"
#include "core/processing/large_body/json_check.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/websocket/ws_handshake.h"
#include "core/protocols/websocket/ws_session.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

constexpr std::size_t kMaxPingBytes = 125;
// A WebSocket control frame carries at most 125 bytes, and a close frame spends two of them on the
// code, which leaves 123 for the reason.
constexpr std::size_t kMaxCloseReasonBytes = 123;
constexpr std::uint32_t kMaxMessageMb = 1024;

// Codes such as 1005 and 1006 are reserved for reporting a close locally and may not appear in a
// frame, so they are refused along with everything else outside these ranges.
bool client_may_send_close_code(std::uint16_t code) {
  return code == 1000 || code == 1001 || code == 1003 || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

//! The handshake as the live connect runs it: the open connection becomes the session's
//! start, and the reply travels beside it.
boost::asio::awaitable<Result<LiveHandshake<WsSessionStart, WsConnectInfo>>> ws_handshake_for_session(
    std::shared_ptr<Runtime> runtime, std::string session_id, WsConnectSettings settings, WsEventSink sink) {
  // The interval is read before `settings` is moved into the handshake. Zero leaves it unset,
  // which means no automatic pings.
  std::optional<std::chrono::seconds> auto_ping;
  if (settings.auto_ping_secs > 0) auto_ping = std::chrono::seconds(settings.auto_ping_secs);
  // The connection id is the live connect's to give; it writes it into the reply.
  auto connected = co_await websocket_client_handshake(*runtime, std::move(session_id), std::move(settings), 0);
  if (!connected) co_return std::unexpected(std::move(connected).error());
  WsSessionStart start{std::move(connected->stream), connected->opened_at, auto_ping, std::move(sink)};
  co_return LiveHandshake<WsSessionStart, WsConnectInfo>{std::move(start), std::move(connected->info)};
}

}  // namespace

const WsSessionRegistry& ws_session_registry(const ProtocolContext& engine) { return engine.live->websocket; }

// The headers, network settings, passphrase and cookie are moved out of `prepared`, so a caller
// must read what it needs of them first. The URL is copied and the warnings are left in place for
// the caller.
WsConnectSettings ws_connect_settings(PreparedMessagingConnect& prepared) {
  WsConnectSettings settings;
  settings.url = prepared.url;
  settings.headers = std::move(prepared.headers);
  settings.network = std::move(prepared.network);
  settings.client_cert_passphrase = std::move(prepared.client_cert_passphrase);
  settings.cookie_header = std::move(prepared.cookie);
  return settings;
}

boost::asio::awaitable<Result<WsConnectInfo>> ws_connect_core(RequestTabState tab, ProtocolContext engine,
                                                               WsEventSink sink) {
  if (trim_unicode_whitespace(tab.url).empty()) {
    co_return make_error(CoreErrorKind::InvalidConfig, "Enter a WebSocket URL, e.g. ws://localhost:45123/__debug/ws-echo");
  }
  // These values are read out now because `tab` is moved into the preparation below.
  std::string session_id = tab.id;
  std::vector<std::string> subprotocols = tab.websocket.subprotocols;
  const std::uint32_t auto_ping_secs = tab.websocket.auto_ping_secs;
  // The setting is in megabytes and capped at 1024, so 5000 becomes 1024, or 1,073,741,824 bytes.
  const std::uint64_t max_message_bytes =
      static_cast<std::uint64_t>(std::min(tab.websocket.max_message_mb, kMaxMessageMb)) * 1024 * 1024;

  auto prepared_found = co_await prepare_messaging_connect(engine, std::move(tab), "WebSocket", ConnectUrlRules::WebSocket);
  PreparedMessagingConnect prepared = CORV_TRY_CO(std::move(prepared_found));
  const std::string url = prepared.url;
  // Both values must be copied before ws_connect_settings moves the network settings away; they
  // are needed again for the connect and for storing the cookies.
  const bool use_cookie_jar = prepared.network.use_cookie_jar;
  const std::uint32_t timeout_ms = prepared.network.timeout_ms;

  WsConnectSettings settings = ws_connect_settings(prepared);
  settings.subprotocols = std::move(subprotocols);
  settings.max_message_bytes = max_message_bytes;
  settings.auto_ping_secs = auto_ping_secs;

  const WsSessionRegistry& registry = ws_session_registry(engine);
  // An open connection of the tab is told to close; a connect still running is stopped.
  (void)disconnect_ws_session(registry, session_id, 1000, "Replaced by a new connection");

  auto run_session = [](WsSessionStart start, LiveReceiver<WsCommand> commands) {
    return ws_session(std::move(start), std::move(commands));
  };
  // The handshake coroutine is only created here; live_connect runs it, and run_session turns the
  // resulting start and the command queue into the running session.
  auto connected = co_await live_connect<WsSessionStart, WsCommand>(
      *engine.runtime, registry, session_id, url, timeout_ms,
      ws_handshake_for_session(engine.runtime, session_id, std::move(settings), std::move(sink)), run_session);
  WsConnectInfo info = CORV_TRY_CO(std::move(connected));

  // The cookies are stored only after a successful connect, since a failure has already returned
  // above.
  store_handshake_cookies(engine, info.url, info.response_headers, use_cookie_jar);
  std::vector<std::string> warnings = std::move(prepared.warnings);
  // Warnings from the preparation come first and those from the handshake follow, matching the
  // order in which they arose.
  for (auto& warning : info.warnings) warnings.push_back(std::move(warning));
  info.warnings = std::move(warnings);
  co_return info;
}

Result<bool> disconnect_ws_session(const WsSessionRegistry& registry, const std::string& session_id,
                                   std::uint16_t code, std::string reason) {
  if (!client_may_send_close_code(code)) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Close code {} cannot be sent by a client. Use 1000 (Normal Closure), 1001 or 3000-4999",
                                  code));
  }
  // The limit counts bytes, not characters: 62 two-byte characters make 124 bytes and are refused.
  if (reason.size() > kMaxCloseReasonBytes) {
    return make_error(CoreErrorKind::InvalidConfig, "A close reason can be at most 123 bytes");
  }
  // The handle stays until the session's closing handshake is over.
  return stop_live_session(registry, session_id, WsCommand(WsCloseCommand{code, std::move(reason)}));
}

std::vector<std::string> ws_session_ids(const WsSessionRegistry& registry) {
  std::vector<std::string> ids;
  {
    // The lock covers only the copying of the ids. Sorting works on the private copy afterwards,
    // so other users of the registry don't wait for it.
    std::lock_guard lock(registry.shared->mutex);
    ids.reserve(registry.shared->sessions.size());
    for (const auto& [id, handle] : registry.shared->sessions) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

//! Encodes the resolved text by `format`, checks the size and queues the message on the
//! tab's open connection.
Result<WsSendResult> queue_ws_message(const std::string& session_id, WsPayloadFormat format, std::string text,
                                      std::optional<std::string> note, const ProtocolContext& engine,
                                      WsSendResult result) {
  WsWireMessage message;
  switch (format) {
    case WsPayloadFormat::Text:
      message.payload = std::move(text);
      break;
    case WsPayloadFormat::Json:
      // The text is checked but not rewritten, so valid JSON is sent with its own spacing and key
      // order.
      if (auto fault = check_json_text(text)) {
        return make_error(CoreErrorKind::InvalidConfig,
                          fmt::format("Message is not valid JSON (line {}, column {}): {}", fault->line,
                                      fault->column, fault->message));
      }
      message.payload = std::move(text);
      break;
    case WsPayloadFormat::Hex:
      // A decoding error returns from here, before anything is queued. Decoded messages go out as
      // binary frames, while the two text formats keep the default kind of the message.
      message.payload = CORV_TRY(decode_hex_payload(text));
      message.kind = WsFrameKind::Binary;
      break;
    case WsPayloadFormat::Base64:
      message.payload = CORV_TRY(decode_base64_payload(text));
      message.kind = WsFrameKind::Binary;
      break;
  }
  // The size is taken after decoding, so the limit applies to the bytes sent: eight hex digits
  // count as four.
  const std::size_t size = message.payload.size();
  if (size > kWsMaxSendBytes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Message is {} bytes; the limit is {} MB", size, kWsMaxSendBytes / (1024 * 1024)));
  }
  // A failure to hand over the command returns here, so a result with a byte count means that the
  // message was accepted for the session, not that it has been written to the network.
  CORV_TRY(send_live_command(ws_session_registry(engine), session_id,
                             WsCommand(WsSendCommand{std::move(message), std::move(note)})));
  result.bytes = static_cast<std::uint32_t>(size);
  return result;
}

}  // namespace

std::optional<Result<WsSendResult>> ws_send_at_once(const std::string& session_id, WsPayloadFormat format,
                                                    std::string& payload, std::optional<std::string>& note,
                                                    const ProtocolContext& engine) {
  // The payload is only looked at before this return, so on nullopt the caller still holds payload
  // and note intact and can take the slower route. An error while queueing comes back as a filled
  // optional, which counts as handled.
  if (!live_payload_goes_at_once(payload)) return std::nullopt;
  return queue_ws_message(session_id, format, std::move(payload), std::move(note), engine, {});
}

boost::asio::awaitable<Result<WsSendResult>> ws_send(std::string session_id, WsPayloadFormat format,
                                                     std::string payload, std::optional<std::string> note,
                                                     ProtocolContext engine) {
  if (auto done = ws_send_at_once(session_id, format, payload, note, engine)) co_return std::move(*done);
  WsSendResult result;
  std::string text;
  // Without "{{" the text can't contain a variable reference.
  if (payload.find("{{") == std::string::npos) {
    // No reference to resolve: the text goes as typed, without a trip to the blocking
    // pool to read the variables.
    text = std::move(payload);
  } else {
    // Names that can't be resolved are collected in `result` through the reference, and `result`
    // travels on to the caller with the byte count. They don't stop the message by themselves.
    auto resolve = [&engine, &payload, &result]() {
      return resolve_live_payload(engine, payload, result.unresolved_variables);
    };
    auto resolved = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(resolve));
    text = CORV_TRY_CO(std::move(resolved));
  }
  co_return queue_ws_message(session_id, format, std::move(text), std::move(note), engine, std::move(result));
}

Status ws_ping(std::string session_id, std::string payload, const ProtocolContext& engine) {
  // The check is on bytes, because a ping is a control frame and can't be split over several
  // frames.
  if (payload.size() > kMaxPingBytes) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("A ping payload can be at most 125 bytes (this one is {})", payload.size()));
  }
  // A ping uses the same send command as a message, with the frame kind telling them apart, and
  // carries no note.
  WsWireMessage ping{WsFrameKind::Ping, std::move(payload), std::nullopt};
  return send_live_command(ws_session_registry(engine), session_id, WsCommand(WsSendCommand{std::move(ping), {}}));
}

Result<bool> ws_disconnect(std::string session_id, std::optional<std::uint16_t> code, std::optional<std::string> reason,
                           const ProtocolContext& engine) {
  // Without a code the close is a normal one, 1000, and a missing reason is sent as empty text.
  // Values that were given pass through the same checks as any other close.
  return disconnect_ws_session(ws_session_registry(engine), session_id, code.value_or(1000),
                               std::move(reason).value_or(""));
}

Result<std::vector<std::string>> ws_open_sessions(const ProtocolContext& engine) {
  return ws_session_ids(ws_session_registry(engine));
}

}  // namespace corvanite
