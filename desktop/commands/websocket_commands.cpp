/*
 * Builds the table rows that expose the WebSocket operations of a request tab as named commands.
 * Each row ties a handler to its command name, argument names and help text. Connecting goes
 * through a local adapter, which turns the caller's channel into a message sink before handing
 * over to the core connect; the other rows bind their handlers directly.
 */
#include "desktop/commands/websocket_commands.h"

#include <memory>

#include "core/protocols/websocket/ws_connect.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! The connect with its `onEvent` channel made into the session's sink: each message
//! leaves as one compact JSON text; a delivery that fails is dropped without a report.
boost::asio::awaitable<Result<WsConnectInfo>> ws_connect(RequestTabState tab, Channel<WsMessage> on_event,
                                                        CoreEngine engine) {
  // Shared ownership lets the sink below be copied, with each copy sending on this one channel,
  // which lives until the last copy is gone, even after this coroutine has returned.
  auto channel = std::make_shared<Channel<WsMessage>>(std::move(on_event));
  WsEventSink sink = [channel](WsMessage message) { (void)channel->send_json_text(ws_message_json(message)); };
  co_return co_await ws_connect_core(std::move(tab), std::move(engine), std::move(sink));
}

}  // namespace

std::vector<CommandRow> websocket_command_rows() {
  std::vector<CommandRow> rows;
  // Two names stand for three parameters: `engine` has none, so it is not among the command's
  // named arguments.
  rows.push_back(bind_command<&ws_connect>(
      "ws_connect", {"tab", "onEvent"},
      "Open a WebSocket connection for a tab (session id = tab id). Sent / received frames and\n"
      "the close stream over `on_event` (batched in C++, at most every 50 ms); the handshake\n"
      "details are returned once the server answered `101 Switching Protocols`."));
  // Two functions stand behind this one name, so both must fit the same four argument names.
  rows.push_back(bind_command<&ws_send, &ws_send_at_once>(
      "ws_send", {"sessionId", "format", "payload", "note"},
      "Send a message (`text`, `json`, `hex` or `base64`) on a tab's open connection.\n"
      "`{{variables}}` in the payload are resolved first."));
  rows.push_back(bind_command<&ws_ping>("ws_ping", {"sessionId", "payload"},
                                        "Send a ping frame (payload at most 125 bytes)."));
  rows.push_back(bind_command<&ws_disconnect>(
      "ws_disconnect", {"sessionId", "code", "reason"},
      "Close a tab's connection with a close frame (default `1000`), or stop it connecting.\n"
      "`false` when the tab had no connection."));
  rows.push_back(bind_command<&ws_open_sessions>("ws_open_sessions", {},
                                                 "Tabs with an open (or opening) WebSocket connection."));
  return rows;
}

}  // namespace corvanite::desktop
