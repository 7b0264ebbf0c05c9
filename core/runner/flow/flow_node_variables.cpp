/*
 * Evaluates the enabled assignments in order, each against a context that already holds the
 * earlier ones, and returns the values both as the output and as the outcome's variables. The
 * first bad name or failed expression ends the node, and the values assigned before it are not
 * returned. The caller's snapshot stays unchanged, since the merging happens in a private copy.
 */
#include "core/runner/flow/flow_node_variables.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/runner/flow/flow_executor.h"
#include "core/runner/flow/flow_graph.h"
#include "core/util/text.h"

namespace corvanite {

using ojson = nlohmann::ordered_json;

namespace {

// Node outputs are stored in the context under these keys, so a variable may not take one.
bool names_a_node(const FlowDocument& document, std::string_view name) {
  for (const FlowNode& node : document.nodes) {
    if (node.key == name) return true;
  }
  return false;
}

}  // namespace

NodeOutcome run_set_variables(const FlowDocument& document, const FlowTransformSettings& settings, ojson input,
                              const FlowContext& snapshot, const FlowRecordMask* record_mask) {
  // The private copy is made at the first assignment that has to be seen by the next.
  FlowContext scope = snapshot;
  std::shared_ptr<FlowContextValues> copy;
  ojson output = ojson::object();
  std::vector<std::pair<std::string, ojson>> assigned;
  for (const FlowAssignment& assignment : settings.assignments) {
    // Skipped before the name is checked, so a disabled assignment with a bad name does not fail
    // the node.
    if (!assignment.enabled) continue;
    const std::string name(trim_unicode_whitespace(assignment.name));
    if (name.empty()) continue;
    if (!is_valid_key(name) || is_reserved_node_name(name)) {
      return failed_outcome(fmt::format("'{}' cannot be a variable name: use letters, digits and _ (and not a "
                                        "reserved word like input or item).",
                                        name),
                            std::move(input));
    }
    if (names_a_node(document, name)) {
      return failed_outcome(fmt::format("'{}' is already a node key; pick another variable name.", name),
                            std::move(input));
    }
    auto value = evaluate_flow_value(assignment.expression, scope, input);
    if (!value) return failed_outcome(fmt::format("{}: {}", name, value.error()), std::move(input));
    if (!copy) {
      copy = std::make_shared<FlowContextValues>(snapshot ? *snapshot : FlowContextValues{});
      // `scope` now shares the map behind `copy`, so each later merge is visible to the next
      // expression without assigning it again.
      scope = copy;
    }
    merge_flow_vars(*copy, {{name, *value}});
    // A name assigned twice keeps its last value here, while `assigned` holds both entries: a = 1
    // then a = 2 gives {a: 2} and "2 variables set".
    output[name] = *value;
    assigned.emplace_back(name, std::move(*value));
  }

  NodeOutcome outcome;
  if (assigned.empty()) outcome.detail = "No variables";
  else if (assigned.size() == 1) {
    const ojson& value = assigned[0].second;
    // Masked before the preview shortens it, so that the mask sees the whole value.
    const std::optional<ojson> masked = record_mask ? record_mask->json(value) : std::nullopt;
    outcome.detail = fmt::format("{} = {}", assigned[0].first, value_preview(masked ? *masked : value));
  }
  else outcome.detail = fmt::format("{} variables set", assigned.size());
  outcome.output = output;
  outcome.next_input = std::move(output);
  outcome.port = std::string(kPortOut);
  outcome.variables = std::move(assigned);
  return outcome;
}

}  // namespace corvanite
