#include "core/pipeline/chain_run.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "core/pipeline/chain_values.h"
#include "core/pipeline/script_handoff.h"
#include "core/pipeline/oauth2_on_send.h"
#include "core/pipeline/timeline.h"
#include "core/context/send_context.h"
#include "core/http/engine.h"
#include "core/pipeline/execute.h"
#include "core/pipeline/inheritance.h"
#include "core/pipeline/prepare.h"
#include "core/protocols/graphql/request/prepare_graphql_request.h"
#include "core/scripting/run_script.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/pipeline/script_send.h"
#include "core/pipeline/script_variables.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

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

constexpr std::size_t kConsoleLinesShown = 5;
constexpr std::size_t kConsoleLineChars = 200;

//! "<what> failed at line N: <message>", or without " at line N" when the line is unknown.
std::string script_failure_text(std::string_view what, const ScriptErrorInfo& error) {
  if (error.line) return fmt::format("{} failed at line {}: {}", what, *error.line, error.message);
  return fmt::format("{} failed: {}", what, error.message);
}

std::string console_line_shown(const CollectedConsole& entry) {
  std::string_view line = entry.message;
  const auto feed = line.find('\n');
  bool cut = feed != std::string_view::npos;
  if (cut) {
    line = line.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  std::size_t offset = 0;
  for (std::size_t chars = 0; chars < kConsoleLineChars && offset < line.size(); ++chars) {
    offset += utf8_step(line, offset).length;
  }
  if (offset < line.size()) {
    line = line.substr(0, offset);
    cut = true;
  }
  return fmt::format("[{}] {}{}", entry.level, line, cut ? "\u2026" : "");
}

//! Outside the coroutine: g++ 12 warns falsely about strings built inside one.
void emit_phase_finished(const EventSink& on_event, const ScriptOutcome& outcome) {
  std::size_t passed = 0;
  std::size_t counted = 0;
  for (const auto& test : outcome.tests) {
    if (test.status == "passed") ++passed;
    if (test.status != "skipped") ++counted;
  }
  emit_timed_progress(on_event, fmt::format("Post-response script finished in {} ms: {}/{} tests passed",
                                            outcome.duration_ms, passed, counted));
}

void emit_failure(const EventSink& on_event, std::string_view what, const ScriptErrorInfo& error) {
  emit_timed_progress(on_event, script_failure_text(what, error));
}

void emit_pre_request_finished(const EventSink& on_event, const ScriptOutcome& outcome) {
  emit_timed_progress(on_event, fmt::format("Pre-request script finished in {} ms", outcome.duration_ms));
}

//! The test phase's entry when its variables could not be loaded: the script is not run.
void record_test_load_failure(ScriptSendState& send, const CoreError& error) {
  send.ran = true;
  send.report.phases.push_back(
      {ScriptPhase::Test, 0, "Could not load variables for the script: " + error.display(), std::nullopt, false});
}

//! The test phase's input: the request as it went out, the response summary and up to
//! 10 MiB of the body that came with the result.
ScriptInput test_phase_input(const RequestTabState& tab, const RequestTabState& prepared,
                             const HttpExecutionResult& result, const ScriptScopes& scopes, const ExecScope& scope) {
  ScriptInput input = build_script_input(ScriptPhase::Test, tab.test_script, tab,
                                         script_request_from_execution(prepared, result), scopes, scope);
  auto [text, cut] = script_body_text(*result.body);
  input.response = script_response_from_execution(result, cut);
  input.response_body = std::move(text);
  return input;
}

std::vector<std::pair<std::string, std::string>> variable_pairs(const ScriptVariableMap& map) {
  return {map.begin(), map.end()};
}

//! Where a phase's `pm.sendRequest` calls go: they carry this request's chain, take
//! chained values only from its own collection, and mask in their copies the secrets the
//! phase read and those an earlier phase read (`read_before`).
std::shared_ptr<ScriptRequestSender> phase_sender(const SendContext& engine, const ExecScope& scope,
                                                  const std::vector<std::string>& chain, const ScriptScopes& scopes,
                                                  std::vector<std::string> read_before = {}) {
  std::optional<std::string> collection_id;
  if (scopes.collection) collection_id = scopes.collection->id;
  return ScriptRequestSender::create(engine, scope, chain, std::move(collection_id), script_secret_values(scopes),
                                     std::move(read_before));
}

boost::asio::awaitable<void> keep_outcome(boost::asio::awaitable<ScriptOutcome> run, ScriptOutcome& kept) {
  kept = co_await std::move(run);
}

//! One script phase of the send, under the engine's time limit for them, registered under
//! the send's cancel key while it runs, so that cancel_http_request ends it; its
//! `pm.sendRequest` calls end with it however it ends. Nothing when it was cancelled.
boost::asio::awaitable<std::optional<ScriptOutcome>> run_script_phase(SendContext engine, std::string cancel_key,
                                                                      ScriptInput input,
                                                                      std::shared_ptr<ScriptRequestSender> sender) {
  if (engine.script_time_limit) {
    input.time_limit_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, engine.script_time_limit->count()));
  }
  ScriptOutcome outcome;
  auto running = run_script(*engine.runtime, std::move(input), sender->as_send_function(),
                            engine.script_run_bound.value_or(kScriptRunBound));
  auto step = run_cancellable_step(*engine.runtime, engine.http, std::move(cancel_key),
                                   keep_outcome(std::move(running), outcome));
  bool cancelled = false;
  try {
    cancelled = co_await std::move(step);
  } catch (...) {
    sender->stop_sends();
    throw;
  }
  sender->stop_sends();
  if (cancelled) co_return std::nullopt;
  co_return outcome;
}

}  // namespace

std::string pre_request_failure_message(const ScriptErrorInfo& error, const std::vector<CollectedConsole>& console) {
  std::string message = script_failure_text("Pre-request script", error);
  if (console.empty()) return message;
  message += "\nConsole:";
  const std::size_t first = console.size() > kConsoleLinesShown ? console.size() - kConsoleLinesShown : 0;
  for (std::size_t i = first; i < console.size(); ++i) message += "\n" + console_line_shown(console[i]);
  return message;
}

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

boost::asio::awaitable<Result<HttpExecutionResult>> run_chained_request(SendContext engine, ExecScope scope,
                                                                        RequestTabState tab,
                                                                        std::vector<std::string> chain,
                                                                        EventSink on_event, StreamSink on_stream,
                                                                        std::optional<std::string> chain_collection_id,
                                                                        std::vector<std::string> sender_read_secrets) {
  if (tab.protocol == RequestProtocol::Graphql) {
    auto prepared = prepare_graphql_request(std::move(tab));
    if (!prepared) co_return std::unexpected(std::move(prepared).error());
    tab = std::move(*prepared);
  }
  if (auto sendable = check_sendable_over_http(tab); !sendable) co_return std::unexpected(std::move(sendable).error());
  chain.push_back(tab.id);
  ScriptSendState scripts;
  ScriptReadSecrets script_secrets;
  std::vector<std::string> script_read;
  std::vector<std::string> script_secret_holders;
  if (!is_blank(tab.pre_request_script)) {
    emit_timed_progress(on_event, "Running pre-request script\u2026");
    auto scopes = load_script_scopes(engine, scope, tab, scripts.local);
    if (!scopes) co_return std::unexpected(std::move(scopes).error());
    auto running = run_script_phase(engine, scope.cancel_key.value_or(tab.id),
                                    build_script_input(ScriptPhase::PreRequest, tab.pre_request_script, tab,
                                                       script_request_from_tab(tab), *scopes, scope),
                                    phase_sender(engine, scope, chain, *scopes));
    const std::optional<ScriptOutcome> ran = co_await std::move(running);
    if (!ran) co_return make_error(CoreErrorKind::Cancelled, std::string(kRequestCancelledText));
    const ScriptOutcome& outcome = *ran;
    auto saving = save_script_variables(engine, ScriptPhase::PreRequest, *scopes, outcome, scripts);
    co_await std::move(saving);
    if (outcome.error) {
      emit_failure(on_event, "Pre-request script", *outcome.error);
      co_return make_error(CoreErrorKind::ScriptError, pre_request_failure_message(*outcome.error, outcome.console));
    }
    if (outcome.skip_request) {
      emit_timed_progress(on_event, "Request skipped by the pre-request script");
      co_return make_error(CoreErrorKind::ScriptError, std::string(kScriptSkippedRequest));
    }
    // The tab as the script was given it, kept only when the script read a secret.
    script_read = script_read_secret_values(*scopes, outcome.environment_read);
    std::optional<RequestTabState> before;
    if (!script_read.empty()) before = tab;
    if (auto applied = apply_script_request(tab, outcome.request); !applied) {
      co_return std::unexpected(std::move(applied).error());
    }
    if (before) {
      script_secrets = script_read_secrets(script_read, *before, tab);
      script_secret_holders = variables_holding_read_secrets(*scopes, outcome.vars, script_read);
    }
    emit_pre_request_finished(on_event, outcome);
  } else if (!sender_read_secrets.empty()) {
    // A request a script sent is that script's writing throughout.
    script_secrets = script_sent_request_secrets(std::move(sender_read_secrets), tab);
  }
  // The test phase works on the tab as the pre-request script left it (kept only when
  // there is a test phase).
  std::optional<RequestTabState> working;
  if (!is_blank(tab.test_script)) working = tab;

  // From here the tab is prepared and sent where it stands.
  auto prepared = std::make_shared<pipeline::PreparedRequest>();
  prepared->tab = std::move(tab);
  prepared->script_secrets = std::move(script_secrets);
  prepared->database_wait = scripts.database_wait;
  auto effective = pipeline::apply_effective_auth(engine, prepared->tab);
  if (!effective) co_return std::unexpected(std::move(effective).error());

  // Chained values, sending upstream requests first where a policy asks for it; none
  // when the tab goes out as written.
  Result<ResolvedChainValues> chained = ResolvedChainValues{};
  if (scope.resolve_templates) {
    auto refs = parse_chain_refs(prepared->tab);
    if (!refs) co_return make_error(CoreErrorKind::InvalidConfig, std::move(refs).error());
    // A tab without references resolves to nothing: no task (and no copy of the context)
    // is made to find that out.
    if (!refs->empty()) {
      std::optional<std::string> own_collection =
          engine.collections ? pipeline::tab_collection_id(*share_collection_list(*engine.collections), prepared->tab)
                             : prepared->tab.collection_id;
      auto resolving = resolve_chain_values(engine, scope, std::move(*refs), chain, on_event,
                                            std::move(chain_collection_id), std::move(own_collection));
      chained = co_await std::move(resolving);
      if (!chained) co_return std::unexpected(std::move(chained).error());
    }
  }

  pipeline::FinalizeOptions options;
  // OAuth 2.0: a usable access token is stored before the request is prepared; its note
  // goes to the auth report and, as an "Auth" line, to the timeline.
  if (prepared->tab.auth.type == AuthType::OAuth2) {
    const auto collections = pipeline::collection_snapshot(engine);
    auto ensure = ensure_oauth2_token(engine, scope, prepared->tab.auth,
                                      oauth2_token_asker(*collections, prepared->tab, effective->source),
                                      scripts.database_wait->tries(*engine.storage.db));
    auto token = co_await std::move(ensure);
    if (!token) co_return std::unexpected(std::move(token).error());
    for (const auto& note : token->notes) emit_timeline_line(on_event, "Auth", "OAuth 2.0: " + note);
    options.auth_notes = std::move(token->notes);
    options.oauth2_access_token = std::move(token->issued_access_token);
  }
  options.keychain_values = std::move(effective->keychain_values);
  options.extra_variables = variable_pairs(scripts.local);
  if (!script_secret_holders.empty()) {
    options.script_read_secrets = script_read;
    options.script_secret_holders = std::move(script_secret_holders);
  }
  if (auto finalized = pipeline::finalize_prepared_request(engine, scope, *prepared, std::move(chained->values),
                                                           std::move(effective->source), std::move(options));
      !finalized) {
    co_return std::unexpected(std::move(finalized).error());
  }

  // The test phase sees the request as prepared, before the send fills in what it
  // resolves just before it goes.
  std::optional<RequestTabState> prepared_tab;
  if (working) prepared_tab = prepared->tab;
  // Without a test phase nothing below reads the context, the scope or the sink again:
  // the send takes them over instead of copies.
  auto execution = working ? pipeline::execute_prepared_request(engine, scope, std::move(prepared), on_event,
                                                                std::move(on_stream))
                           : pipeline::execute_prepared_request(std::move(engine), std::move(scope),
                                                                std::move(prepared), std::move(on_event),
                                                                std::move(on_stream));
  auto result = co_await std::move(execution);
  if (!result) co_return std::move(result);
  result->chained_values = std::move(chained->used);

  if (working) {
    emit_timed_progress(on_event, "Running post-response script\u2026");
    auto scopes = load_script_scopes(engine, scope, *working, scripts.local);
    if (!scopes) {
      record_test_load_failure(scripts, scopes.error());
    } else {
      auto running = run_script_phase(engine, scope.cancel_key.value_or(working->id),
                                      test_phase_input(*working, *prepared_tab, *result, *scopes, scope),
                                      phase_sender(engine, scope, chain, *scopes, std::move(script_read)));
      const std::optional<ScriptOutcome> ran = co_await std::move(running);
      if (!ran) co_return make_error(CoreErrorKind::Cancelled, std::string(kRequestCancelledText));
      const ScriptOutcome& outcome = *ran;
      auto saving = save_script_variables(engine, ScriptPhase::Test, *scopes, outcome, scripts);
      co_await std::move(saving);
      if (outcome.error) emit_failure(on_event, "Post-response script", *outcome.error);
      else emit_phase_finished(on_event, outcome);
    }
  }
  if (scripts.ran) result->scripts = std::move(scripts.report);
  co_return std::move(result);
}

}  // namespace corvanite
