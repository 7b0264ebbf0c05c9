#pragma once
// One node run of a flow: `execute_flow_node` records the node's running update, does the
// work of its kind (Start, Delay and Condition here), records its final update and hands
// the executor a `NodeOutcome`: the output stored under the node's key, the value its
// fired wires carry on, and the port that fired. A node never fails the executor with an
// error: a failure is an outcome without a port.
//
// Node runs read the run and their context snapshot and never change them. A node run
// whose scope was dropped while it waited ends at that wait and records nothing more.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_expressions.h"
#include "core/runner/flow/flow_run_context.h"

namespace corvanite {

struct NodeOutcome {
  nlohmann::ordered_json output;      //!< stored in the flow context under the node's key
  //! The output as the run's record and its events show it, when it differs from
  //! `output` (an HTTP node's, masked as its send's stored copies are, or with its failed
  //! send's message masked); the run's record mask then masks it as every other output.
  std::optional<nlohmann::ordered_json> stored_output;
  nlohmann::ordered_json next_input;  //!< what the fired wires hand on
  std::optional<std::string> port;    //!< none: the node failed with no way on
  bool failed = false;                //!< the node's final state is failed
  std::string detail;
  std::optional<std::string> error;
  std::optional<std::string> execution_id;
  //! Assigned variables, in the order of assignment.
  std::vector<std::pair<std::string, nlohmann::ordered_json>> variables;
  //! What the node wrote into the flow context (a For Each body's outputs and variables):
  //! merged into the context of the node's scope with `merge_flow_context_writes`.
  std::optional<FlowContextValues> context;
};

//! The outcome of a failed node: output {"error": message}, detail "Failed", no port.
NodeOutcome failed_outcome(std::string message, nlohmann::ordered_json input);

//! One line for a value: a string as its text, anything else as compact JSON; past 40
//! characters the first 40 and "…".
std::string value_preview(const nlohmann::ordered_json& value);

//! Runs the node at `position` of the run's document.
boost::asio::awaitable<NodeOutcome> execute_flow_node(std::shared_ptr<const FlowRun> run, std::size_t position,
                                                      nlohmann::ordered_json input,
                                                      std::optional<std::uint32_t> iteration, FlowContext snapshot,
                                                      std::shared_ptr<const FlowScopeLife> life);

}  // namespace corvanite
