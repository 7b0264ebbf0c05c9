#pragma once
// The check a flow passes before it runs: exactly one Start node, well-formed unique node
// keys, wires between existing nodes through ports their source has, no loops of wires,
// and For Each bodies that nothing outside the loop feeds. A flow with problems gives the
// list of `FlowIssue` in the order found, each tied to its node or wire; a sound flow gives
// its `FlowGraph`, the prepared graph that a run walks.
//
// Look-ups go through hash tables and every pass works on a queue, never recursion, so a
// shared flow of tens of thousands of nodes is checked in linear time without deep stacks.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/runner/flow/flow_document.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! One finding: about a node, about a wire, or (the missing Start node only) the flow.
struct FlowIssue {
  std::optional<std::string> node_id;
  std::optional<std::string> edge_id;
  std::string message;

  bool operator==(const FlowIssue&) const = default;
};
CORV_DECLARE_RECORD(FlowIssue);

//! A sound flow, by positions into the document's `nodes` and `edges`.
struct FlowGraph {
  //! Per node: the kept wires that end / start there, in wire order. A wire that repeats
  //! the source, port and target of an earlier one is not kept.
  std::vector<std::vector<std::size_t>> incoming;
  std::vector<std::vector<std::size_t>> outgoing;
  struct WireEnds {
    std::size_t source = 0;
    std::size_t target = 0;
  };
  std::vector<WireEnds> wire_ends;  //!< every wire, kept or not
  //! Every For Each node to the ascending positions of its body (empty without `each` wires).
  std::map<std::size_t, std::vector<std::size_t>> loop_bodies;
  std::size_t start = 0;
  std::vector<std::size_t> unreachable;  //!< ascending: what no chain of kept wires reaches from Start

  //! Every node reachable from the seeds along kept wires (any port), seeds included, ascending.
  std::vector<std::size_t> reachable_from(const std::vector<std::size_t>& seeds) const;
};

using FlowCheck = std::variant<FlowGraph, std::vector<FlowIssue>>;

//! The graph, or the issues (never empty) in the order found. A pure function of the document.
FlowCheck check_flow_graph(const FlowDocument& document);

//! The issues alone: empty for a runnable flow.
std::vector<FlowIssue> flow_issues(const FlowDocument& document);

//! How every flow message names a node: its trimmed label, else "<kind title> (<key as stored>)".
std::string node_display_name(const FlowNode& node);

//! The name rule of node keys and assigned variables: an ASCII letter or "_", then ASCII
//! letters, digits and "_". The caller trims first.
bool is_valid_key(std::string_view name);

//! The fourteen names no node key may take (compared after trimming).
bool is_reserved_node_name(std::string_view key);

}  // namespace corvanite
