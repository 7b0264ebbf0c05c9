#include "core/runner/flow/flow_events.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<FlowNodeUpdate>& describe_record(reader::tag<FlowNodeUpdate>) {
  using R = FlowNodeUpdate;
  static constexpr std::array kFields{
      field<&R::node_id>("node_id"),
      field<&R::state>("state"),
      field<&R::iteration>("iteration", Presence::Defaulted,
                           "Loop iteration (0-based) when the node runs inside a For Each."),
      field<&R::at_ms>("at_ms", Presence::Defaulted, "Since the start of the run."),
      field<&R::duration_ms>("duration_ms"),
      field<&R::detail>("detail", Presence::Defaulted,
                        "One line for the canvas: `200 OK · 312 ms`, `true`, `3 items`, `Waiting 300 ms`."),
      field<&R::output>("output", Presence::Defaulted, "Pretty JSON of the node output (capped, prepared by the engine)."),
      field<&R::output_truncated>("output_truncated"),
      field<&R::error>("error"),
      field<&R::port>("port", Presence::Defaulted, "The output port that fired."),
      field<&R::wait_ms>("wait_ms", Presence::Defaulted, "Delay nodes: how long they wait (the canvas counts down)."),
      field<&R::execution_id>("execution_id", Presence::Defaulted,
                              "HTTP nodes: the execution, for the response viewer / Open in tab."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowNodeUpdate", kFields, "One state change of a node during a run."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowNodeUpdate)

const reader::RecordSpec<FlowRunStartedEvent>& describe_record(reader::tag<FlowRunStartedEvent>) {
  using R = FlowRunStartedEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"),     field<&R::flow_id>("flow_id"),       field<&R::flow_name>("flow_name"),
      field<&R::trigger>("trigger"),   field<&R::started_at>("started_at"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowRunStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowRunStartedEvent)

const reader::RecordSpec<FlowNodeEvent>& describe_record(reader::tag<FlowNodeEvent>) {
  using R = FlowNodeEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"),
      field<&R::flow_id>("flow_id"),
      field<&R::update>("update"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowNodeEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowNodeEvent)

const reader::RecordSpec<FlowEdgeEvent>& describe_record(reader::tag<FlowEdgeEvent>) {
  using R = FlowEdgeEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"), field<&R::flow_id>("flow_id"),     field<&R::edge_id>("edge_id"),
      field<&R::fired>("fired"),   field<&R::iteration>("iteration"),
  };
  static constexpr reader::RecordSpec<R> kSpec{
      "FlowEdgeEvent", kFields, "A wire carried the run on (`fired`) or was cut because its port did not fire."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowEdgeEvent)

const reader::RecordSpec<FlowRunFinishedEvent>& describe_record(reader::tag<FlowRunFinishedEvent>) {
  using R = FlowRunFinishedEvent;
  static constexpr std::array kFields{
      field<&R::run_id>("run_id"),
      field<&R::flow_id>("flow_id"),
      field<&R::summary>("summary"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowRunFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowRunFinishedEvent)

const reader::RecordSpec<FlowsChangedEvent>& describe_record(reader::tag<FlowsChangedEvent>) {
  static constexpr std::array<reader::FieldSpec<FlowsChangedEvent>, 0> kFields{};
  static constexpr reader::RecordSpec<FlowsChangedEvent> kSpec{"FlowsChangedEvent", kFields,
                                                               "The list of flows changed (saved, deleted, imported)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowsChangedEvent)

namespace {

std::vector<reader::TypeInfo> flow_event_alternatives() {
  return {reader::Codec<FlowRunStartedEvent>::type(), reader::Codec<FlowNodeEvent>::type(),
          reader::Codec<FlowEdgeEvent>::type(), reader::Codec<FlowRunFinishedEvent>::type(),
          reader::Codec<FlowsChangedEvent>::type()};
}

}  // namespace

reader::TypeInfo flow_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "FlowEvent", nullptr, kFlowEventTypes, nullptr};
  type.doc = "Pushed to subscribers while flows run (manual and scheduled runs).";
  type.tag = "type";
  type.alternatives = &flow_event_alternatives;
  return type;
}

void write_flow_event(reader::JsonWriter& w, const FlowEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kFlowEventTypes[event.index()]);
  std::visit(
      [&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
      event);
  w.end_object();
}

std::string flow_event_json(const FlowEvent& event) {
  std::size_t reserve = 256;
  if (const auto* finished = std::get_if<FlowRunFinishedEvent>(&event)) {
    reserve += finished->summary.variables.size() + 384 * finished->summary.nodes.size();
  } else if (const auto* node = std::get_if<FlowNodeEvent>(&event)) {
    reserve += node->update.output ? node->update.output->size() : 0;
  }
  reader::JsonWriter w(reader::DoubleForm::ShortestWithPoint, reserve);
  write_flow_event(w, event);
  return w.take();
}

}  // namespace corvanite
