#include "core/runner/cron/schedule_records.h"

#include "core/reader/record_table.h"
#include "core/reader/tagged_union.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ScheduleCollectionTarget>& describe_record(reader::tag<ScheduleCollectionTarget>) {
  using R = ScheduleCollectionTarget;
  static constexpr std::array kFields{
      field<&R::collection_id>("collection_id", Presence::Required),
      field<&R::folder_path>("folder_path", Presence::MayBeAbsent, "Only this folder (and its sub-folders)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleCollectionTarget", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleCollectionTarget)

const reader::RecordSpec<ScheduleFlowTarget>& describe_record(reader::tag<ScheduleFlowTarget>) {
  static constexpr std::array kFields{field<&ScheduleFlowTarget::flow_id>("flow_id", Presence::Required)};
  static constexpr reader::RecordSpec<ScheduleFlowTarget> kSpec{"ScheduleFlowTarget", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleFlowTarget)

namespace {

constexpr reader::TaggedUnionSpec kScheduleTargetUnion{"ScheduleTarget", "kind", kScheduleTargetKinds};

std::vector<reader::TypeInfo> schedule_target_alternatives() {
  return {reader::Codec<ScheduleCollectionTarget>::type(), reader::Codec<ScheduleFlowTarget>::type()};
}

//! The variant at `index`, read from the whole object: `kind` is a key its table does not
//! name, so the record reader passes over it, as it passes over the other variant's keys.
reader::Read<ScheduleTarget> read_schedule_target_variant(std::size_t index, const reader::Value& v,
                                                          reader::ReadMode mode) {
  if (index == 0) return ScheduleTarget(CORV_TRY(reader::Codec<ScheduleCollectionTarget>::read(v, mode)));
  return ScheduleTarget(CORV_TRY(reader::Codec<ScheduleFlowTarget>::read(v, mode)));
}

}  // namespace

void write_schedule_target(reader::JsonWriter& w, const ScheduleTarget& target) {
  w.begin_object();
  w.key("kind");
  w.text(kScheduleTargetKinds[target.index()]);
  std::visit(
      [&](const auto& t) { reader::write_fields(w, describe_record(reader::tag<std::decay_t<decltype(t)>>{}), t); },
      target);
  w.end_object();
}

reader::Read<ScheduleTarget> read_schedule_target(const reader::Value& v, reader::ReadMode mode) {
  const std::size_t index = CORV_TRY(reader::read_union_tag(v, kScheduleTargetUnion));
  return read_schedule_target_variant(index, v, mode);
}

reader::TypeInfo schedule_target_type() {
  reader::TypeInfo type{reader::TypeKind::Union, "ScheduleTarget", nullptr, kScheduleTargetKinds, nullptr};
  type.doc = "What a schedule runs.";
  type.tag = "kind";
  type.alternatives = &schedule_target_alternatives;
  return type;
}

const reader::RecordSpec<Schedule>& describe_record(reader::tag<Schedule>) {
  using R = Schedule;
  static constexpr std::array kFields{
      field<&R::id>("id", Presence::MayBeAbsent, "Empty when creating."),
      field<&R::name>("name", Presence::Required),
      field<&R::cron>("cron", Presence::Required,
                      "5 fields (minute hour day month weekday) or 6 with seconds first; see [`expr`]."),
      field<&R::target>("target", Presence::Required),
      field<&R::environment_id>("environment_id", Presence::MayBeAbsent,
                                "Collection targets: use this environment instead of the active one."),
      field<&R::enabled>("enabled", Presence::MayBeAbsent),
      field<&R::latency_threshold_ms>("latency_threshold_ms", Presence::MayBeAbsent,
                                      "A request slower than this fails the run."),
      field<&R::notify_on_failure>("notify_on_failure", Presence::MayBeAbsent,
                                   "Desktop notification + alert banner when a run fails."),
      field<&R::created_at>("created_at", Presence::MayBeAbsent),
      field<&R::updated_at>("updated_at", Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<R> kSpec{"Schedule", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(Schedule)

std::string write_schedule_json(const Schedule& schedule) {
  return reader::to_json_text(schedule, reader::DoubleForm::ShortestWithPoint);
}

Result<Schedule> parse_schedule_json(std::string_view text) {
  return reader::read_json_text<Schedule>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite
