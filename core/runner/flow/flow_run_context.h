#pragma once
// The state one flow run shares between its run task, the executor and the node runs:
// `FlowRunContext` (the run's names and times, its event sink and every node's result so
// far) and `FlowRun` (the context with the document, its graph and the engine, read only).
// `record_node_update` is the one way a node's result changes during a run; every node
// output and the run's variables leave as text through `pretty_json_capped`, and every
// text of the run's record through its `record_mask`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_events.h"
#include "core/runner/flow/flow_graph.h"
#include "core/runner/flow/flow_record_mask.h"

namespace corvanite {

struct RunContext;
class TaskGroup;

struct FlowRunContext {
  std::string run_id;
  std::string flow_id;
  std::string flow_name;
  std::string started_at;  //!< RFC 3339, UTC
  std::chrono::steady_clock::time_point started;  //!< every `at_ms` and duration counts from here
  //! Where the run's events go (the engine's flow subscribers); called outside every lock.
  std::function<void(FlowEvent)> emit;
  std::unordered_map<std::string, std::size_t> node_index;  //!< node id to its position
  FlowTrigger trigger = FlowTrigger::Manual;

  std::mutex results_mutex;
  std::vector<FlowNodeResult> results;  //!< one per node, in document order; guarded by results_mutex
  //! What the run's sends used: every text of the run's record passes through it.
  FlowRecordMask record_mask;
};

//! What a run's executor and node runs read: never changed while the run lasts.
struct FlowRun {
  std::shared_ptr<const RunContext> engine;  //!< null where no node needs the engine
  std::shared_ptr<const FlowDocument> document;
  std::shared_ptr<const FlowGraph> graph;
  std::shared_ptr<FlowRunContext> context;
  //! Where the run's executors and node runs are spawned: the engine's run tasks, which
  //! an engine that shuts down stops and waits for.
  std::shared_ptr<TaskGroup> tasks;
};

//! Whether the work of one executor run may still report. An executor drops its own when
//! it ends, and the run task drops the run's when the cancel wins; work of a dropped scope,
//! or of a scope inside one, reports nothing more.
struct FlowScopeLife {
  explicit FlowScopeLife(std::shared_ptr<const FlowScopeLife> outer = nullptr,
                         std::optional<std::uint32_t> iteration = std::nullopt)
      : parent(std::move(outer)), iterations(parent ? parent->iterations : std::string()) {
    if (iteration) iterations += (iterations.empty() ? "" : ".") + std::to_string(*iteration);
  }
  std::shared_ptr<const FlowScopeLife> parent;
  //! The item indices of the enclosing For Each bodies, from the outermost, joined by
  //! "."; empty outside every loop.
  std::string iterations;
  std::atomic<bool> dropped{false};

  bool alive() const {
    for (const FlowScopeLife* scope = this; scope != nullptr; scope = scope->parent.get()) {
      if (scope->dropped.load()) return false;
    }
    return true;
  }
};

//! Milliseconds from `since` to `now` on the monotonic clock, to one decimal (halves away
//! from zero); 0 when `now` comes first.
double flow_elapsed_ms(std::chrono::steady_clock::time_point since,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

//! Every node idle, in document order: title, kind and key from the node, nothing run.
std::vector<FlowNodeResult> initial_flow_results(const FlowDocument& document);
//! Node ids to positions; a later node of an id replaces an earlier one.
std::unordered_map<std::string, std::size_t> flow_node_index(const FlowDocument& document);

//! Masks the update's texts with the run's record mask, folds it into its node's result (a
//! node id the run does not know changes nothing) and sends it as a `node` event, outside
//! the results lock.
void record_node_update(FlowRunContext& run, FlowNodeUpdate update);

struct CappedJsonText {
  std::string text;
  bool truncated = false;
};

//! The value as JSON laid out with two spaces per level; past 65,536 bytes the text is cut
//! at the last character boundary at or before that byte and "\n… (cut at 64 KB)" follows.
//! A value that cannot be written gives an empty text.
CappedJsonText pretty_json_capped(const nlohmann::ordered_json& value);

}  // namespace corvanite
