#include "core/chaining/chain_run.h"

#include <array>

#include <fmt/format.h>

#include "core/chaining/chain_values.h"
#include "core/chaining/oauth2_on_send.h"
#include "core/chaining/timeline.h"
#include "core/engine.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/graphql/request/prepare_graphql_request.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

struct ProtocolAction {
  RequestProtocol protocol;
  std::string_view name;
  std::string_view action;
};

// A GraphQL tab is sent over HTTP once prepare_graphql_request has turned it into a POST.
constexpr std::array<ProtocolAction, 4> kOtherProtocols{{
    {RequestProtocol::Websocket, "WebSocket", "Connect"},
    {RequestProtocol::Grpc, "gRPC", "Invoke"},
    {RequestProtocol::Mqtt, "MQTT", "Connect"},
    {RequestProtocol::Socketio, "Socket.IO", "Connect"},
}};

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

//! Outside the coroutine: g++ 12 warns falsely about a string built inside one.
void add_test_script_warning(HttpExecutionResult& result) { result.warnings.emplace_back(kTestScriptNotRun); }

}  // namespace

Status check_sendable_over_http(const RequestTabState& tab) {
  if (is_blank(tab.url)) return make_error(CoreErrorKind::InvalidConfig, "Request URL cannot be empty");
  for (const auto& other : kOtherProtocols) {
    if (tab.protocol != other.protocol) continue;
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("\"{}\" is a {} request; open it and click {} instead of sending it over HTTP.",
                                  tab.name, other.name, other.action));
  }
  return {};
}

boost::asio::awaitable<Result<HttpExecutionResult>> run_chained_request(CoreEngine engine, ExecScope scope,
                                                                        RequestTabState tab,
                                                                        std::vector<std::string> chain,
                                                                        EventSink on_event, StreamSink on_stream,
                                                                        std::optional<std::string> chain_collection_id) {
  if (tab.protocol == RequestProtocol::Graphql) {
    auto prepared = prepare_graphql_request(std::move(tab));
    if (!prepared) co_return std::unexpected(std::move(prepared).error());
    tab = std::move(*prepared);
  }
  if (auto sendable = check_sendable_over_http(tab); !sendable) co_return std::unexpected(std::move(sendable).error());
  chain.push_back(tab.id);
  // No script engine runs here: a pre-request script would change what is sent, so a
  // request that has one is not sent without it.
  if (!is_blank(tab.pre_request_script)) {
    co_return make_error(CoreErrorKind::ScriptError, std::string(kPreRequestScriptsUnavailable));
  }
  const bool test_script_skipped = !is_blank(tab.test_script);

  auto effective = pipeline::resolve_effective_auth(engine, std::move(tab));
  if (!effective) co_return std::unexpected(std::move(effective).error());

  // Chained values, sending upstream requests first where a policy asks for it.
  auto refs = parse_chain_refs(effective->tab);
  if (!refs) co_return make_error(CoreErrorKind::InvalidConfig, std::move(refs).error());
  auto resolving = resolve_chain_values(engine, scope, std::move(*refs), chain, on_event, std::move(chain_collection_id));
  auto chained = co_await std::move(resolving);
  if (!chained) co_return std::unexpected(std::move(chained).error());

  pipeline::FinalizeOptions options;
  // OAuth 2.0: a usable access token is stored before the request is prepared; its note
  // goes to the auth report and, as an "Auth" line, to the timeline.
  if (effective->tab.auth.type == AuthType::OAuth2) {
    auto ensure = ensure_oauth2_token(engine, scope, effective->tab.auth,
                                      oauth2_token_label(effective->source, effective->tab.name));
    auto notes = co_await std::move(ensure);
    if (!notes) co_return std::unexpected(std::move(notes).error());
    for (const auto& note : *notes) emit_timeline_line(on_event, "Auth", "OAuth 2.0: " + note);
    options.auth_notes = std::move(*notes);
  }
  options.keychain_values = std::move(effective->keychain_values);
  auto prepared = pipeline::finalize_request(engine, scope, std::move(effective->tab), std::move(chained->values),
                                             std::move(effective->source), std::move(options));
  if (!prepared) co_return std::unexpected(std::move(prepared).error());

  auto execution = pipeline::execute_prepared_request(std::move(engine), scope, std::move(*prepared), on_event,
                                                      std::move(on_stream));
  auto result = co_await std::move(execution);
  if (!result) co_return std::move(result);
  result->chained_values = std::move(chained->used);
  if (test_script_skipped) add_test_script_warning(*result);
  co_return std::move(result);
}

}  // namespace corvanite
