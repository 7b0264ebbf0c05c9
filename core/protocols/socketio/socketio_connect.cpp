/*
 * Opens a tab's Socket.IO session and passes later commands to it. The connect runs in stages:
 * shared messaging preparation, a job on the blocking pool that resolves the tab's own fields,
 * then live_connect with the handshake and the session coroutine. Emit and disconnect find the
 * session again by its id in the same registry, so they depend on a connect having registered it.
 * Emit resolves and checks everything first and queues one command at the end, so an input it
 * refuses never reaches the session.
 */
#include "core/protocols/socketio/socketio_connect.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/protocols/protocol_context.h"
#include "core/models/exec_scope.h"
#include "core/pipeline/prepare.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/processing/large_body/json_check.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/live_payload.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/socketio/socketio_handshake.h"
#include "core/protocols/socketio/socketio_session.h"
#include "core/protocols/websocket/ws_connect.h"
#include "core/reader/json_parser.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

// Floor for the acknowledgement wait that socketio_emit passes on: a request for 20 ms waits 100
// ms, one for 5000 ms keeps its value.
constexpr std::uint32_t kMinAckTimeoutMs = 100;

//! One JSON value with JSON white space around it, or InvalidConfig "<what> is not valid
//! JSON (line L, column C): <reason>".
Result<reader::Value> parse_json_argument(std::string_view text, std::string_view what) {
  // This check runs before the parser because its fault carries the line and column for the
  // message; the parser's own error below has only a text.
  if (auto fault = check_json_text(text)) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("{} is not valid JSON (line {}, column {}): {}", what,
                                                                fault->line, fault->column, fault->message));
  }
  auto value = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (!value) {
    return make_error(CoreErrorKind::InvalidConfig, fmt::format("{} is not valid JSON: {}", what, value.error().message));
  }
  return std::move(*value);
}

//! What the connect reads from the tab before the handshake, on the blocking pool.
struct SocketIoTabInputs {
  // Both may be empty after resolving; engineio_target then derives them from the server URL or
  // uses its defaults.
  std::string path;
  std::string namespace_;
  // Stays unset when the auth text is blank, so that no payload is sent with the CONNECT.
  std::optional<reader::Value> auth;
  std::vector<std::string> auth_unresolved;
};

// Works on the prepared tab's variable scope but takes the Socket.IO fields from `section`. The
// first failing step returns its error and the connect stops before any handshake.
Result<SocketIoTabInputs> read_tab_inputs(const ProtocolContext& engine, const RequestTabState& prepared,
                                          const SocketIoSettings& section) {
  VariableScope scope = CORV_TRY(pipeline::build_variable_scope(engine, default_exec_scope(), prepared, {}));
  TemplateContext context = build_template_context(scope, {});
  SocketIoTabInputs out;
  // Disabled members go before variables are resolved. A placeholder that occurs only in a
  // disabled member is therefore not reported as unresolved, and its value cannot disturb the JSON
  // parse.
  std::string auth_text = CORV_TRY(strip_disabled_paths(section.auth_payload, ToggleLanguage::Json,
                                                        section.disabled_auth_paths));
  auth_text = resolve_template(context, auth_text, out.auth_unresolved);
  // Tested after resolving, because a variable may turn out blank. Blank text is not valid JSON,
  // so it has to be left out here rather than parsed.
  if (!trim_unicode_whitespace(auth_text).empty()) {
    out.auth = CORV_TRY(parse_json_argument(auth_text, "The auth payload"));
  }
  // Takes the unresolved names of the path and the namespace, which are not turned into warnings
  // here; only those of the auth payload are.
  std::vector<std::string> ignored;
  out.path = resolve_template(context, trim_unicode_whitespace(section.path), ignored);
  out.namespace_ = resolve_template(context, trim_unicode_whitespace(section.namespace_), ignored);
  return out;
}

}  // namespace

// The comparison is exact and case-sensitive: "connect" is reserved, "Connect" is not.
bool is_reserved_socketio_event(std::string_view event) {
  static constexpr std::array<std::string_view, 6> kReserved{"connect",       "connect_error",  "disconnect",
                                                             "disconnecting", "newListener", "removeListener"};
  return std::find(kReserved.begin(), kReserved.end(), event) != kReserved.end();
}

boost::asio::awaitable<Result<LiveConnectInfo>> socketio_connect_core(ProtocolContext engine, RequestTabState tab,
                                                                      LiveEventSink sink) {
  if (trim_unicode_whitespace(tab.url).empty()) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         "Enter a Socket.IO server URL, e.g. http://localhost:45123 (built-in demo server)");
  }
  // The id and the Socket.IO settings are copied first because `tab` is moved into the preparation
  // two lines further on.
  std::string session_id = tab.id;
  SocketIoSettings section = tab.socketio;
  auto prepared_found = co_await prepare_messaging_connect(engine, std::move(tab), "Socket.IO");
  PreparedMessagingConnect prepared = CORV_TRY_CO(std::move(prepared_found));

  // The job borrows these objects from the coroutine's frame, so none of them may be moved from
  // before the await below has returned.
  auto inputs_job = [&engine, &prepared, &section]() {
    return read_tab_inputs(engine, prepared.request.tab, section);
  };
  auto inputs_found = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(inputs_job));
  SocketIoTabInputs inputs = CORV_TRY_CO(std::move(inputs_found));

  // Warnings keep the order of the stages: preparation, then the auth payload, then whatever the
  // handshake adds at the end.
  std::vector<std::string> warnings = std::move(prepared.warnings);
  for (auto& warning : unresolved_variable_warnings(inputs.auth_unresolved)) warnings.push_back(std::move(warning));

  const std::string url = prepared.request.tab.url;
  const bool use_cookie_jar = prepared.network.use_cookie_jar;
  const std::uint32_t timeout_ms = prepared.network.timeout_ms;
  SocketIoHandshakeInput input;
  // The settings still hold the server URL at this point; the handshake replaces it with the
  // Engine.IO URL.
  input.settings = ws_connect_settings(prepared);
  input.path = std::move(inputs.path);
  input.namespace_ = std::move(inputs.namespace_);
  input.auth = std::move(inputs.auth);
  input.version = section.version;
  input.sink = std::move(sink);

  auto run_session = [](SocketIoSessionStart start, LiveReceiver<SocketIoCommand> commands) {
    return socketio_session(std::move(start), std::move(commands));
  };
  // The handshake passed here is a lazy awaitable: nothing goes onto the network until
  // live_connect awaits it. The session is registered under `session_id`, the key that
  // socketio_emit and socketio_disconnect use later.
  auto connected = co_await live_connect<SocketIoSessionStart, SocketIoCommand>(
      *engine.runtime, engine.live->socketio, session_id, url, timeout_ms,
      socketio_handshake(engine.runtime, std::move(input)), run_session);
  LiveConnectInfo info = CORV_TRY_CO(std::move(connected));

  // Reached only after a successful handshake, so a refused namespace or a timeout stores no
  // cookies from here.
  store_handshake_cookies(engine, info.url, info.response_headers, use_cookie_jar);
  for (auto& warning : info.warnings) warnings.push_back(std::move(warning));
  info.warnings = std::move(warnings);
  co_return info;
}

// The event name is resolved and checked before the payload, so a bad name is reported first.
// Unresolved variables of both land in the same list of the result.
boost::asio::awaitable<Result<LiveSendResult>> socketio_emit(std::string session_id, std::string event,
                                                             std::string payload, WsPayloadFormat format, bool spread,
                                                             std::optional<std::uint32_t> ack_timeout_ms,
                                                             std::optional<std::string> note, ProtocolContext engine) {
  LiveSendResult result;
  auto resolve_event = [&engine, &event, &result]() {
    return resolve_live_payload(engine, trim_unicode_whitespace(event), result.unresolved_variables);
  };
  auto event_found = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(resolve_event));
  std::string name = CORV_TRY_CO(std::move(event_found));
  // Checked on the resolved name, since a template such as `{{event}}` is not blank itself but may
  // resolve to white space.
  if (trim_unicode_whitespace(name).empty()) {
    co_return make_error(CoreErrorKind::InvalidConfig, "Enter an event name to emit, e.g. message");
  }
  // Also looks at the resolved name: a variable with the value "disconnect" is refused just like
  // the literal word.
  if (is_reserved_socketio_event(name)) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("'{}' is reserved by Socket.IO and cannot be emitted; use another event name", name));
  }
  auto resolve_payload = [&engine, &payload, &result]() {
    return resolve_live_payload(engine, payload, result.unresolved_variables);
  };
  auto payload_found = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(resolve_payload));
  std::string text = CORV_TRY_CO(std::move(payload_found));

  std::vector<reader::Value> args;
  switch (format) {
    case WsPayloadFormat::Hex:
    case WsPayloadFormat::Base64:
      co_return make_error(CoreErrorKind::InvalidConfig,
                           "Socket.IO events carry JSON or text; binary (hex / base64) arguments are not supported yet");
    case WsPayloadFormat::Json:
      // A blank JSON payload is no error; the event goes out with its name and no arguments.
      if (!trim_unicode_whitespace(text).empty()) {
        auto parsed = parse_json_argument(text, "Payload");
        reader::Value value = CORV_TRY_CO(std::move(parsed));
        // With `spread`, [1,2] becomes the two arguments 1 and 2, and [] becomes none. Without it,
        // [1,2] is one array argument. An object is one argument either way.
        if (spread && value.is_array()) {
          args = std::move(value.items);
        } else {
          args.push_back(std::move(value));
        }
      }
      break;
    case WsPayloadFormat::Text:
      // Text always makes exactly one argument, so an empty text sends an empty string, unlike
      // blank JSON.
      args.push_back(reader::Value::of_string(text));
      break;
  }
  // Stays unset when the caller gives no timeout; the floor applies only to a given value.
  std::optional<std::chrono::milliseconds> ack_timeout;
  if (ack_timeout_ms) ack_timeout = std::chrono::milliseconds(std::max(*ack_timeout_ms, kMinAckTimeoutMs));

  SocketIoEmit emit{std::move(name), std::move(args), ack_timeout, std::move(note)};
  auto queued = send_live_command(engine.live->socketio, session_id, SocketIoCommand(std::move(emit)));
  if (!queued) co_return std::unexpected(std::move(queued).error());
  // Counts the resolved payload text alone, without the event name or the packet framing: {"a":1}
  // counts as 7.
  result.bytes = clipped_size(text.size());
  co_return result;
}

// Unlike an emit, this also acts while the tab is still connecting: the pending connect is stopped
// and no command is queued.
Result<bool> socketio_disconnect(std::string session_id, const ProtocolContext& engine) {
  return stop_live_session(engine.live->socketio, session_id, SocketIoCommand(SocketIoDisconnect{}));
}

}  // namespace corvanite
