/*
 * Describes schedules and their targets as field tables, and turns a schedule into its stored JSON
 * and back through them. The target is a union told apart by `kind` and is itself a field of the
 * schedule, so it needs both a writer and a reader. Names and order in the tables shape the stored
 * text, so a renamed key no longer matches what is already in the database.
 */
#include "core/runner/cron/schedule_records.h"

#include "core/reader/union_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ScheduleCollectionTarget>& describe_record(reader::tag<ScheduleCollectionTarget>) {
  using R = ScheduleCollectionTarget;
  // A target read without folder_path is not narrowed to a folder.
  static constexpr std::array kFields{
      CORV_FIELD(R, collection_id, Presence::Required),
      CORV_FIELD(R, folder_path, Presence::MayBeAbsent, "Only this folder (and its sub-folders)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleCollectionTarget", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleCollectionTarget)

const reader::RecordSpec<ScheduleFlowTarget>& describe_record(reader::tag<ScheduleFlowTarget>) {
  static constexpr std::array kFields{CORV_FIELD(ScheduleFlowTarget, flow_id, Presence::Required)};
  static constexpr reader::RecordSpec<ScheduleFlowTarget> kSpec{"ScheduleFlowTarget", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleFlowTarget)

const reader::UnionSpec<ScheduleTarget>& describe_union(reader::tag<ScheduleTarget>) {
  // Kinds pair with the variant by position, "collection" with index 0 and "flow" with 1. Changing
  // one order alone would tie stored targets to the other alternative.
  static constexpr reader::UnionSpec<ScheduleTarget> kSpec{"ScheduleTarget", "kind", kScheduleTargetKinds,
      "What a schedule runs."};
  return kSpec;
}
CORV_DEFINE_UNION_CODECS(ScheduleTarget)
CORV_DEFINE_UNION_READER(ScheduleTarget)

const reader::RecordSpec<Schedule>& describe_record(reader::tag<Schedule>) {
  using R = Schedule;
  // A field added as Required would make schedules stored without it unreadable; MayBeAbsent with
  // a default in the struct keeps them readable.
  static constexpr std::array kFields{
      CORV_FIELD(R, id, Presence::MayBeAbsent, "Empty when creating."),
      CORV_FIELD(R, name, Presence::Required),
      CORV_FIELD(R, cron, Presence::Required,
                 "5 fields (minute hour day month weekday) or 6 with seconds first; see [`expr`]."),
      CORV_FIELD(R, target, Presence::Required),
      CORV_FIELD(R, environment_id, Presence::MayBeAbsent,
                 "Collection targets: use this environment instead of the active one."),
      CORV_FIELD(R, enabled, Presence::MayBeAbsent),
      CORV_FIELD(R, latency_threshold_ms, Presence::MayBeAbsent,
                 "A request slower than this fails the run."),
      CORV_FIELD(R, notify_on_failure, Presence::MayBeAbsent,
                 "Desktop notification + alert banner when a run fails."),
      CORV_FIELD(R, created_at, Presence::MayBeAbsent),
      CORV_FIELD(R, updated_at, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<R> kSpec{"Schedule", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Schedule)

std::string write_schedule_json(const Schedule& schedule) {
  return reader::to_json_text(schedule, reader::DoubleForm::ShortestWithPoint);
}

Result<Schedule> parse_schedule_json(std::string_view text) {
  // The cron text is read as a plain string; an expression that cannot run still parses here and
  // shows its error once fire times are computed.
  return reader::read_json_text<Schedule>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite
