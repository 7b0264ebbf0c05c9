#include "desktop/commands/live_commands.h"

#include <memory>

#include "core/protocols/graphql/subscription/subscription_connect.h"
#include "core/protocols/graphql/validate/graphql_validate.h"
#include "core/protocols/live/live_sessions.h"
#include "core/servers/demo/mqtt_broker/mqtt_broker.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! The subscribe with its `onEvent` channel made into the session's sink.
boost::asio::awaitable<Result<LiveConnectInfo>> graphql_subscribe(RequestTabState tab, Channel<LiveEvent> on_event,
                                                                  CoreEngine engine) {
  co_return co_await graphql_subscribe_core(std::move(tab), live_event_sink(std::move(on_event)), std::move(engine));
}

}  // namespace

std::vector<CommandRow> live_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&graphql_validate>(
      "graphql_validate", {"schemaKey", "query", "variables", "operationName"},
      "Validate a GraphQL document and its Variables JSON in C++ (syntax only without a schema)."));
  rows.push_back(bind_command<&graphql_subscribe>(
      "graphql_subscribe", {"tab", "onEvent"},
      "Start a tab's GraphQL subscription over WebSocket (session id = tab id); events stream\n"
      "over `on_event`."));
  rows.push_back(bind_command<&graphql_unsubscribe>("graphql_unsubscribe", {"sessionId"},
                                                    "Stop a tab's GraphQL subscription. `false` when it had none."));
  rows.push_back(bind_command<on_blocking_pool<&mqtt_start_demo_broker>>(
      "mqtt_start_demo_broker", {}, "Start the built-in demo MQTT broker (`mqtt://localhost:45127`); returns its URL."));
  rows.push_back(bind_command<&live_close_tab>(
      "live_close_tab", {"sessionId"},
      "A tab was closed: hang up its MQTT / Socket.IO / GraphQL subscription connections."));
  return rows;
}

LiveEventSink live_event_sink(Channel<LiveEvent> channel) {
  auto shared = std::make_shared<Channel<LiveEvent>>(std::move(channel));
  return [shared](LiveEvent event) { (void)shared->send_json_text(live_event_json(event)); };
}

}  // namespace corvanite::desktop
