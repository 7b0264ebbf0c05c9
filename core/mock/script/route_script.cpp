/*
 * Runs a route's JavaScript in the script host and turns what it decided into a response.
 * run_mock_route_script packs the request and state as JSON, sends the wrapped script with its
 * limits, and gathers the reply into an outcome. resolve_script_decision is a separate step that
 * checks a decision against the route's saved responses and yields an index, a built response or
 * an error text.
 */
#include "core/mock/script/route_script.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/mock/routes/response_choice.h"
#include "core/scripting/script_host_client.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using json = nlohmann::ordered_json;

// Rejects NaN, infinities and fractions such as 404.5, so a number that passes converts to a
// 16-bit integer exactly.
bool is_http_status_number(double s) { return std::isfinite(s) && std::trunc(s) == s && s >= 100 && s <= 999; }

std::string response_list_text(std::span<const MockResponse> responses) {
  std::string list;
  for (const auto& response : responses) {
    if (!list.empty()) list += ", ";
    const std::string_view name = trim_unicode_whitespace(response.name);
    list += name.empty() ? http_status_label(response.status) : fmt::format("'{}'", name);
  }
  return list;
}

}  // namespace

std::string wrap_route_script(std::string_view script) {
  // The script follows the opening on the same line, which keeps its line numbers unchanged. The
  // line break after it stops a closing "//" comment from swallowing the rest of the wrapper. A
  // returned 0, false or empty string still reaches respond, because only undefined and null are
  // excluded.
  std::string wrapped = "(function () { const __r = (function () {";
  wrapped += script;
  wrapped +=
      "\n})(); if (globalThis.__mock_out.decision === null && __r !== undefined && __r !== null) respond(__r); })();";
  return wrapped;
}

RouteScriptOutcome run_mock_route_script(std::string_view script, const RouteScriptRequest& request,
                                         const json& state, const ScriptRunStop* stop) {
  const auto started = std::chrono::steady_clock::now();
  json input = json::object();
  input["request"] = route_script_request_json(request);
  input["state"] = state.is_object() ? state : json::object();
  RouteScriptRun run;
  run.code = wrap_route_script(script);
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default handler would throw.
  run.input = input.dump(-1, ' ', false, json::error_handler_t::replace);
  run.time_limit_ms = kRouteScriptTimeLimitMs;
  run.memory_limit_bytes = kRouteScriptMemoryBytes;
  run.stack_limit_bytes = kRouteScriptStackBytes;
  RouteScriptHostRun hosted = run_route_script_in_host(run, stop);

  RouteScriptOutcome outcome;
  outcome.host_peak_rss_bytes = hosted.host_peak_rss_bytes;
  // The error and the collected output are read independently, so a reply that carries both has
  // its output read too; the state operations are dropped afterwards.
  if (hosted.reply.error) {
    outcome.error = hosted.reply.error->message;
    outcome.error_line = hosted.reply.error->line;
  }
  // A missing output is one the host could not write: nothing of it is taken.
  if (hosted.reply.collected) read_route_script_output(*hosted.reply.collected, outcome);
  // A failed script never changes the shared state.
  if (outcome.error) outcome.ops.clear();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // A longer time is capped at the largest 32-bit value instead of wrapping to a small one.
  outcome.duration_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(took.count(), UINT32_MAX));
  return outcome;
}

ResolvedScriptDecision resolve_script_decision(std::span<const MockResponse> responses, const ScriptDecision& decision,
                                               std::vector<std::string>& logs) {
  if (const auto* named = std::get_if<ScriptNameDecision>(&decision)) {
    // The index is that of the first match, and a name also finds an unnamed response by its
    // label, so respond("404 Not Found") can work without a named response.
    if (auto index = find_mock_response_by_name(responses, named->name)) return *index;
    return ScriptDecisionFailure{fmt::format("respond('{}'): this route has no response named '{}' (it has {})",
                                             named->name, named->name, response_list_text(responses))};
  }
  if (const auto* status = std::get_if<ScriptStatusDecision>(&decision)) {
    const std::string shown = script_number_text(status->status);
    if (!is_http_status_number(status->status)) {
      return ScriptDecisionFailure{fmt::format("respond({}): not an HTTP status code (100-999)", shown)};
    }
    // The range check above must come first: converting a double that does not fit the integer
    // type is undefined behaviour.
    const auto code = static_cast<std::uint16_t>(status->status);
    for (std::size_t i = 0; i < responses.size(); ++i) {
      if (responses[i].status == code) return i;
    }
    // A missing status is not a failure: the script still gets its answer, and the log line tells
    // the user why the response is empty.
    logs.push_back(fmt::format("respond({}): no saved response has this status, so an empty {} was sent", shown, shown));
    CustomResponse empty;
    empty.status = status->status;
    return empty;
  }
  // std::get throws if the decision holds another type, so a new kind of decision needs its own
  // branch above.
  const auto& custom = std::get<CustomResponse>(decision);
  if (!is_http_status_number(custom.status)) {
    return ScriptDecisionFailure{
        fmt::format("respond({{ status: {} }}): not an HTTP status code (100-999)", script_number_text(custom.status))};
  }
  return custom;
}

}  // namespace corvanite
