#include "core/runner/cron/schedule_event.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ScheduleChangedEvent>& describe_record(reader::tag<ScheduleChangedEvent>) {
  static constexpr std::array<reader::FieldSpec<ScheduleChangedEvent>, 0> kFields{};
  static constexpr reader::RecordSpec<ScheduleChangedEvent> kSpec{"ScheduleChangedEvent", kFields,
                                                                  "Schedules were added, changed or deleted."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleChangedEvent)

const reader::RecordSpec<ScheduleRunStartedEvent>& describe_record(reader::tag<ScheduleRunStartedEvent>) {
  using R = ScheduleRunStartedEvent;
  static constexpr std::array kFields{
      field<&R::schedule_id>("schedule_id", Presence::Required),
      field<&R::trigger>("trigger", Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRunStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRunStartedEvent)

const reader::RecordSpec<ScheduleRunFinishedEvent>& describe_record(reader::tag<ScheduleRunFinishedEvent>) {
  using R = ScheduleRunFinishedEvent;
  static constexpr std::array kFields{
      field<&R::run>("run", Presence::Required),
      field<&R::alert>("alert", Presence::Required, "The run failed and the schedule notifies on failure."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRunFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRunFinishedEvent)

namespace {

std::vector<reader::TypeInfo> schedule_event_alternatives() {
  return {reader::Codec<ScheduleChangedEvent>::type(), reader::Codec<ScheduleRunStartedEvent>::type(),
          reader::Codec<ScheduleRunFinishedEvent>::type()};
}

}  // namespace

void write_schedule_event(reader::JsonWriter& w, const ScheduleEvent& event) {
  w.begin_object();
  w.key("type");
  w.text(kScheduleEventTypes[event.index()]);
  std::visit(
      [&](const auto& e) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(e)>>{}), e); },
      event);
  w.end_object();
}

std::string schedule_event_json(const ScheduleEvent& event) {
  reader::JsonWriter w(reader::DoubleForm::Decimal, 256);
  write_schedule_event(w, event);
  return w.take();
}

reader::TypeInfo schedule_event_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "ScheduleEvent", nullptr, kScheduleEventTypes, nullptr};
  type.tag = "type";
  type.alternatives = &schedule_event_alternatives;
  return type;
}

}  // namespace corvanite
