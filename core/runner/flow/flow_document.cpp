#include "core/runner/flow/flow_document.h"

#include "core/reader/json_parser.h"
#include "core/reader/pretty_json_writer.h"
#include "core/runner/flow/flow_stored_record.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<FlowNode>& describe_record(reader::tag<FlowNode>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowNode, id, Presence::Required),
      CORV_FIELD(FlowNode, key, Presence::Required,
                 "Name used in templates and expressions: `{{node1.body.token}}`, `node1.status == 200`."),
      CORV_FIELD(FlowNode, label, Presence::Required,
                 "Title shown on the canvas (empty = a default title for the node type)."),
      CORV_FIELD(FlowNode, x, Presence::Required),
      CORV_FIELD(FlowNode, y, Presence::Required),
      CORV_FIELD(FlowNode, config, Presence::Required),
  };
  static constexpr reader::RecordSpec<FlowNode> kSpec{"FlowNode", kFields};
  return kSpec;
}

const reader::RecordSpec<FlowEdge>& describe_record(reader::tag<FlowEdge>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowEdge, id, Presence::Required),
      CORV_FIELD(FlowEdge, source, Presence::Required),
      CORV_FIELD(FlowEdge, source_port, Presence::Required, "`out`, `error`, `true`, `false`, `each`, `done`."),
      CORV_FIELD(FlowEdge, target, Presence::Required),
  };
  static constexpr reader::RecordSpec<FlowEdge> kSpec{"FlowEdge", kFields,
                                                      "A wire from an output port to another node's input."};
  return kSpec;
}

const reader::RecordSpec<FlowViewport>& describe_record(reader::tag<FlowViewport>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowViewport, x, Presence::Required),
      CORV_FIELD(FlowViewport, y, Presence::Required),
      CORV_FIELD(FlowViewport, zoom, Presence::Required),
  };
  static constexpr reader::RecordSpec<FlowViewport> kSpec{"FlowViewport", kFields,
                                                          "Canvas pan / zoom, remembered per flow."};
  return kSpec;
}

const reader::RecordSpec<FlowDocument>& describe_record(reader::tag<FlowDocument>) {
  static constexpr std::array kFields{
      CORV_FIELD(FlowDocument, id, Presence::Required, "Empty when creating a flow; the engine assigns one."),
      CORV_FIELD(FlowDocument, name, Presence::Required),
      CORV_FIELD(FlowDocument, description, Presence::Required),
      CORV_FIELD(FlowDocument, nodes, Presence::Required),
      CORV_FIELD(FlowDocument, edges, Presence::Required),
      CORV_FIELD(FlowDocument, viewport, Presence::Required),
      CORV_FIELD(FlowDocument, created_at, Presence::Required),
      CORV_FIELD(FlowDocument, updated_at, Presence::Required),
  };
  static constexpr reader::RecordSpec<FlowDocument> kSpec{"FlowDocument", kFields,
                                                          "A saved Visual Flow: a DAG of nodes connected by wires."};
  return kSpec;
}

CORV_FLOW_STORED_RECORD_CODECS(FlowNode)
CORV_FLOW_STORED_RECORD_CODECS(FlowEdge)
CORV_FLOW_STORED_RECORD_CODECS(FlowViewport)
CORV_FLOW_STORED_RECORD_CODECS(FlowDocument)

std::span<const std::string_view> flow_node_ports(FlowNodeKind kind) {
  static constexpr std::array<std::string_view, 1> kOut{kPortOut};
  static constexpr std::array<std::string_view, 2> kHttp{kPortOut, kPortError};
  static constexpr std::array<std::string_view, 2> kCondition{kPortTrue, kPortFalse};
  static constexpr std::array<std::string_view, 2> kLoop{kPortEach, kPortDone};
  switch (kind) {
    case FlowNodeKind::Http: return kHttp;
    case FlowNodeKind::Condition: return kCondition;
    case FlowNodeKind::Loop: return kLoop;
    case FlowNodeKind::Start:
    case FlowNodeKind::Delay:
    case FlowNodeKind::Transform: return kOut;
  }
  return kOut;
}

Result<FlowDocument> parse_flow_document(std::string_view text) {
  return reader::read_json_text<FlowDocument>(text, reader::ReadMode::Stored);
}

Result<std::vector<FlowNode>> deserialize_flow_nodes(const reader::Value& v) {
  return reader::read_as<std::vector<FlowNode>>(v, reader::ReadMode::Command);
}

Result<std::vector<FlowEdge>> deserialize_flow_edges(const reader::Value& v) {
  return reader::read_as<std::vector<FlowEdge>>(v, reader::ReadMode::Command);
}

Result<FlowViewport> deserialize_flow_viewport(const reader::Value& v) {
  return reader::read_as<FlowViewport>(v, reader::ReadMode::Command);
}

std::string json_write_flow_document(const FlowDocument& document) {
  return reader::to_json_text(document, reader::DoubleForm::ShortestWithPoint);
}

std::string json_pretty_write_flow_document(const FlowDocument& document) {
  const std::string compact = json_write_flow_document(document);
  reader::PrettyJsonWriter pretty(compact.size() * 2);
  pretty.compact_value(compact);
  return pretty.take();
}

void json_write_trigger_field(reader::JsonWriter& w, FlowTrigger trigger) {
  w.key("trigger");
  w.text(kFlowTriggerNames[static_cast<std::size_t>(trigger)]);
}

}  // namespace corvanite
