#pragma once
// The Set Variables node: `run_set_variables` applies the node's enabled assignments in
// order on a private copy of the context, each seeing the ones before it, and hands the
// executor the assigned pairs to merge into the run's variables. The first assignment that
// fails fails the node, and none of the node's assignments takes effect.

#include <nlohmann/json.hpp>

#include "core/runner/flow/flow_node_run.h"

namespace corvanite {

//! `record_mask`: the run's, when there is one: the detail's preview of a value is made
//! from the value as the run's record keeps it (a preview cut inside a secret would show
//! its first characters).
NodeOutcome run_set_variables(const FlowDocument& document, const FlowTransformSettings& settings,
                              nlohmann::ordered_json input, const FlowContext& snapshot,
                              const FlowRecordMask* record_mask = nullptr);

}  // namespace corvanite
