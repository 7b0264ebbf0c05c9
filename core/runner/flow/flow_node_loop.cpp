/*
 * Evaluates a list expression, then runs the loop's body through the executor for one element
 * after another and folds the results into one outcome. A single working copy of the context is
 * moved into each nested run and taken back from its end, so what one item writes the next can
 * read. The graph decides which nodes that run may start and which wires enter it. At the end the
 * loop's own names are dropped and only the difference from the starting snapshot goes to the
 * enclosing scope.
 */
#include "core/runner/flow/flow_node_loop.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/runner/flow/flow_executor.h"

namespace corvanite {

namespace asio = boost::asio;
using ojson = nlohmann::ordered_json;

namespace {

//! What a value is, in the "is {}, not a list" message.
std::string_view loop_value_kind(const ojson& value) {
  if (value.is_number()) return "a number";
  if (value.is_string()) return "text";
  if (value.is_object()) return "an object";
  if (value.is_boolean()) return "true / false";
  return "something else";
}

//! The nodes a nested run starts: the loop's body less the bodies of the For Each nodes
//! inside it (those run their own; the inner For Each nodes themselves stay).
std::vector<std::size_t> loop_body_scope(const FlowGraph& graph, std::size_t loop) {
  auto body = graph.loop_bodies.find(loop);
  if (body == graph.loop_bodies.end()) return {};
  std::unordered_set<std::size_t> inner;
  for (std::size_t node : body->second) {
    // If the loop is listed in its own body, looking it up here would put that whole body into
    // `inner` and leave the scope empty.
    if (node == loop) continue;
    // With a body of A, L2, B and C, where L2 is a loop over B and C, `inner` becomes B and C and
    // the scope A and L2.
    if (auto nested = graph.loop_bodies.find(node); nested != graph.loop_bodies.end()) {
      inner.insert(nested->second.begin(), nested->second.end());
    }
  }
  std::vector<std::size_t> scope;
  for (std::size_t node : body->second) {
    if (!inner.contains(node)) scope.push_back(node);
  }
  return scope;
}

// The wires leaving the loop by its each port, as indices into the document's edges; every nested
// run enters the body through them.
std::vector<std::size_t> each_wires(const FlowRun& run, std::size_t loop) {
  std::vector<std::size_t> wires;
  for (std::size_t wire : run.graph->outgoing[loop]) {
    if (run.document->edges[wire].source_port == kPortEach) wires.push_back(wire);
  }
  return wires;
}

// Replaces the previous item's entries, so one map serves all passes. For the second of three
// items `index` is 1, `count` 3, and `first` and `last` are both false; for a single item both are
// true.
void put_loop_context(FlowContextValues& context, const ojson& item, std::size_t index, std::size_t count) {
  context["item"] = item;
  context["index"] = index;
  ojson loop = ojson::object();
  loop["index"] = index;
  loop["item"] = item;
  loop["count"] = count;
  loop["first"] = index == 0;
  loop["last"] = index + 1 == count;
  context["loop"] = std::move(loop);
}

//! What the loop's body changed in its copy of the context, against the snapshot the loop
//! started from: new or changed entries, and of `vars` only its new or changed members.
FlowContextValues loop_context_writes(FlowContextValues copy, const FlowContextValues& snapshot) {
  // Values are moved out of `copy`, which the caller gives up. Only names still in the copy are
  // looked at, so a removed entry is not reported as a write.
  FlowContextValues writes;
  for (auto& [name, value] : copy) {
    auto before = snapshot.find(name);
    if (before == snapshot.end()) {
      writes.emplace(name, std::move(value));
      continue;
    }
    // With `vars` {a: 1, b: 2} before and {a: 1, b: 3, c: 4} after, the write is {b: 3, c: 4}; the
    // untouched `a` is not written back.
    if (name == "vars" && value.is_object() && before->second.is_object()) {
      ojson changed = ojson::object();
      for (auto& [member, member_value] : value.items()) {
        auto old = before->second.find(member);
        if (old == before->second.end() || *old != member_value) changed[member] = std::move(member_value);
      }
      if (!changed.empty()) writes.emplace(name, std::move(changed));
      continue;
    }
    if (before->second != value) writes.emplace(name, std::move(value));
  }
  return writes;
}

}  // namespace

asio::awaitable<NodeOutcome> run_for_each(std::shared_ptr<const FlowRun> run, std::size_t position,
                                          const FlowLoopSettings& loop, ojson input,
                                          std::optional<std::uint32_t> iteration, FlowContext snapshot,
                                          std::shared_ptr<const FlowScopeLife> life) {
  (void)iteration;  // the node's own updates carry it; its item updates carry none
  auto evaluated = evaluate_flow_value(loop.items, snapshot, input);
  if (!evaluated) co_return failed_outcome(std::move(evaluated).error(), std::move(input));
  ojson items = std::move(*evaluated);
  // Tested before the array check, so that a path without a match gets its own message instead of
  // the one about the value's kind.
  if (items.is_null()) {
    co_return failed_outcome(fmt::format("`{}` matched nothing, so there is no list to loop over.", loop.items),
                             std::move(input));
  }
  if (!items.is_array()) {
    co_return failed_outcome(fmt::format("`{}` is {}, not a list.", loop.items, loop_value_kind(items)),
                             std::move(input));
  }
  const std::size_t count = items.size();
  // A maximum of 0 counts as 1. A list over the limit fails before its first item runs; it is not
  // cut short.
  const std::size_t limit = std::max<std::uint32_t>(loop.max_iterations, 1);
  if (count > limit) {
    co_return failed_outcome(
        fmt::format("The list has {} items, more than the limit of {}. Raise Max iterations to loop over all of them.",
                    count, limit),
        std::move(input));
  }

  const FlowRunContext& flow = *run->context;
  const FlowNode& node = run->document->nodes[position];
  const std::vector<std::size_t> scope = loop_body_scope(*run->graph, position);
  const std::vector<std::size_t> entries = each_wires(*run, position);
  FlowContextValues copy = *snapshot;
  std::size_t failures = 0;
  ojson errors = ojson::array();
  std::optional<std::string> stop;
  for (std::size_t i = 0; i < count; ++i) {
    if (!life->alive()) co_return NodeOutcome{};
    FlowNodeUpdate item_update;
    item_update.node_id = node.id;
    item_update.state = FlowNodeState::Running;
    item_update.at_ms = flow_elapsed_ms(flow.started);
    item_update.detail = fmt::format("Item {} of {}", i + 1, count);
    if (flow.emit) flow.emit(FlowNodeEvent{flow.run_id, flow.flow_id, std::move(item_update)});
    put_loop_context(copy, items[i], i, count);
    // A loop without a body still reports its progress per item and counts them all, but starts no
    // nested run.
    if (scope.empty()) continue;
    // The context is moved out here and is only usable again once `end.context` is moved back
    // below.
    FlowScopeEnd end = co_await run_flow_nodes(entries, items[i], static_cast<std::uint32_t>(i), run, std::move(copy),
                                               scope, life);
    if (end.dropped || !life->alive()) co_return NodeOutcome{};
    // Taken back before the failure check, so the writes of a failed item are kept too.
    copy = std::move(end.context);
    if (!end.failure) continue;
    ++failures;
    ojson error = ojson::object();
    error["index"] = i;
    error["error"] = *end.failure;
    errors.push_back(std::move(error));
    if (!loop.continue_on_error) {
      // Counted from 1 for the reader, while the entry in `errors` counts from 0: the third of
      // five items gives index 2 and "item 3 of 5".
      stop = fmt::format("item {} of {}: {}", i + 1, count, *end.failure);
      break;
    }
  }
  // Removed before the difference is taken, so the inner loop's last item is not reported as a
  // write over an outer loop's `item`.
  copy.erase("item");
  copy.erase("index");
  copy.erase("loop");

  ojson summary = ojson::object();
  summary["count"] = count;
  summary["failed"] = failures;
  summary["items"] = std::move(items);
  summary["errors"] = std::move(errors);
  NodeOutcome outcome;
  if (stop) {
    outcome = failed_outcome(std::move(*stop), std::move(input));
    // A stopped loop has no port and keeps its original input, but its output is the summary, with
    // the reason in `error`.
    outcome.output = std::move(summary);
  } else {
    outcome.output = summary;
    outcome.next_input = std::move(summary);
    outcome.port = std::string(kPortDone);
    // Failed items that were continued past still leave by the done port. An empty list does too,
    // as "0 items".
    outcome.detail = failures == 0 ? fmt::format("{} items", count) : fmt::format("{} items · {} failed", count, failures);
  }
  outcome.context = loop_context_writes(std::move(copy), *snapshot);
  co_return outcome;
}

}  // namespace corvanite
