/*
 * Starts a flow on a CoreEngine, blocks the calling test until that run ends, and hands back what
 * the run left behind. run_flow_to_end subscribes to the engine's flow feed, gathers events under
 * a mutex, waits for the finish event that carries its own run id, then copies that run's node and
 * edge events next to the summary. FinishedFlowRun answers questions by node id from there: the
 * folded result comes from the summary, single updates are filtered out of the event list.
 */
#pragma once
// A flow run started on a real engine and waited for: the events of the engine's flow
// feed while it ran and the summary it finished with.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "core/runner/flow/flow_run.h"
#include "core/runner/flow/flow_runtime.h"

namespace corvanite::flow_test {

struct FinishedFlowRun {
  FlowRunSummary summary;
  std::vector<FlowEvent> events;

  const FlowNodeResult& node(const std::string& id) const {
    for (const FlowNodeResult& result : summary.nodes) {
      if (result.node_id == id) return result;
    }
    ADD_FAILURE() << "no node " << id;
    // Static, so the returned reference stays valid. ADD_FAILURE does not end the test, and the
    // caller goes on with this empty result.
    static const FlowNodeResult none;
    return none;
  }
  //! The node's last output, parsed; null when it has none.
  nlohmann::ordered_json output(const std::string& id) const {
    const FlowNodeResult& result = node(id);
    // Parsed with exceptions off: text that is not JSON gives a discarded value instead of
    // throwing.
    return result.output ? nlohmann::ordered_json::parse(*result.output, nullptr, false) : nullptr;
  }
  //! The node's final updates (success or failed), in the order sent.
  std::vector<FlowNodeUpdate> finals(const std::string& id) const {
    std::vector<FlowNodeUpdate> out;
    for (const FlowEvent& event : events) {
      const auto* node_event = std::get_if<FlowNodeEvent>(&event);
      if (node_event == nullptr || node_event->update.node_id != id) continue;
      const FlowNodeState state = node_event->update.state;
      // Skipped updates are left out, so a node that was only skipped gives an empty list.
      if (state == FlowNodeState::Success || state == FlowNodeState::Failed) out.push_back(node_event->update);
    }
    return out;
  }
  //! The node's running updates, in the order sent.
  std::vector<FlowNodeUpdate> runnings(const std::string& id) const {
    std::vector<FlowNodeUpdate> out;
    for (const FlowEvent& event : events) {
      const auto* node_event = std::get_if<FlowNodeEvent>(&event);
      if (node_event && node_event->update.node_id == id && node_event->update.state == FlowNodeState::Running) {
        out.push_back(node_event->update);
      }
    }
    return out;
  }
};

//! Starts the run and waits (at most 60 s) for its `run_finished` event.
inline std::optional<FinishedFlowRun> run_flow_to_end(const CoreEngine& engine, FlowDocument document,
                                                      FlowTrigger trigger = FlowTrigger::Manual) {
  struct Feed {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FlowEvent> events;
  };
  // The callback holds its own reference, so an event delivered late still finds a live mutex and
  // list.
  auto feed = std::make_shared<Feed>();
  const std::uint64_t subscriber = add_flow_subscriber(*engine.flows, [feed](FlowEvent event) {
    std::lock_guard lock(feed->mutex);
    feed->events.push_back(std::move(event));
    feed->changed.notify_all();
    return true;
  });
  // The subscription comes first because a short run could send events, even its last one, before
  // this call returns.
  auto started = start_flow_run(engine, std::move(document), trigger);
  if (!started) {
    remove_flow_subscriber(*engine.flows, subscriber);
    ADD_FAILURE() << started.error().message;
    return std::nullopt;
  }
  std::optional<FinishedFlowRun> finished;
  {
    std::unique_lock lock(feed->mutex);
    // The predicate is also checked before the first wait, so a run that has already finished is
    // noticed. It rescans the whole list and compares run ids, since the feed carries the events
    // of other runs too.
    feed->changed.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const FlowEvent& event : feed->events) {
        if (const auto* end = std::get_if<FlowRunFinishedEvent>(&event); end && end->run_id == started->run_id) {
          // Events stay empty here and are filled below, once the wait is over.
          finished = FinishedFlowRun{end->summary, {}};
        }
      }
      return finished.has_value();
    });
    if (finished) {
      for (const FlowEvent& event : feed->events) {
        const auto* node = std::get_if<FlowNodeEvent>(&event);
        const auto* edge = std::get_if<FlowEdgeEvent>(&event);
        if ((node && node->run_id == started->run_id) || (edge && edge->run_id == started->run_id)) {
          finished->events.push_back(event);
        }
      }
    }
  }
  // Called after the block above has released the mutex, which the callback takes as well.
  remove_flow_subscriber(*engine.flows, subscriber);
  EXPECT_TRUE(finished.has_value()) << "the run did not finish within 60 s";
  return finished;
}

}  // namespace corvanite::flow_test
