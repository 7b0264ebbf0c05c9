/*
 * Binds the commands for GraphQL, MQTT and Socket.IO to their core functions. The three connects
 * share one shape: live_event_sink turns the page's channel into a sink, and the protocol's
 * connect function takes it along with the tab and the engine. After that a connection is
 * addressed by session id, which the publish, emit, subscribe and disconnect commands take as
 * their first argument. Schema validation and completion work from a schema key and need no
 * connection.
 */
#include "desktop/commands/live_commands.h"

#include <memory>

#include "core/commands/demo_server_start.h"
#include "core/protocols/graphql/complete/graphql_complete.h"
#include "core/protocols/graphql/schema_fetch.h"
#include "core/protocols/graphql/subscription/subscription_connect.h"
#include "core/protocols/graphql/validate/graphql_validate.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/mqtt/mqtt_commands.h"
#include "core/protocols/mqtt/mqtt_connect.h"
#include "core/protocols/socketio/socketio_connect.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! The connects with their `onEvent` channel made into the session's sink.
boost::asio::awaitable<Result<LiveConnectInfo>> mqtt_connect(RequestTabState tab, Channel<LiveEvent> on_event,
                                                             CoreEngine engine) {
  // Each argument is moved from a different parameter, so the unspecified order in which C++
  // evaluates them does no harm. The engine is this coroutine's own copy, which the connect can
  // keep.
  co_return co_await mqtt_connect_core(std::move(engine), std::move(tab), live_event_sink(std::move(on_event)));
}

boost::asio::awaitable<Result<LiveConnectInfo>> socketio_connect(RequestTabState tab, Channel<LiveEvent> on_event,
                                                                 CoreEngine engine) {
  co_return co_await socketio_connect_core(std::move(engine), std::move(tab), live_event_sink(std::move(on_event)));
}

boost::asio::awaitable<Result<LiveConnectInfo>> graphql_subscribe(RequestTabState tab, Channel<LiveEvent> on_event,
                                                                  CoreEngine engine) {
  // Here the engine comes last, unlike in the two connects above.
  co_return co_await graphql_subscribe_core(std::move(tab), live_event_sink(std::move(on_event)), std::move(engine));
}

}  // namespace

std::vector<CommandRow> live_command_rows() {
  std::vector<CommandRow> rows;
  // Comes before the two commands below in use: its result carries the key they take as
  // `schemaKey`. The command's name and the C++ function's name differ in word order, and callers
  // use the string.
  rows.push_back(bind_command<&fetch_graphql_schema>(
      "graphql_fetch_schema", {"tab"},
      "Load a GraphQL tab's schema: the introspection query (with the tab's headers, auth and\n"
      "network settings) or its SDL file. The result's `key` is used for validation / autocomplete."));
  rows.push_back(bind_command<&graphql_validate>(
      "graphql_validate", {"schemaKey", "query", "variables", "operationName"},
      "Validate a GraphQL document and its Variables JSON in C++ (syntax only without a schema)."));
  // The offset counts UTF-16 units, as JavaScript string positions do, and not bytes or
  // characters. An emoji such as U+1F600 at the start of the document takes 2 units but 4 bytes in
  // UTF-8, so the position right after it is 2.
  rows.push_back(bind_command<&graphql_complete>(
      "graphql_complete", {"schemaKey", "query", "offset"},
      "Schema-aware completions at a UTF-16 offset of a GraphQL document."));
  rows.push_back(bind_command<&graphql_subscribe>(
      "graphql_subscribe", {"tab", "onEvent"},
      "Start a tab's GraphQL subscription over WebSocket (session id = tab id); events stream\n"
      "over `on_event`."));
  // Having nothing to stop is an answer of `false` and not an error, so a page may call this
  // without knowing whether the subscription is still there. The MQTT and Socket.IO disconnects
  // answer the same way.
  rows.push_back(bind_command<&graphql_unsubscribe>("graphql_unsubscribe", {"sessionId"},
                                                    "Stop a tab's GraphQL subscription. `false` when it had none."));
  rows.push_back(bind_command<&mqtt_connect>(
      "mqtt_connect", {"tab", "onEvent"},
      "Connect a tab to its MQTT broker and subscribe its enabled topic filters; packets and\n"
      "subscription states stream over `on_event`."));
  // The one row here that binds two functions under a single command name. The list of argument
  // names is given once, so a changed parameter has to be kept in step in both functions.
  rows.push_back(bind_command<&mqtt_publish, &mqtt_publish_at_once>(
      "mqtt_publish", {"sessionId", "topic", "payload", "format", "qos", "retain", "note"},
      "Publish on a tab's MQTT connection (`{{variables}}` in topic and payload are resolved)."));
  rows.push_back(bind_command<&mqtt_subscribe>("mqtt_subscribe", {"sessionId", "filters"},
                                               "Subscribe to more topic filters on a tab's MQTT connection."));
  rows.push_back(bind_command<&mqtt_unsubscribe>("mqtt_unsubscribe", {"sessionId", "topics"},
                                                 "Unsubscribe topic filters on a tab's MQTT connection."));
  rows.push_back(bind_command<&mqtt_disconnect>(
      "mqtt_disconnect", {"sessionId"}, "Send DISCONNECT and close a tab's MQTT connection. `false` when it had none."));
  // The one command in this list bound through the blocking pool; the others are bound directly.
  rows.push_back(bind_command<on_blocking_pool<&mqtt_start_demo_broker>>(
      "mqtt_start_demo_broker", {}, "Start the built-in demo MQTT broker (`mqtt://localhost:45127`); returns its URL."));
  rows.push_back(bind_command<&socketio_connect>(
      "socketio_connect", {"tab", "onEvent"},
      "Connect a tab to its Socket.IO server / namespace; events stream over `on_event`."));
  // With `json` and a payload of [1,2], `spread` sends two arguments, 1 and 2; without it the
  // event carries one argument, the array itself.
  rows.push_back(bind_command<&socketio_emit>(
      "socketio_emit", {"sessionId", "event", "payload", "format", "spread", "ackTimeoutMs", "note"},
      "Emit a Socket.IO event (`json`: one JSON argument, or several with `spread`; `text`: one\n"
      "string). `ack_timeout_ms` asks for an acknowledgement."));
  rows.push_back(bind_command<&socketio_disconnect>(
      "socketio_disconnect", {"sessionId"}, "Disconnect a tab's Socket.IO connection. `false` when it had none."));
  // One call covers the three protocols, so a page that closes a tab does not have to know which
  // kind of connection it held.
  rows.push_back(bind_command<&live_close_tab>(
      "live_close_tab", {"sessionId"},
      "A tab was closed: hang up its MQTT / Socket.IO / GraphQL subscription connections."));
  return rows;
}

// Stands outside the unnamed namespace, so it can be called from other source files, and is used
// above its definition through an earlier declaration.
LiveEventSink live_event_sink(Channel<LiveEvent> channel) {
  // The channel is moved into shared ownership so that copies of the returned sink all send on the
  // same one. It ends when the last copy is destroyed, which may be long after the connect command
  // has replied.
  auto shared = std::make_shared<Channel<LiveEvent>>(std::move(channel));
  // The outcome of the send is discarded on purpose: the sink returns nothing, so a session does
  // not learn from it that an event was not delivered.
  return [shared](LiveEvent event) { (void)shared->send_json_text(live_event_json(event)); };
}

}  // namespace corvanite::desktop
