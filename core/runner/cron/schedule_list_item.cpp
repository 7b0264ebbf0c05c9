/*
 * Builds the screen row of one schedule from its cron expression, its target, the scheduler's
 * running set and the stored runs. A bad expression or a vanished target becomes text in the row,
 * so the schedule can still be listed and mended. A failed read of the runs or their statistics
 * fails the whole item instead.
 */
#include "core/runner/cron/schedule_list_item.h"


#include "core/runner/run_context.h"
#include "core/reader/record_table.h"
#include "core/runner/cron/cron_fire_times.h"
#include "core/runner/cron/local_date_time.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/scheduler.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_store.h"
#include "core/storage/collections_fs/collection_store.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ScheduleListItem>& describe_record(reader::tag<ScheduleListItem>) {
  using R = ScheduleListItem;
  static constexpr std::array kFields{
      CORV_FIELD(R, schedule, Presence::Required),
      CORV_FIELD(R, target_label, Presence::Required,
                 "`Payments API / Auth` or `Flow: Login check`; `(missing)` when the target is gone."),
      CORV_FIELD(R, next_run_at, Presence::Defaulted,
                 "Local RFC 3339 time of the next run (enabled, valid cron, scheduler started)."),
      CORV_FIELD(R, cron_error, Presence::Defaulted),
      CORV_FIELD(R, running, Presence::Required),
      CORV_FIELD(R, last_run, Presence::Defaulted),
      CORV_FIELD(R, stats, Presence::Required),
  };
  static constexpr reader::RecordSpec<R> kSpec{"ScheduleListItem", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ScheduleListItem)

namespace {

//! The stored flow's name; none when no flow has the id or its document does not read.
std::optional<std::string> stored_flow_name(const Storage& storage, const std::string& flow_id) {
  auto flow = load_flow(storage, flow_id);
  if (!flow || !*flow) return std::nullopt;  // gone, or not readable: the label says it is missing
  return std::move((*flow)->name);
}

// Each path ends in some text; a target that cannot be found is a label here, not an error.
std::string schedule_target_label(const RunContext& engine, const ScheduleTarget& target) {
  if (const auto* flow = std::get_if<ScheduleFlowTarget>(&target)) {
    const auto name = stored_flow_name(engine.storage, flow->flow_id);
    return name ? "Flow: " + *name : "(missing flow)";
  }
  // Relies on the variant having just two alternatives: a third kind of target needs its own
  // branch above, since std::get throws on a mismatch.
  const auto& collection = std::get<ScheduleCollectionTarget>(target);
  // Without a collection store the id cannot be looked up, and the label is the one a deleted
  // collection gets.
  if (!engine.collections) return "(missing collection)";
  for (const auto& summary : clone_collection_list(*engine.collections)) {
    if (summary.id != collection.collection_id) continue;
    // An empty folder path counts as none, so the label is "Payments API" and not "Payments API /
    // ".
    if (collection.folder_path && !collection.folder_path->empty()) return summary.name + " / " + *collection.folder_path;
    return summary.name;
  }
  return "(missing collection)";
}

}  // namespace

Result<ScheduleListItem> build_schedule_list_item(const RunContext& engine, Schedule schedule, bool scheduler_started) {
  ScheduleListItem item;
  // Computed for a disabled schedule too, so that a bad expression shows its error there as well.
  // One time is enough for the row.
  auto next = next_run_times(schedule.cron, local_now(), 1);
  // At most one of cron_error and next_run_at is set. Both stay empty for a valid expression when
  // the schedule is disabled, the scheduler has not started, or no fire time is left.
  if (!next) {
    item.cron_error = next.error().display();
  } else if (schedule.enabled && scheduler_started && !next->empty()) {
    item.next_run_at = format_local_rfc3339(next->front());
  }
  item.target_label = schedule_target_label(engine, schedule.target);
  item.running = engine.schedules && schedule_run_in_progress(*engine.schedules, schedule.id);
  // A schedule without stored runs gives an empty list, and last_run stays unset.
  auto latest = CORV_TRY(list_schedule_runs(engine.storage, schedule.id, 1));
  if (!latest.empty()) item.last_run = std::move(latest.front());
  item.stats = CORV_TRY(schedule_stats(engine.storage, schedule.id));
  // Moved only at the end, because the steps above still read the cron text, target and id from
  // it.
  item.schedule = std::move(schedule);
  return item;
}

}  // namespace corvanite
