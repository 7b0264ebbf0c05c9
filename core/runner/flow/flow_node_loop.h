#pragma once
// The For Each node: `run_for_each` evaluates the node's `items` into a list and runs the
// loop body once per item, strictly one item after another, each time through a nested
// executor run over the body with `item`, `index` and `loop` in the context. Failed items
// are counted; without `continue_on_error` the first one ends the loop. What the body
// wrote into the context comes back with the outcome for the enclosing scope.

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_node_run.h"

namespace corvanite {

//! The outcome of the For Each node at `position`. A loop abandoned at one of its items
//! (its scope dropped) gives an empty outcome that nobody reads.
boost::asio::awaitable<NodeOutcome> run_for_each(std::shared_ptr<const FlowRun> run, std::size_t position,
                                                 const FlowLoopSettings& loop, nlohmann::ordered_json input,
                                                 std::optional<std::uint32_t> iteration, FlowContext snapshot,
                                                 std::shared_ptr<const FlowScopeLife> life);

}  // namespace corvanite
