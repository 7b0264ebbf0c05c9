/*
 * Turns a GraphQL tab into a running subscription and stops it again. Subscribing picks the
 * operation, settles the URL, prepares the connection, resolves and parses the connection params
 * and variables, then hands a handshake and a session function to the shared live connect. The
 * checks on the operation and URL come first, so a tab that fails them causes no connection work.
 * Both commands meet in the live layer's registry under the tab's id: a connected entry is told to
 * stop, while one still connecting is removed and ended.
 */
#include "core/protocols/graphql/subscription/subscription_connect.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/models/exec_scope.h"
#include "core/processing/body_toggles/strip_disabled_paths.h"
#include "core/processing/templating/template_context.h"
#include "core/protocols/graphql/document/graphql_document.h"
#include "core/protocols/graphql/subscription/subscription_handshake.h"
#include "core/protocols/graphql/subscription/subscription_session.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/live/live_connect.h"
#include "core/protocols/live/messaging_connect.h"
#include "core/protocols/websocket/ws_connect.h"
#include "core/reader/json_error_position.h"
#include "core/reader/json_parser.h"
#include "core/runtime/blocking.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

constexpr std::string_view kProtocolLabel = "GraphQL subscription";

//! The operation to subscribe to: the one named by `operation_name` (trimmed), else the
//! document's only operation.
Result<GraphqlOperationInfo> pick_operation(const RequestTabState& tab) {
  // A syntax error is not reported by itself: it falls through to the same message as an ambiguous
  // document.
  auto document = parse_graphql_document(tab.body);
  if (document) {
    auto operations = list_graphql_operations(*document);
    const std::string_view wanted = trim_unicode_whitespace(tab.graphql.operation_name);
    // A name that matches nothing is not an error yet. With the name `Old` and a document holding
    // only `New`, `New` is picked; with two operations and no match the call fails.
    if (!wanted.empty()) {
      // Anonymous operations have no name and are passed over here; they can be picked only as the
      // document's single operation.
      auto it = std::find_if(operations.begin(), operations.end(),
                             [&](const GraphqlOperationInfo& op) { return op.name && *op.name == wanted; });
      if (it != operations.end()) return std::move(*it);
    }
    if (operations.size() == 1) return std::move(operations.front());
  }
  return make_error(CoreErrorKind::InvalidConfig,
                    "Pick the subscription to run (the document has a syntax error or several operations)");
}

//! The JSON value of a setting's text; none when the text is blank. InvalidConfig
//! "<what> are not valid JSON (line L, column C): <the reader's text>".
Result<std::optional<reader::Value>> parse_json_setting(std::string_view text, std::string_view what) {
  // Blank text gives an empty optional rather than a JSON null, and the handshake then leaves the
  // member out of its message.
  if (trim_unicode_whitespace(text).empty()) return std::nullopt;
  auto parsed = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (!parsed) {
    const std::string& reason = parsed.error().message;
    const reader::SourcePos at = reader::json_error_position(reason).value_or(reader::SourcePos{1, 1});
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("{} are not valid JSON (line {}, column {}): {}", what, at.line, at.column, reason));
  }
  return std::optional<reader::Value>(std::move(*parsed));
}

//! The handshake as the live connect runs it: the open subscription becomes the session's
//! start, and its connect reply travels beside it.
boost::asio::awaitable<Result<LiveHandshake<OpenSubscription>>> handshake_for_session(
    std::shared_ptr<Runtime> runtime, SubscriptionHandshakeConfig config) {
  auto opened = co_await graphql_subscription_handshake(*runtime, std::move(config));
  OpenSubscription open = CORV_TRY_CO(std::move(opened));
  // The info has to be taken out before `open` is moved on the next line, as it would otherwise
  // leave with it. The session therefore receives an `OpenSubscription` whose own info has been
  // emptied into the reply.
  LiveConnectInfo info = std::move(open.info);
  co_return LiveHandshake<OpenSubscription>{std::move(open), std::move(info)};
}

}  // namespace

boost::asio::awaitable<Result<LiveConnectInfo>> graphql_subscribe_core(RequestTabState tab, LiveEventSink channel,
                                                                       ProtocolContext engine) {
  if (trim_unicode_whitespace(tab.body).empty()) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         "Write a subscription first, e.g. subscription { countdown(from: 5) }");
  }
  const GraphqlOperationInfo operation = CORV_TRY_CO(pick_operation(tab));
  if (operation.kind != GraphqlOperationKind::Subscription) {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         "This operation is not a subscription; click Send to run it over HTTP.");
  }
  // A subscription URL from the settings replaces the tab's URL before the blank check, so a tab
  // with only that URL filled in passes.
  const std::string_view subscription_url = trim_unicode_whitespace(tab.graphql.subscription_url);
  if (!subscription_url.empty()) tab.url = std::string(subscription_url);
  if (trim_unicode_whitespace(tab.url).empty()) {
    co_return make_error(CoreErrorKind::InvalidConfig, "Enter the GraphQL endpoint (or a subscription URL in Settings)");
  }
  // Disabled paths are cut from the text as the user wrote it, before any template is resolved.
  std::string params_text = CORV_TRY_CO(
      strip_disabled_paths(tab.graphql.connection_params, ToggleLanguage::Json, tab.graphql.disabled_connection_paths));

  // Copied now because the tab is moved into the preparation on the next line.
  const std::string session_id = tab.id;
  auto prepared_found = co_await prepare_messaging_connect(engine, std::move(tab), std::string(kProtocolLabel));
  PreparedMessagingConnect prepared = CORV_TRY_CO(std::move(prepared_found));

  // The connection params resolve with the variables of the prepared request.
  auto load_scope = [&engine, &prepared] {
    return pipeline::build_variable_scope(engine, default_exec_scope(), prepared.request.tab, {});
  };
  // The lambda refers to `engine` and `prepared`, which live in this coroutine's frame; awaiting
  // the result here keeps both in place while the pool runs it.
  auto scope_found = co_await spawn_blocking(blocking_pool(*engine.runtime), std::move(load_scope));
  const VariableScope scope = CORV_TRY_CO(std::move(scope_found));
  TemplateContext context = build_template_context(scope, {});
  std::vector<std::string> unresolved;
  params_text = resolve_template(context, params_text, unresolved);

  // Parsing comes after the templates are resolved, so the params need to be valid JSON only in
  // their resolved form. The variables below come from the already prepared tab and are parsed as
  // they stand.
  std::optional<reader::Value> connection_params = CORV_TRY_CO(parse_json_setting(params_text, "Connection params"));
  std::optional<reader::Value> variables =
      CORV_TRY_CO(parse_json_setting(prepared.request.tab.graphql_variables, "GraphQL variables"));
  std::vector<std::string> warnings = std::move(prepared.warnings);
  for (auto& warning : unresolved_variable_warnings(unresolved)) warnings.push_back(std::move(warning));

  // The URL and the cookie setting are needed again after the handshake, when the response's
  // cookies are stored.
  const std::string url = prepared.url;
  const bool use_cookie_jar = prepared.network.use_cookie_jar;
  const std::uint32_t timeout_ms = prepared.network.timeout_ms;
  SubscriptionHandshakeConfig config;
  config.connect = ws_connect_settings(prepared);
  config.query = std::move(prepared.request.tab.body);
  // The label falls back to `subscription` for an anonymous operation, but `operation_name` stays
  // empty so that no invented name reaches the server.
  config.label = operation.name.value_or("subscription");
  config.operation_name = operation.name;
  config.variables = std::move(variables);
  config.connection_params = std::move(connection_params);
  config.channel = std::move(channel);
  if (engine.live) config.ack_wait = engine.live->graphql_connection_ack_wait;

  auto run_session = [](OpenSubscription open, LiveReceiver<GraphqlStop> commands) {
    return graphql_subscription_session(std::move(open), std::move(commands));
  };
  // `handshake_for_session` takes the runtime pointer and the config by value, so its coroutine
  // owns them however long the connect takes.
  auto connected = co_await live_connect<OpenSubscription, GraphqlStop>(
      *engine.runtime, engine.live->graphql, session_id, url, timeout_ms,
      handshake_for_session(engine.runtime, std::move(config)), run_session);
  LiveConnectInfo info = CORV_TRY_CO(std::move(connected));

  // Reached only after a successful connect; a failed one has returned above and stores no
  // cookies.
  store_handshake_cookies(engine, url, info.response_headers, use_cookie_jar);
  // The handshake's warnings are appended after those of the preparation and the unresolved
  // variables, and the joined list then replaces the handshake's own.
  for (auto& warning : info.warnings) warnings.push_back(std::move(warning));
  info.warnings = std::move(warnings);
  co_return info;
}

// Looks up the entry and decides between the two ways of stopping under one lock, so the session
// cannot change from connecting to connected in between.
bool graphql_unsubscribe(std::string session_id, const ProtocolContext& engine) {
  if (!engine.live) return false;
  const LiveSessionRegistry& registry = engine.live->graphql;
  std::optional<LiveSessionHandle> abandoned;
  {
    std::lock_guard lock(registry.shared->mutex);
    auto it = registry.shared->sessions.find(session_id);
    if (it == registry.shared->sessions.end()) return false;
    if (auto* running = std::get_if<LiveSessionHandle::Connected>(&it->second.state)) {
      // The sender is stored without its type, so this comparison must come before the cast below;
      // a handle made for another command type is left alone.
      if (running->command_type != live_command_type<GraphqlStop>()) return false;
      // The handle stays: the session removes it once it has sent its closing event.
      return static_cast<const LiveSender<GraphqlStop>*>(running->sender.get())->send(GraphqlStop{});
    }
    abandoned = live_sessions_remove(registry.shared->sessions, session_id);
  }
  // Ending the connect happens after the lock is released, so the registry's mutex is not held
  // during that work.
  end_live_session(std::move(*abandoned));
  return true;
}

}  // namespace corvanite
