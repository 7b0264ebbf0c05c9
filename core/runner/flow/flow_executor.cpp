/*
 * Schedules a scope of graph nodes by counting wire decisions. run_flow_nodes seeds the entry
 * wires through set_up, then loops: ready nodes are spawned or skipped, and when none is ready it
 * waits on a channel for one outcome, which finish() stores and turns into new wire decisions.
 * Node coroutines and the executor share ScopeRuns by shared_ptr, so its channel and `life` flag
 * outlast whichever side ends first.
 */
#include "core/runner/flow/flow_executor.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runner/flow/flow_node_run.h"
#include "core/runtime/task_group.h"

namespace corvanite {

namespace asio = boost::asio;
using ojson = nlohmann::ordered_json;

namespace {

using FinishedNodes = asio::experimental::channel<void(boost::system::error_code, std::size_t, NodeOutcome)>;

//! What the executor and its node runs share.
struct ScopeRuns {
  ScopeRuns(const asio::any_io_executor& executor, std::size_t capacity, std::shared_ptr<const FlowScopeLife> outer,
            std::optional<std::uint32_t> iteration)
      : finished(executor, capacity), life(std::make_shared<FlowScopeLife>(std::move(outer), iteration)) {}
  // Holds a slot per node of the scope. A node is started at most once and sends at most one
  // outcome, so the try_send in node_run_in_scope finds room.
  FinishedNodes finished;
  std::shared_ptr<FlowScopeLife> life;
  // An entry lasts from start() until finish() takes the node's outcome, so an empty map means
  // that no outcome is due.
  std::unordered_map<std::size_t, TaskGroup::Handle> running;
};

//! Ends the scope's node runs at their waits, when the executor stops or is cancelled.
//! Their scope is dropped first, so that none reports again.
void abandon_node_runs(ScopeRuns& runs) {
  runs.life->dropped = true;
  for (auto& [position, handle] : runs.running) handle.cancel();
  runs.running.clear();
}

//! Drops the scope however the executor ends, also when its frame is destroyed unfinished
//! (a runtime that shuts down): its node runs then report nothing more.
struct ScopeDrop {
  std::shared_ptr<ScopeRuns> runs;
  ~ScopeDrop() { runs->life->dropped = true; }
};

asio::awaitable<void> node_run_in_scope(std::shared_ptr<ScopeRuns> runs, std::shared_ptr<const FlowRun> run,
                                        std::size_t position, ojson input, std::optional<std::uint32_t> iteration,
                                        FlowContext snapshot) {
  if (!runs->life->alive()) co_return;
  NodeOutcome outcome;
  try {
    outcome = co_await execute_flow_node(run, position, input, iteration, std::move(snapshot), runs->life);
  } catch (const std::exception& e) {
    // An exception becomes an ordinary failed outcome. Without one the node would stay in
    // `running` and the executor would wait for it forever.
    outcome = failed_outcome(std::string("The node stopped unexpectedly: ") + e.what(), std::move(input));
  }
  // A node run is cancelled only when it is abandoned (or the engine shuts down).
  if (!runs->life->alive() || co_await task_cancelled()) co_return;
  runs->finished.try_send(boost::system::error_code{}, position, std::move(outcome));
}

class ScopeExecutor {
 public:
  ScopeExecutor(std::shared_ptr<ScopeRuns> runs, std::shared_ptr<const FlowRun> run,
                std::optional<std::uint32_t> iteration, FlowContextValues context, const std::vector<std::size_t>& scope)
      : runs_(std::move(runs)),
        run_(std::move(run)),
        graph_(*run_->graph),
        document_(*run_->document),
        flow_(*run_->context),
        iteration_(iteration),
        context_(std::make_shared<FlowContextValues>(std::move(context))),
        in_scope_(scope.begin(), scope.end()),
        pending_(scope.begin(), scope.end()) {}

  void set_up(const std::vector<std::size_t>& entry_wires, const ojson& input) {
    const std::unordered_set<std::size_t> entries(entry_wires.begin(), entry_wires.end());
    // Counts all incoming wires, also those from outside the scope, and must come before the first
    // decide(), which ignores targets without a count.
    for (std::size_t node : pending_) undecided_[node] = graph_.incoming[node].size();
    for (std::size_t wire : entry_wires) {
      if (decided_.contains(wire)) continue;
      inputs_[graph_.wire_ends[wire].target] = input;
      decide(wire, true);
      emit_edge(wire, true);
    }
    for (std::size_t node : std::vector<std::size_t>(pending_.begin(), pending_.end())) {
      for (std::size_t wire : graph_.incoming[node]) {
        // An in-scope source decides its wires when it ends and entry wires are decided above; any
        // other wire would stay open and block its target. With one wire of each sort the count
        // goes 3, 2, 1, and the last waits for the in-scope source.
        if (in_scope_.contains(graph_.wire_ends[wire].source) || entries.contains(wire)) continue;
        decide(wire, false);  // from a node this run never runs: no event
      }
    }
    for (std::size_t node : pending_) {
      if (undecided_[node] == 0) ready_.insert(node);
    }
  }

  //! Starts or skips every ready node, in ascending position; false when none was ready.
  bool handle_ready_nodes(const asio::any_io_executor& executor) {
    if (ready_.empty()) return false;
    // Works on a copy, since skipping a node can make others ready during the loop; they land in
    // the emptied ready_ and are taken next round.
    const std::vector<std::size_t> ready(ready_.begin(), ready_.end());
    ready_.clear();
    for (std::size_t node : ready) {
      pending_.erase(node);
      const auto& incoming = graph_.incoming[node];
      // A ready node has all its wires decided, so at() finds each one. A node without wires runs
      // only if it is the graph's start.
      const bool reached = node == graph_.start || std::any_of(incoming.begin(), incoming.end(), [&](std::size_t w) {
                             return decided_.at(w);
                           });
      if (reached) start(executor, node);
      else skip_untaken(node);
    }
    return true;
  }

  bool failed() const { return failure_.has_value(); }
  bool idle() const { return runs_->running.empty(); }

  void finish(std::size_t node, NodeOutcome outcome) {
    runs_->running.erase(node);
    // Order matters for equal names: a body's writes come first, then the node's own output under
    // its key, then its variables, so a variable named like the key wins.
    if (outcome.context) merge_flow_context_writes(writable_context(), std::move(*outcome.context));
    writable_context()[document_.nodes[node].key] = std::move(outcome.output);
    if (!outcome.variables.empty()) merge_flow_vars(writable_context(), outcome.variables);
    // No port means no way on. The output is already stored, and the outgoing wires stay
    // undecided, so the nodes behind them remain pending for end() to record.
    if (!outcome.port) {
      failure_ = node_display_name(document_.nodes[node]) + ": " + (outcome.error ? *outcome.error : "failed");
      return;
    }
    for (std::size_t wire : graph_.outgoing[node]) {
      if (!in_scope_.contains(graph_.wire_ends[wire].target)) continue;
      const bool fired = document_.edges[wire].source_port == *outcome.port;
      // Copied, as several wires can fire from one port. When several fired wires enter one node,
      // the last decided sets its input.
      if (fired) inputs_[graph_.wire_ends[wire].target] = outcome.next_input;
      decide(wire, fired);
      emit_edge(wire, fired);
    }
  }

  // Moves the failure and the context out, so it must be the last call. Nodes still running at a
  // failure have left pending_ and get no skip record.
  FlowScopeEnd end() {
    if (failure_) {
      for (std::size_t node : pending_) record_skip(node, "Not run (the flow stopped)");
    }
    return FlowScopeEnd{std::move(failure_), std::move(*context_), false};
  }

 private:
  void decide(std::size_t wire, bool fired) {
    if (!decided_.emplace(wire, fired).second) return;
    const std::size_t target = graph_.wire_ends[wire].target;
    auto it = undecided_.find(target);
    if (it == undecided_.end() || !pending_.contains(target)) return;
    if (it->second > 0 && --it->second == 0) ready_.insert(target);
  }

  void emit_edge(std::size_t wire, bool fired) {
    if (flow_.emit) flow_.emit(FlowEdgeEvent{flow_.run_id, flow_.flow_id, document_.edges[wire].id, fired, iteration_});
  }

  void record_skip(std::size_t node, std::string detail) {
    FlowNodeUpdate update;
    update.node_id = document_.nodes[node].id;
    update.state = FlowNodeState::Skipped;
    update.iteration = iteration_;
    update.at_ms = flow_elapsed_ms(flow_.started);
    update.detail = std::move(detail);
    record_node_update(flow_, std::move(update));
  }

  // A skip cuts the outgoing wires, so it travels on: a node fed only by this one becomes ready
  // and is skipped in the next round, while one with another fired wire still runs.
  void skip_untaken(std::size_t node) {
    record_skip(node, "Branch not taken");
    for (std::size_t wire : graph_.outgoing[node]) {
      if (!in_scope_.contains(graph_.wire_ends[wire].target)) continue;
      decide(wire, false);
      emit_edge(wire, false);
    }
  }

  void start(const asio::any_io_executor& executor, std::size_t node) {
    ojson input = nullptr;
    if (auto it = inputs_.find(node); it != inputs_.end()) {
      input = std::move(it->second);
      inputs_.erase(it);
    }
    runs_->running[node] = run_->tasks->spawn(
        executor, node_run_in_scope(runs_, run_, node, std::move(input), iteration_, FlowContext(context_)));
  }

  //! The context to change: a copy of its own first while node runs hold snapshots of it.
  FlowContextValues& writable_context() {
    // With two snapshots out, use_count() is 3: the map is copied, the new one has a count of 1,
    // and further writes go in place.
    if (context_.use_count() > 1) context_ = std::make_shared<FlowContextValues>(*context_);
    return *context_;
  }

  std::shared_ptr<ScopeRuns> runs_;
  std::shared_ptr<const FlowRun> run_;
  const FlowGraph& graph_;
  const FlowDocument& document_;
  FlowRunContext& flow_;
  std::optional<std::uint32_t> iteration_;
  std::shared_ptr<FlowContextValues> context_;
  std::unordered_set<std::size_t> in_scope_;
  std::set<std::size_t> pending_;
  std::unordered_map<std::size_t, bool> decided_;
  std::unordered_map<std::size_t, ojson> inputs_;
  std::unordered_map<std::size_t, std::size_t> undecided_;  //!< per pending node: its incoming wires not decided yet
  std::set<std::size_t> ready_;
  std::optional<std::string> failure_;
};

}  // namespace

asio::awaitable<FlowScopeEnd> run_flow_nodes(std::vector<std::size_t> entry_wires, ojson input,
                                             std::optional<std::uint32_t> iteration, std::shared_ptr<const FlowRun> run,
                                             FlowContextValues context, std::vector<std::size_t> scope,
                                             std::shared_ptr<const FlowScopeLife> life) {
  // By default a cancelled awaitable throws at its next co_await; with this off, the cancelled
  // receive returns an error and the cleanup below it runs.
  co_await asio::this_coro::throw_if_cancelled(false);
  const auto executor = co_await asio::this_coro::executor;
  std::sort(scope.begin(), scope.end());
  scope.erase(std::unique(scope.begin(), scope.end()), scope.end());
  auto runs = std::make_shared<ScopeRuns>(executor, std::max<std::size_t>(scope.size(), 1), std::move(life),
                                           iteration);
  const ScopeDrop drop{runs};
  ScopeExecutor scope_run(runs, std::move(run), iteration, std::move(context), scope);
  scope_run.set_up(entry_wires, input);
  // Each round starts or skips at least one node or takes one finished node run.
  for (std::size_t round = 0; round <= 2 * scope.size() + 1; ++round) {
    // Checked first, so a failing outcome starts no more nodes. For 3 nodes the limit allows 8
    // rounds: up to 3 that handle nodes, 3 that take outcomes, and one that finds nothing left.
    if (scope_run.failed()) break;
    if (scope_run.handle_ready_nodes(executor)) continue;
    if (scope_run.idle()) break;
    auto [error, node, outcome] = co_await runs->finished.async_receive(asio::as_tuple(asio::use_awaitable));
    if (error) {
      abandon_node_runs(*runs);
      co_return FlowScopeEnd{std::nullopt, {}, true};
    }
    scope_run.finish(node, std::move(outcome));
  }
  // After a failure this cancels the nodes still running; after a normal end the map is empty and
  // only the scope is dropped.
  abandon_node_runs(*runs);
  co_return scope_run.end();
}

void merge_flow_context_writes(FlowContextValues& context, FlowContextValues writes) {
  for (auto& [name, value] : writes) {
    auto it = context.find(name);
    // A `vars` of {a: 1, b: 2} with writes {b: 3} ends as {a: 1, b: 3}; if either side is no
    // object, the written value replaces the whole.
    if (name == "vars" && value.is_object() && it != context.end() && it->second.is_object()) {
      for (auto& [member, member_value] : value.items()) it->second[member] = std::move(member_value);
    } else if (it != context.end()) {
      it->second = std::move(value);
    } else {
      context.emplace(name, std::move(value));
    }
  }
}

void merge_flow_vars(FlowContextValues& context,
                     const std::vector<std::pair<std::string, nlohmann::ordered_json>>& variables) {
  if (variables.empty()) return;
  ojson vars = ojson::object();
  if (auto it = context.find("vars"); it != context.end() && it->second.is_object()) vars = std::move(it->second);
  for (const auto& [name, value] : variables) {
    vars[name] = value;
    context[name] = value;
  }
  // Written last, so a variable itself named `vars` ends up inside the object and does not replace
  // it.
  context["vars"] = std::move(vars);
}

}  // namespace corvanite
