#pragma once
// The flow event feed: `FlowEvent`, one message to every flow subscriber, tagged by `type`
// (run_started, node, edge, run_finished, flows_changed), and `FlowNodeUpdate`, one state
// change of a node during a run. Each event is one JSON object whose first key, `type`,
// names the variant; the variant's fields follow, every one written (null when absent).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/runner/flow/flow_run_records.h"

namespace corvanite {

//! One state change of a node during a run.
struct FlowNodeUpdate {
  std::string node_id;
  FlowNodeState state = FlowNodeState::Idle;
  std::optional<std::uint32_t> iteration;  //!< the item index inside a For Each body
  double at_ms = 0;                        //!< since the run started, in tenths of a millisecond
  std::optional<double> duration_ms;       //!< this execution's, on a final update
  std::string detail;
  std::optional<std::string> output;  //!< pretty JSON, capped
  bool output_truncated = false;
  std::optional<std::string> error;
  std::optional<std::string> port;
  std::optional<std::uint32_t> wait_ms;  //!< Delay nodes
  std::optional<std::string> execution_id;

  bool operator==(const FlowNodeUpdate&) const = default;
};

struct FlowRunStartedEvent {
  std::string run_id;
  std::string flow_id;
  std::string flow_name;
  FlowTrigger trigger = FlowTrigger::Manual;
  std::string started_at;
  bool operator==(const FlowRunStartedEvent&) const = default;
};

struct FlowNodeEvent {
  std::string run_id;
  std::string flow_id;
  FlowNodeUpdate update;
  bool operator==(const FlowNodeEvent&) const = default;
};

//! A wire was decided: it carried the run on, or was cut because its port did not fire.
struct FlowEdgeEvent {
  std::string run_id;
  std::string flow_id;
  std::string edge_id;
  bool fired = false;
  std::optional<std::uint32_t> iteration;
  bool operator==(const FlowEdgeEvent&) const = default;
};

struct FlowRunFinishedEvent {
  std::string run_id;
  std::string flow_id;
  FlowRunSummary summary;
  bool operator==(const FlowRunFinishedEvent&) const = default;
};

//! The list of stored flows changed.
struct FlowsChangedEvent {
  bool operator==(const FlowsChangedEvent&) const = default;
};

CORV_DECLARE_RECORD(FlowNodeUpdate);
CORV_DECLARE_RECORD(FlowRunStartedEvent);
CORV_DECLARE_RECORD(FlowNodeEvent);
CORV_DECLARE_RECORD(FlowEdgeEvent);
CORV_DECLARE_RECORD(FlowRunFinishedEvent);
CORV_DECLARE_RECORD(FlowsChangedEvent);

//! In the order of kFlowEventTypes.
using FlowEvent =
    std::variant<FlowRunStartedEvent, FlowNodeEvent, FlowEdgeEvent, FlowRunFinishedEvent, FlowsChangedEvent>;
inline constexpr std::array<std::string_view, 5> kFlowEventTypes{"run_started", "node", "edge", "run_finished",
                                                                 "flows_changed"};

//! Written and described only: events are never read back. The event as one object:
//! `"type"`, then the variant's fields.
CORV_DECLARE_UNION(FlowEvent);

//! The compact JSON text of one event, as a subscriber's channel carries it.
std::string flow_event_json(const FlowEvent& event);

}  // namespace corvanite
