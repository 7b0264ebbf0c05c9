/*
 * Describes the flow events as static tables and turns one event into JSON text. Each record has a
 * describe_record overload, picked by its tag type, that returns a table of its fields;
 * describe_union ties the event records to their `type` names. flow_event_json hands an event to
 * the union's codec, which the macro after describe_union defines. A field added to a struct in
 * the header reaches its table only through a line of its own here.
 */
#include "core/runner/flow/flow_events.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<FlowNodeUpdate>& describe_record(reader::tag<FlowNodeUpdate>) {
  using R = FlowNodeUpdate;
  // Table and spec are static constexpr, so the reference returned below stays valid for the whole
  // program and no call builds them again.
  static constexpr std::array kFields{
      CORV_FIELD(R, node_id),
      CORV_FIELD(R, state),
      CORV_FIELD(R, iteration, Presence::Defaulted,
                 "Loop iteration (0-based) when the node runs inside a For Each."),
      CORV_FIELD(R, at_ms, Presence::Defaulted, "Since the start of the run."),
      CORV_FIELD(R, duration_ms),
      CORV_FIELD(R, detail, Presence::Defaulted,
                 "One line for the canvas: `200 OK · 312 ms`, `true`, `3 items`, `Waiting 300 ms`."),
      CORV_FIELD(R, output, Presence::Defaulted, "Pretty JSON of the node output (capped, prepared by the engine)."),
      CORV_FIELD(R, output_truncated),
      CORV_FIELD(R, error),
      CORV_FIELD(R, port, Presence::Defaulted, "The output port that fired."),
      CORV_FIELD(R, wait_ms, Presence::Defaulted, "Delay nodes: how long they wait (the canvas counts down)."),
      CORV_FIELD(R, execution_id, Presence::Defaulted,
                 "HTTP nodes: the execution, for the response viewer / Open in tab."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowNodeUpdate", kFields, "One state change of a node during a run."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowNodeUpdate)

const reader::RecordSpec<FlowRunStartedEvent>& describe_record(reader::tag<FlowRunStartedEvent>) {
  using R = FlowRunStartedEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id),     CORV_FIELD(R, flow_id),       CORV_FIELD(R, flow_name),
      CORV_FIELD(R, trigger),   CORV_FIELD(R, started_at),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowRunStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowRunStartedEvent)

const reader::RecordSpec<FlowNodeEvent>& describe_record(reader::tag<FlowNodeEvent>) {
  using R = FlowNodeEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id),
      CORV_FIELD(R, flow_id),
      CORV_FIELD(R, update),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowNodeEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowNodeEvent)

const reader::RecordSpec<FlowEdgeEvent>& describe_record(reader::tag<FlowEdgeEvent>) {
  using R = FlowEdgeEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id), CORV_FIELD(R, flow_id),     CORV_FIELD(R, edge_id),
      CORV_FIELD(R, fired),   CORV_FIELD(R, iteration),
  };
  static constexpr reader::RecordSpec<R> kSpec{
      "FlowEdgeEvent", kFields, "A wire carried the run on (`fired`) or was cut because its port did not fire."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowEdgeEvent)

const reader::RecordSpec<FlowRunFinishedEvent>& describe_record(reader::tag<FlowRunFinishedEvent>) {
  using R = FlowRunFinishedEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id),
      CORV_FIELD(R, flow_id),
      CORV_FIELD(R, summary),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowRunFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowRunFinishedEvent)

const reader::RecordSpec<FlowsChangedEvent>& describe_record(reader::tag<FlowsChangedEvent>) {
  // With no elements there is nothing for std::array to deduce its type from, so the element type
  // and the zero length are spelled out, unlike in the tables above.
  static constexpr std::array<reader::FieldSpec<FlowsChangedEvent>, 0> kFields{};
  static constexpr reader::RecordSpec<FlowsChangedEvent> kSpec{"FlowsChangedEvent", kFields,
                                                               "The list of flows changed (saved, deleted, imported)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowsChangedEvent)

const reader::UnionSpec<FlowEvent>& describe_union(reader::tag<FlowEvent>) {
  // Names and variant alternatives pair up by position: index 1 is `node` and FlowNodeEvent.
  // Reordering one list without the other would give events a wrong `type`.
  static constexpr reader::UnionSpec<FlowEvent> kSpec{
      "FlowEvent", "type", kFlowEventTypes, "Pushed to subscribers while flows run (manual and scheduled runs)."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(FlowEvent)

std::string flow_event_json(const FlowEvent& event) {
  // Only a size estimate for the writer: a finished event with a `variables.size()` of 1000 and 3
  // nodes asks for 256 + 1000 + 3 * 384 = 2408. The text may still come out longer.
  std::size_t reserve = 256;
  if (const auto* finished = std::get_if<FlowRunFinishedEvent>(&event)) {
    reserve += finished->summary.variables.size() + 384 * finished->summary.nodes.size();
  } else if (const auto* node = std::get_if<FlowNodeEvent>(&event)) {
    // Output is JSON text inside a JSON string, so its quotes and line breaks are escaped and take
    // more room than `size()` counts; an absent output adds nothing.
    reserve += node->update.output ? node->update.output->size() : 0;
  }
  reader::JsonWriter w(reader::DoubleForm::ShortestWithPoint, reserve);
  reader::Codec<FlowEvent>::write(w, event);
  return w.take();
}

}  // namespace corvanite
