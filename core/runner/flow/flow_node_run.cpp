/*
 * Runs a single node between two records: a running update before the work and a final update
 * after it. The node's kind selects the work; the simple kinds are computed by helpers here, while
 * loops, variables and HTTP requests go to their own functions, and all of them answer with the
 * same outcome type. After each kind of work that can wait, the scope's life and the task's
 * cancellation are checked again, so that a dropped run returns an empty outcome instead of
 * recording a result.
 */
#include "core/runner/flow/flow_node_run.h"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/runner/run_context.h"
#include "core/runner/flow/flow_node_http.h"
#include "core/runner/flow/flow_node_loop.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/runner/flow/flow_node_variables.h"
#include "core/runtime/task_group.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
using ojson = nlohmann::ordered_json;

namespace {

constexpr std::size_t kPreviewCharacters = 40;

// `trigger` tells how this run was started, `scheduled` what the node is set to, so the two can
// differ. The enum's value indexes the name table, so both must keep the same order.
NodeOutcome start_node_outcome(const FlowRunContext& run, const FlowStartSettings& start) {
  NodeOutcome outcome;
  outcome.output = ojson::object();
  outcome.output["trigger"] = kFlowTriggerNames[static_cast<std::size_t>(run.trigger)];
  outcome.output["scheduled"] = start.trigger == FlowTrigger::Schedule;
  outcome.output["started_at"] = run.started_at;
  outcome.output["run_id"] = run.run_id;
  outcome.next_input = outcome.output;
  outcome.port = std::string(kPortOut);
  outcome.detail = "Started";
  return outcome;
}

// `waited_ms` is the configured delay, not a measured one. The input travels on unchanged; the
// output is only stored.
NodeOutcome delay_node_outcome(const FlowDelaySettings& delay, ojson input) {
  NodeOutcome outcome;
  outcome.output = ojson::object();
  outcome.output["waited_ms"] = delay.ms;
  outcome.next_input = std::move(input);
  outcome.port = std::string(kPortOut);
  outcome.detail = fmt::format("Waited {} ms", delay.ms);
  return outcome;
}

// A bare path is tried against the input alone, while an expression also sees the context
// snapshot. A false result is no failure: the node succeeds and fires its false port, with the
// input passed on unchanged.
NodeOutcome condition_node_outcome(const FlowConditionSettings& condition, ojson input, const FlowContext& snapshot) {
  const std::string_view text = trim_unicode_whitespace(condition.expression);
  if (text.empty()) return failed_outcome("The condition is empty.", std::move(input));
  std::optional<bool> truth;
  if (is_bare_jsonpath(text)) {
    // A path the evaluator refuses is read as an expression instead.
    if (auto matched = query_flow_jsonpath(input, text)) truth = json_value_is_true(*matched);
  }
  // Reached without a value when the text is no bare path or its query was refused. A path that
  // ran and gave false is settled and is not evaluated a second time.
  if (!truth) {
    auto value = eval_flow_expression(text, snapshot, input);
    if (!value) return failed_outcome(std::move(value).error(), std::move(input));
    truth = expression_value_is_true(*value);
  }
  NodeOutcome outcome;
  outcome.output = ojson::object();
  outcome.output["result"] = *truth;
  outcome.output["expression"] = condition.expression;
  outcome.next_input = std::move(input);
  outcome.port = std::string(*truth ? kPortTrue : kPortFalse);
  outcome.detail = *outcome.port;
  return outcome;
}

//! The running update's line: what the node is about to do.
FlowNodeUpdate running_update(const FlowRun& flow, const FlowNode& node, std::optional<std::uint32_t> iteration) {
  const FlowRunContext& run = *flow.context;
  FlowNodeUpdate update;
  update.node_id = node.id;
  update.state = FlowNodeState::Running;
  update.iteration = iteration;
  update.at_ms = flow_elapsed_ms(run.started);
  if (const auto* delay = std::get_if<FlowDelaySettings>(&node.config.settings)) {
    update.detail = fmt::format("Waiting {} ms", delay->ms);
    update.wait_ms = delay->ms;
  } else if (const auto* http = std::get_if<FlowHttpConfig>(&node.config.settings); http && !http->request_id) {
    // The URL is shown as the node holds it, before the send fills in its templates.
    update.detail = fmt::format("{} {}", reader::name_of(http->method), http->url);
  } else if (http && flow.engine && flow.engine->collections) {
    // A saved request that is not found only leaves the line empty; this update does not fail the
    // node.
    if (auto saved = find_saved_request(*flow.engine->collections, *http->request_id)) {
      update.detail = "Sending " + saved->name;
    }
  }
  return update;
}

FlowNodeUpdate final_update(const FlowRunContext& run, const FlowNode& node, std::optional<std::uint32_t> iteration,
                            std::chrono::steady_clock::time_point begun, const NodeOutcome& outcome) {
  FlowNodeUpdate update;
  update.node_id = node.id;
  update.state = outcome.failed ? FlowNodeState::Failed : FlowNodeState::Success;
  update.iteration = iteration;
  // One clock reading serves both fields, so the end time and the duration describe the same
  // moment.
  const auto now = std::chrono::steady_clock::now();
  update.at_ms = flow_elapsed_ms(run.started, now);
  update.duration_ms = flow_elapsed_ms(begun, now);
  update.detail = outcome.detail;
  // Masked before it is cut, so that no secret is left half-shown at the cut.
  const ojson& shown = outcome.stored_output ? *outcome.stored_output : outcome.output;
  const std::optional<ojson> masked = run.record_mask.json(shown);
  // When the mask returns nothing, the output is printed as it is. Only the output is masked at
  // this point; `detail` is copied as the node built it, so a node that shows a value there masks
  // it beforehand.
  CappedJsonText output = pretty_json_capped(masked ? *masked : shown);
  update.output = std::move(output.text);
  update.output_truncated = output.truncated;
  update.error = outcome.error;
  update.port = outcome.port;
  update.execution_id = outcome.execution_id;
  return update;
}

}  // namespace

NodeOutcome failed_outcome(std::string message, ojson input) {
  NodeOutcome outcome;
  outcome.output = ojson::object();
  // Copied here and moved into `error` below; the move has to stay last, or the output would lose
  // its text.
  outcome.output["error"] = message;
  outcome.next_input = std::move(input);
  outcome.failed = true;
  outcome.detail = "Failed";
  outcome.error = std::move(message);
  return outcome;
}

// The replace handler matters for values holding invalid UTF-8, on which the default `dump`
// throws.
std::string value_preview(const ojson& value) {
  std::string text = value.is_string() ? value.get<std::string>()
                                       : value.dump(-1, ' ', false, ojson::error_handler_t::replace);
  // Count characters (scalar values), not bytes: a lead byte starts each one.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The test fires at the lead byte of character 41, so a text of exactly 40 stays whole and no
    // character is split. For 41 letters of two bytes each, the cut falls at byte 80.
    if (characters == kPreviewCharacters) {
      text.resize(i);
      return text + "…";
    }
    ++characters;
  }
  return text;
}

// The shared pointers are taken by value, so the coroutine keeps the run and the scope's life
// across its waits; `node` and `context` are references that rely on `run` for that.
asio::awaitable<NodeOutcome> execute_flow_node(std::shared_ptr<const FlowRun> run, std::size_t position, ojson input,
                                               std::optional<std::uint32_t> iteration, FlowContext snapshot,
                                               std::shared_ptr<const FlowScopeLife> life) {
  FlowRunContext& context = *run->context;
  const FlowNode& node = run->document->nodes[position];
  const auto begun = std::chrono::steady_clock::now();
  record_node_update(context, running_update(*run, node, iteration));

  NodeOutcome outcome;
  switch (node.config.kind()) {
    case FlowNodeKind::Start:
      outcome = start_node_outcome(context, std::get<FlowStartSettings>(node.config.settings));
      break;
    case FlowNodeKind::Delay: {
      const auto& delay = std::get<FlowDelaySettings>(node.config.settings);
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(delay.ms));
      // Ends early only when the scope is dropped: the cancellation ends the wait.
      (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      // Returning here skips the final update, so the running update stays the last thing this
      // call recorded.
      if (!life->alive() || co_await task_cancelled()) co_return NodeOutcome{};
      outcome = delay_node_outcome(delay, std::move(input));
      break;
    }
    case FlowNodeKind::Condition:
      outcome = condition_node_outcome(std::get<FlowConditionSettings>(node.config.settings), std::move(input), snapshot);
      break;
    case FlowNodeKind::Loop:
      outcome = co_await run_for_each(run, position, std::get<FlowLoopSettings>(node.config.settings),
                                      std::move(input), iteration, std::move(snapshot), life);
      if (!life->alive() || co_await task_cancelled()) co_return NodeOutcome{};
      break;
    case FlowNodeKind::Transform:
      // The mask goes along because the detail of a single assignment shows its value.
      outcome = run_set_variables(*run->document, std::get<FlowTransformSettings>(node.config.settings),
                                  std::move(input), snapshot, &context.record_mask);
      break;
    case FlowNodeKind::Http:
      outcome = co_await execute_flow_http_node(run, node, std::get<FlowHttpConfig>(node.config.settings),
                                                std::move(input), life->iterations, std::move(snapshot));
      if (!life->alive() || co_await task_cancelled()) co_return NodeOutcome{};
      break;
  }
  // Start, Condition and Transform do not wait and have no check of their own above; this one
  // keeps the final update from being recorded for a scope that has ended.
  if (!life->alive()) co_return outcome;
  record_node_update(context, final_update(context, node, iteration, begun, outcome));
  co_return outcome;
}

}  // namespace corvanite
