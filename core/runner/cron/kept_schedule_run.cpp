/*
 * Packs a finished schedule run so that it can be stored now or kept aside as JSON text, and
 * stores such a kept entry later through the same store call.
 */
#include "core/runner/cron/kept_schedule_run.h"

#include <memory>
#include <string>

#include "core/runner/cron/schedule_runs_store.h"

namespace corvanite {

RunRecord schedule_run_record(const ScheduleRun& run) {
  // Both callbacks share this one copy, so the record stays usable after the caller's run is gone.
  auto kept = std::make_shared<const ScheduleRun>(run);
  RunRecord record;
  record.what = "record of schedule run " + run.id;
  record.bytes = sizeof(ScheduleRun) + write_schedule_run_json(run).size();
  record.write = [kept](const Storage& storage) { return store_schedule_run(storage, *kept); };
  record.keep_aside = [kept] {
    return KeptWrite{std::string(kKeptScheduleRunKind), nlohmann::json{{"run", write_schedule_run_json(*kept)}}};
  };
  return record;
}

Status write_kept_schedule_run(const Storage& storage, const nlohmann::json& entry) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "run", "schedule run"));
  auto run = parse_schedule_run_json(*text);
  if (!run) return std::unexpected(std::move(run).error());
  return store_schedule_run(storage, *run);
}

}  // namespace corvanite
