/*
 * Turns a run's summary into a RunRecord that can either be written to the database or be kept
 * aside as an entry, and later stores such an entry. Both paths end in store_flow_run with the
 * same JSON text.
 */
#include "core/runner/flow/kept_flow_run.h"

#include <memory>
#include <string>

#include "core/runner/flow/flow_store.h"

namespace corvanite {

namespace {

//! Stores the run; a run whose flow is gone meanwhile leaves no record, as at its end.
Status store_flow_run(const Storage& storage, const FlowRunSummary& summary, const std::string& json) {
  auto recorded = record_flow_run(storage, summary, json);
  if (!recorded) return std::unexpected(std::move(recorded).error());
  return {};
}

}  // namespace

RunRecord flow_run_record(const FlowRunSummary& summary) {
  // Shared so that the callbacks outlive the caller's summary, and copies of them do not copy the
  // text.
  auto kept = std::make_shared<const FlowRunSummary>(summary);
  auto json = std::make_shared<const std::string>(write_flow_run_summary(summary));
  RunRecord record;
  record.what = "record of flow run " + summary.run_id;
  record.bytes = sizeof(FlowRunSummary) + json->size();
  record.write = [kept, json](const Storage& storage) { return store_flow_run(storage, *kept, *json); };
  record.keep_aside = [json] {
    // The summary goes in as a string, not as nested JSON, so write_kept_flow_run gets back the
    // same text.
    return KeptWrite{std::string(kKeptFlowRunKind), nlohmann::json{{"summary", *json}}};
  };
  return record;
}

Status write_kept_flow_run(const Storage& storage, const nlohmann::json& entry) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "summary", "flow run"));
  const std::string& json = *text;
  auto summary = parse_flow_run_summary(json);
  if (!summary) return std::unexpected(std::move(summary).error());
  // The parsed summary fills the columns, while the text is stored as it was kept, not written
  // anew.
  return store_flow_run(storage, *summary, json);
}

}  // namespace corvanite
