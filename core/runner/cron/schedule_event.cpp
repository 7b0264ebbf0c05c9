/*
 * Describes the schedule events as field tables and writes an event as one JSON text. Each record
 * has a static table of its own, and the union table adds the `type` tag that tells them apart.
 * Unlike the schedule targets, the union gets no reader here, so events only go out.
 */
#include "core/runner/cron/schedule_event.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ScheduleChangedEvent>& describe_record(reader::tag<ScheduleChangedEvent>) {
  // With no entries to deduce from, the array has to name its element type and its size of 0.
  static constexpr std::array<reader::FieldSpec<ScheduleChangedEvent>, 0> kFields{};
  static constexpr reader::RecordSpec<ScheduleChangedEvent> kSpec{"ScheduleChangedEvent", kFields,
                                                                  "Schedules were added, changed or deleted."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleChangedEvent)

const reader::RecordSpec<ScheduleRunStartedEvent>& describe_record(reader::tag<ScheduleRunStartedEvent>) {
  using R = ScheduleRunStartedEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, schedule_id, Presence::Required),
      CORV_FIELD(R, trigger, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRunStartedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRunStartedEvent)

const reader::RecordSpec<ScheduleRunFinishedEvent>& describe_record(reader::tag<ScheduleRunFinishedEvent>) {
  using R = ScheduleRunFinishedEvent;
  static constexpr std::array kFields{
      CORV_FIELD(R, run, Presence::Required),
      CORV_FIELD(R, alert, Presence::Required, "The run failed and the schedule notifies on failure."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleRunFinishedEvent", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleRunFinishedEvent)

const reader::UnionSpec<ScheduleEvent>& describe_union(reader::tag<ScheduleEvent>) {
  // Names and variant alternatives pair by position: index 1 is ScheduleRunStartedEvent and
  // "run_started". Reordering one list alone would send events under another event's name.
  static constexpr reader::UnionSpec<ScheduleEvent> kSpec{"ScheduleEvent", "type", kScheduleEventTypes};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(ScheduleEvent)

std::string schedule_event_json(const ScheduleEvent& event) {
  reader::JsonWriter w(reader::DoubleForm::Decimal, 256);
  // Goes through the union's codec, not a record's, so that the tag is written along with the
  // fields.
  reader::Codec<ScheduleEvent>::write(w, event);
  return w.take();
}

}  // namespace corvanite
