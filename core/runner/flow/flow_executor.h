#pragma once
// The scheduler of a flow run, `run_flow_nodes`: it runs the nodes of one scope (a set of
// node positions), starting every node whose incoming wires are all decided as soon as
// one of them fired, side by side with the other running ones, and skipping the nodes
// that no fired wire reaches. It fires or cuts each node's outgoing wires by the port the
// node chose, stores outputs and assigned variables in the flow context, announces every
// wire decision as an `edge` event, and stops at the first node that fails with no way
// on.
//
// Node runs are coroutines of the calling task, spawned on its executor (a strand or an
// executor run by one thread): they never run at the same time as the executor or each
// other. The executor takes their outcomes one at a time as they finish and handles each
// completely before it looks for ready nodes again. Cancelling the executor's wait, or
// its end at a failure, abandons every node run at the wait it is in; an abandoned node
// run records nothing more.

#include <cstddef>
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

//! How an executor run ended.
struct FlowScopeEnd {
  //! "<node>: <error>" of the node that stopped the scope; none when nothing failed.
  std::optional<std::string> failure;
  FlowContextValues context;  //!< the final flow context
  bool dropped = false;       //!< cancelled before it ended: `failure` and `context` mean nothing
};

//! Runs the scope's nodes. `entry_wires` count as fired before anything runs, each
//! carrying `input`; `iteration` goes with every update and edge event; `life` is the
//! enclosing scope's (the executor's own lives inside it).
boost::asio::awaitable<FlowScopeEnd> run_flow_nodes(std::vector<std::size_t> entry_wires, nlohmann::ordered_json input,
                                                    std::optional<std::uint32_t> iteration,
                                                    std::shared_ptr<const FlowRun> run, FlowContextValues context,
                                                    std::vector<std::size_t> scope,
                                                    std::shared_ptr<const FlowScopeLife> life);

//! Takes what a For Each body wrote into the context of its scope: each entry replaces
//! the one of its name, except that the members of an object `vars` are set one by one,
//! so what parallel branches stored while the loop ran stays.
void merge_flow_context_writes(FlowContextValues& context, FlowContextValues writes);

//! Sets each variable in `vars` (an existing name keeps its place) and as a top-level
//! name of the context, in order; an empty list changes nothing. `vars` that is not an
//! object is replaced by one.
void merge_flow_vars(FlowContextValues& context,
                     const std::vector<std::pair<std::string, nlohmann::ordered_json>>& variables);

}  // namespace corvanite
