#pragma once
// The records of a finished flow run: `FlowRunSummary` (how the run ended, every node's
// final `FlowNodeResult`, the variables at the end), `FlowRunBrief` (one line of a flow's
// run list) and the states `FlowNodeState` and `FlowRunStatus`. One JSON form serves the
// stored text (`summary_json` of `flow_runs`), command replies and events: every member in
// declared order, absent optional values as null, durations with a point ("12.0").
//
// A stored summary is read back by the stored form of the record framework with two
// refinements: an enumeration is its name or a one-key object holding null (any other
// kind of value fails with "expected value"), and an array with surplus elements fails
// with "trailing characters". Every message ends " at line L column C".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/runner/flow/flow_node_config.h"

namespace corvanite {

struct Storage;

enum class FlowNodeState : std::uint8_t { Idle, Running, Success, Failed, Skipped };
inline constexpr std::array<std::string_view, 5> kFlowNodeStateNames{"idle", "running", "success", "failed",
                                                                     "skipped"};
constexpr reader::EnumSpec describe_enum(reader::tag<FlowNodeState>) {
  return {"FlowNodeState", kFlowNodeStateNames};
}

enum class FlowRunStatus : std::uint8_t { Running, Success, Failed, Cancelled };
inline constexpr std::array<std::string_view, 4> kFlowRunStatusNames{"running", "success", "failed", "cancelled"};
constexpr reader::EnumSpec describe_enum(reader::tag<FlowRunStatus>) {
  return {"FlowRunStatus", kFlowRunStatusNames};
}

//! The final state of one node in a run.
struct FlowNodeResult {
  std::string node_id;
  std::string key;
  std::string title;  //!< node_display_name
  std::string kind;   //!< the kind tag of the node's configuration
  FlowNodeState state = FlowNodeState::Idle;
  std::string detail;
  std::optional<std::string> output;  //!< pretty JSON, capped
  bool output_truncated = false;
  std::optional<std::string> error;
  std::optional<std::string> port;  //!< the port that fired last
  double duration_ms = 0;           //!< summed over every execution
  std::uint32_t executions = 0;
  std::optional<std::string> execution_id;

  bool operator==(const FlowNodeResult&) const = default;
};

struct FlowRunSummary {
  std::string run_id;
  std::string flow_id;
  std::string flow_name;
  FlowTrigger trigger = FlowTrigger::Manual;
  FlowRunStatus status = FlowRunStatus::Running;
  std::string started_at;
  double duration_ms = 0;
  std::optional<std::string> error;  //!< why the run failed, or "Cancelled"
  std::vector<FlowNodeResult> nodes;  //!< in the document's node order
  std::uint32_t succeeded = 0;
  std::uint32_t failed = 0;
  std::uint32_t skipped = 0;
  std::string variables;  //!< pretty JSON text of `vars`, capped; never parsed

  bool operator==(const FlowRunSummary&) const = default;
};

//! One line of a flow's run list, built from the columns of its `flow_runs` row.
struct FlowRunBrief {
  std::string run_id;
  FlowRunStatus status = FlowRunStatus::Running;
  std::string started_at;
  double duration_ms = 0;
  FlowTrigger trigger = FlowTrigger::Manual;

  bool operator==(const FlowRunBrief&) const = default;
};

CORV_DECLARE_RECORD(FlowNodeResult);
CORV_DECLARE_RECORD(FlowRunSummary);
CORV_DECLARE_RECORD(FlowRunBrief);

//! The compact JSON text, as `summary_json` holds it.
std::string write_flow_run_summary(const FlowRunSummary& summary);

//! A stored summary text; SerializationError with the reader's message and position.
Result<FlowRunSummary> parse_flow_run_summary(std::string_view text);

//! The stored summary of the run with exactly this id (case counts), or none.
Result<std::optional<FlowRunSummary>> read_flow_run(const Storage& storage, const std::string& run_id);

}  // namespace corvanite
