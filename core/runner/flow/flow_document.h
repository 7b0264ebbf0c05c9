#pragma once
// A flow document: one saved Visual Flow, the nodes of a directed graph, the wires that
// join them, where each node sits and how the canvas was panned and zoomed. It is the one
// value that the editor, the database, a flow file and every run pass around, so it is
// read and written exactly:
// - stored text and flow files (`parse_flow_document`): the stored form of the record
//   framework over JSON text; every message ends " at line L column C", and a record given
//   as an array with too many elements fails with "trailing characters" where the surplus
//   element begins;
// - the `flow` argument of the flow commands: the framework's command form, through the
//   binder, which wraps a failure as "invalid args `flow` for command `...`: ...";
// - written compact (stored text, command replies) or laid out (flow files), numbers in
//   reader::DoubleForm::ShortestWithPoint.
// Nodes and wires refer to each other by the text of a node id only: a document may name
// ids that no node has, or hold loops; the graph check reports those.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/flow/flow_node_config.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! The output ports, compared exactly.
inline constexpr std::string_view kPortOut = "out";
inline constexpr std::string_view kPortError = "error";
inline constexpr std::string_view kPortTrue = "true";
inline constexpr std::string_view kPortFalse = "false";
inline constexpr std::string_view kPortEach = "each";
inline constexpr std::string_view kPortDone = "done";

//! One step of the flow.
struct FlowNode {
  std::string id;     //!< wires name nodes by it
  std::string key;    //!< the name of the node's output in templates and expressions
  std::string label;  //!< blank: the kind's title names the node
  double x = 0;       //!< position on the canvas
  double y = 0;
  FlowNodeConfig config;

  bool operator==(const FlowNode&) const = default;
};

//! A wire from an output port of `source` to the single input of `target`.
struct FlowEdge {
  std::string id;
  std::string source;
  std::string source_port;  //!< any text is read; the graph check holds it against the source's ports
  std::string target;

  bool operator==(const FlowEdge&) const = default;
};

//! Canvas pan and zoom.
struct FlowViewport {
  double x = 0;
  double y = 0;
  double zoom = 0;

  bool operator==(const FlowViewport&) const = default;
};

struct FlowDocument {
  std::string id;  //!< empty until the first save
  std::string name;
  std::string description;
  std::vector<FlowNode> nodes;  //!< in the order sent; checks work and report in this order
  std::vector<FlowEdge> edges;
  FlowViewport viewport;
  std::string created_at;  //!< RFC 3339, set by the store; any text is read
  std::string updated_at;

  bool operator==(const FlowDocument&) const = default;
};

CORV_DECLARE_RECORD(FlowNode);
CORV_DECLARE_RECORD(FlowEdge);
CORV_DECLARE_RECORD(FlowViewport);
CORV_DECLARE_RECORD(FlowDocument);

//! The output ports of a kind, in the order the canvas shows them.
std::span<const std::string_view> flow_node_ports(FlowNodeKind kind);

//! A stored or imported flow text: exactly one JSON value, white space around it allowed.
//! SerializationError whose message ends " at line L column C".
Result<FlowDocument> parse_flow_document(std::string_view text);

//! The command form of a `flow` argument's value (the binder reads it the same way).
CORV_DEFINE_READERS(FlowDocument, flow_document)
Result<std::vector<FlowNode>> deserialize_flow_nodes(const reader::Value& v);
Result<std::vector<FlowEdge>> deserialize_flow_edges(const reader::Value& v);
Result<FlowViewport> deserialize_flow_viewport(const reader::Value& v);

//! The compact text: no white space between tokens, every field in declared order.
std::string json_write_flow_document(const FlowDocument& document);
//! The flow file's layout: two spaces per level, one member per line, ": " after keys,
//! `{}` / `[]` when empty, no line break at the end.
std::string json_pretty_write_flow_document(const FlowDocument& document);
//! Appends `"trigger":"<name>"` (with a comma when the object already holds a member).
void json_write_trigger_field(reader::JsonWriter& w, FlowTrigger trigger);

}  // namespace corvanite
