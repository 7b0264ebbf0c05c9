/*
 * Runs the flow executor alone, without an engine, and keeps what it sends for a test to compare.
 * The free functions build nodes, settings and wires for a small document; ExecutorRun checks that
 * document, turns it into a graph and sets up a FlowRun whose context reports into a locked event
 * list. Its run() drives one scope to the end on the calling thread, after which the events can be
 * read as text lines, as raw events or by node, and the folded results by position. Events and
 * results are not cleared between calls of run(), so a test that wants a clean record makes a
 * second object.
 */
#pragma once
// One executor run over a flow document of a test's own, on an io_context run by the
// test's thread, with a run context whose sink records every event in the order sent.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/runner/flow/flow_executor.h"
#include "core/runner/flow/flow_graph.h"
#include "core/runner/flow/flow_node_run.h"
#include "core/runtime/task_group.h"

namespace corvanite::flow_test {

// The id fills the first two fields. With an empty label the node's title is made from kind and
// id: a Delay with id n becomes "Delay (n)".
inline FlowNode executor_node(std::string id, FlowNodeConfig config, std::string label = "") {
  return FlowNode{id, id, std::move(label), 0, 0, std::move(config)};
}
inline FlowNodeConfig start_config() { return FlowNodeConfig{FlowStartSettings{}}; }
inline FlowNodeConfig delay_config(std::uint32_t ms) { return FlowNodeConfig{FlowDelaySettings{ms}}; }
inline FlowNodeConfig condition_config(std::string expression) {
  return FlowNodeConfig{FlowConditionSettings{std::move(expression)}};
}
inline FlowNodeConfig loop_config(std::string items, std::uint32_t max_iterations = 1000,
                                  bool continue_on_error = false) {
  return FlowNodeConfig{FlowLoopSettings{std::move(items), max_iterations, continue_on_error}};
}
inline FlowNodeConfig variables_config(std::vector<FlowAssignment> assignments) {
  return FlowNodeConfig{FlowTransformSettings{std::move(assignments)}};
}
// The port names the source's exit: these tests use "out" for Start and Delay, and "true" or
// "false" for a Condition.
inline FlowEdge executor_wire(std::string id, std::string source, std::string port, std::string target) {
  return FlowEdge{std::move(id), std::move(source), std::move(port), std::move(target)};
}

//! One executor run over a document: the events in the order they were sent.
class ExecutorRun {
 public:
  explicit ExecutorRun(FlowDocument document) {
    auto run = std::make_shared<FlowRun>();
    FlowCheck check = check_flow_graph(document);
    // The check yields either a list of issues or the graph. run_ is set at the end of the
    // constructor, so the other members need a document that passed.
    if (auto* issues = std::get_if<std::vector<FlowIssue>>(&check)) {
      ADD_FAILURE() << "the document has issues: " << issues->front().message;
      return;
    }
    auto context = std::make_shared<FlowRunContext>();
    context->run_id = "run-1";
    context->flow_id = "flow-1";
    context->flow_name = "Flow";
    context->started_at = "2026-01-01T00:00:00+00:00";
    context->started = std::chrono::steady_clock::now();
    // Results and index are built while the document is still whole; it is moved away further
    // down. Results stand in the order of the document's nodes, which is what result(position)
    // relies on.
    context->results = initial_flow_results(document);
    context->node_index = flow_node_index(document);
    // The sink captures this, so the object has to outlive any use of the context. Its mutex
    // member already keeps it from being copied or moved.
    context->emit = [this](FlowEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    };
    run->graph = std::make_shared<const FlowGraph>(std::move(std::get<FlowGraph>(check)));
    run->document = std::make_shared<const FlowDocument>(std::move(document));
    run->context = context;
    run->tasks = TaskGroup::create();
    run_ = run;
  }

  //! Every node the graph reaches from Start less the For Each bodies (as a run's top
  //! level), or `scope` when given; the context holds `vars` and `context`'s entries.
  FlowScopeEnd run(std::optional<std::vector<std::size_t>> scope = std::nullopt,
                   std::vector<std::size_t> entry_wires = {}, nlohmann::ordered_json input = nullptr,
                   std::optional<std::uint32_t> iteration = std::nullopt, FlowContextValues context = {}) {
    // An omitted scope means the top level, while an empty vector is a real scope with no nodes.
    // For example, with nodes s, a, u and no path from s to u, the default scope is positions 0
    // and 1.
    if (!scope) {
      std::unordered_set<std::size_t> excluded(run_->graph->unreachable.begin(), run_->graph->unreachable.end());
      for (const auto& [loop, body] : run_->graph->loop_bodies) excluded.insert(body.begin(), body.end());
      scope.emplace();
      for (std::size_t i = 0; i < run_->document->nodes.size(); ++i) {
        if (!excluded.contains(i)) scope->push_back(i);
      }
    }
    // Supplied variables are kept; otherwise the context starts with an empty object.
    if (!context.contains("vars")) context["vars"] = nlohmann::ordered_json::object();
    boost::asio::io_context io;
    std::optional<FlowScopeEnd> end;
    boost::asio::co_spawn(io,
                          run_flow_nodes(std::move(entry_wires), std::move(input), iteration, run_, std::move(context),
                                         std::move(*scope), std::make_shared<FlowScopeLife>()),
                          [&end](std::exception_ptr failure, FlowScopeEnd result) {
                            // An exception leaves end empty, so the expectation below fails and
                            // the caller gets a default result.
                            if (!failure) end = std::move(result);
                          });
    const auto began = std::chrono::steady_clock::now();
    // Returns when no work is left, not merely when the scope ends. A timer still pending would
    // therefore show up in elapsed.
    io.run();
    elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(end.has_value());
    return end ? std::move(*end) : FlowScopeEnd{};
  }

  //! "node <id> <state> <detail>" and "edge <id> fired|cut" per event.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const FlowEvent& event : events_) {
      if (const auto* node = std::get_if<FlowNodeEvent>(&event)) {
        // The separator before the detail is written even when the detail is empty, hence expected
        // lines such as "node s running " with a trailing space.
        out.push_back("node " + node->update.node_id + " " +
                      std::string(kFlowNodeStateNames[static_cast<std::size_t>(node->update.state)]) + " " +
                      node->update.detail);
      } else if (const auto* edge = std::get_if<FlowEdgeEvent>(&event)) {
        out.push_back("edge " + edge->edge_id + (edge->fired ? " fired" : " cut"));
      }
    }
    return out;
  }

  // Returns a copy made under the lock, so the caller can walk it freely.
  std::vector<FlowEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  //! The node updates of one node, in the order sent.
  std::vector<FlowNodeUpdate> updates_of(const std::string& node_id) {
    std::lock_guard lock(mutex_);
    std::vector<FlowNodeUpdate> out;
    for (const FlowEvent& event : events_) {
      if (const auto* node = std::get_if<FlowNodeEvent>(&event); node && node->update.node_id == node_id) {
        out.push_back(node->update);
      }
    }
    return out;
  }

  // The position is the node's index in the document; the reference looks into the live context
  // and shows later changes.
  const FlowNodeResult& result(std::size_t position) const { return run_->context->results[position]; }
  std::shared_ptr<FlowRun> flow_run() const { return run_; }

  std::chrono::steady_clock::duration elapsed{};

 private:
  std::shared_ptr<FlowRun> run_;
  std::mutex mutex_;
  std::vector<FlowEvent> events_;
};

// Gives the first match. A missing line fails the test without ending it and yields lines.size(),
// so order comparisons after it can still be evaluated.
inline std::ptrdiff_t line_position(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  EXPECT_NE(it, lines.end()) << line;
  return it - lines.begin();
}

}  // namespace corvanite::flow_test
