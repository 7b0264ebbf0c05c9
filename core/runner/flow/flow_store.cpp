/*
 * Moves flow documents and run summaries between memory and SQLite, turning the exceptions thrown
 * by statements into error results. Documents are copied out as text under the database lock and
 * parsed after it is released. A save loads the stored copy, normalises the new one against it,
 * writes the row and, with the lock released, arms the schedule and tells the subscribers.
 * Recording a run and deleting a flow each use one write transaction, so that a flow's row and its
 * runs stay in step.
 */
#include "core/runner/flow/flow_store.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/runner/run_context.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_schedules.h"
#include "core/storage/storage.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/uuid.h"

namespace corvanite {

namespace {

// The update leaves out created_at, so the column keeps the value of the first insert. It also
// keeps the row and its rowid, which breaks ties in the order of kListFlowsSql.
constexpr const char* kSaveFlowSql =
    "INSERT INTO flows (id, name, document_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "         ON CONFLICT(id) DO UPDATE SET name = excluded.name, document_json = excluded.document_json,\n"
    "             updated_at = excluded.updated_at";
constexpr const char* kLoadFlowSql = "SELECT document_json FROM flows WHERE id = ?1";
constexpr const char* kListFlowsSql = "SELECT document_json FROM flows ORDER BY created_at ASC, rowid ASC";
constexpr const char* kListFlowNamesSql = "SELECT name FROM flows";
constexpr const char* kListFlowRunsSql =
    "SELECT id, status, started_at, duration_ms, trigger FROM flow_runs\n"
    "             WHERE flow_id = ?1 ORDER BY started_at DESC, rowid DESC LIMIT ?2";
constexpr const char* kDeleteFlowRunsSql = "DELETE FROM flow_runs WHERE flow_id = ?1";
constexpr const char* kDeleteFlowSql = "DELETE FROM flows WHERE id = ?1";

constexpr const char* kFlowStoredSql = "SELECT 1 FROM flows WHERE id = ?1";
constexpr const char* kRecordRunSql =
    "INSERT OR REPLACE INTO flow_runs (id, flow_id, started_at, status, trigger, duration_ms, summary_json)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// The inner select names the runs to keep and must order them as kListFlowRunsSql does, so that
// the pruned runs are those at the end of the list. With 31 runs and a limit of 30, one row goes.
// The outer flow_id condition protects other flows' runs, whose ids are not in the inner list.
constexpr const char* kPruneRunsSql =
    "DELETE FROM flow_runs WHERE flow_id = ?1 AND id NOT IN (\n"
    "             SELECT id FROM flow_runs WHERE flow_id = ?1 ORDER BY started_at DESC, rowid DESC LIMIT ?2)";

std::string trimmed_text(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

//! The store's rules, steps 2 to 8 of a save: ids, name, keys, viewport and times.
void normalise_flow(FlowDocument& document, const std::optional<FlowDocument>& stored) {
  // An id that is not blank is kept exactly as given, surrounding spaces included: rows, runs and
  // timers are looked up by it.
  if (is_blank_text(document.id)) document.id = uuid_v4();
  document.name = trimmed_text(document.name);
  if (document.name.empty()) document.name = std::string(kUntitledFlowName);
  for (FlowNode& node : document.nodes) {
    if (is_blank_text(node.id)) node.id = uuid_v4();
    node.key = trimmed_text(node.key);
  }
  for (FlowEdge& edge : document.edges) {
    if (is_blank_text(edge.id)) edge.id = uuid_v4();
  }
  const double zoom = document.viewport.zoom;
  // The finite test is needed beside the comparison because NaN <= 0 is false. A bad zoom resets
  // the whole viewport, not the zoom alone.
  if (!std::isfinite(zoom) || zoom <= 0) document.viewport = FlowViewport{0, 0, 1};
  const std::string now = rfc3339_utc(std::chrono::system_clock::now());
  // A created_at sent in by the caller is overwritten in either case. For a new flow both times
  // come from the same reading of the clock and are equal.
  document.created_at = stored && !stored->created_at.empty() ? stored->created_at : now;
  document.updated_at = now;
}

FlowRunStatus brief_status(std::string_view text) {
  if (text == "success") return FlowRunStatus::Success;
  if (text == "failed") return FlowRunStatus::Failed;
  if (text == "cancelled") return FlowRunStatus::Cancelled;
  // Text that matches none of the three reads as running, so an unfamiliar status does not fail
  // the listing.
  return FlowRunStatus::Running;
}

// The column numbers follow the select list of kListFlowRunsSql; a change to one needs the same
// change in the other.
Result<FlowRunBrief> read_brief_row(SQLite::Statement& row) {
  FlowRunBrief brief;
  brief.run_id = row.getColumn(0).getString();
  brief.status = brief_status(row.getColumn(1).getString());
  brief.started_at = row.getColumn(2).getString();
  const SQLite::Column duration = row.getColumn(3);
  // SQLite can hold a value of another type in a numeric column, and reading a NULL as a double
  // would quietly give 0. The type is therefore checked first, and one bad row fails the whole
  // listing.
  if (duration.isFloat() || duration.isInteger()) {
    brief.duration_ms = duration.getDouble();
  } else {
    return make_error(CoreErrorKind::StorageError,
                      "Invalid column type at index 3 for run '" + brief.run_id + "': duration_ms is not a number");
  }
  brief.trigger = row.getColumn(4).getString() == "schedule" ? FlowTrigger::Schedule : FlowTrigger::Manual;
  return brief;
}

}  // namespace

Result<std::optional<FlowDocument>> load_flow(const Storage& storage, const std::string& flow_id) {
  std::string text;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement select(guard.db(), kLoadFlowSql);
      select.bind(1, flow_id);
      // No row is a success with an empty optional, which callers must tell apart from an error.
      if (!select.executeStep()) return std::optional<FlowDocument>{};
      text = select.getColumn(0).getString();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  auto document = parse_flow_document(text);
  if (!document) {
    return make_error(CoreErrorKind::SerializationError, "Flow '" + flow_id + "': " + document.error().message);
  }
  return std::optional<FlowDocument>(std::move(*document));
}

Result<std::vector<FlowDocument>> list_flows(const Storage& storage) {
  std::vector<std::string> texts;
  {
    auto guard = CORV_TRY(lock_db(storage));
    try {
      SQLite::Statement select(guard.db(), kListFlowsSql);
      while (select.executeStep()) texts.push_back(select.getColumn(0).getString());
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  std::vector<FlowDocument> flows;
  flows.reserve(texts.size());
  for (const std::string& text : texts) {
    auto document = parse_flow_document(text);
    // A row that cannot be parsed is left out, so one unreadable document does not hide the other
    // flows; load_flow reports an error for the same row.
    if (document) flows.push_back(std::move(*document));
  }
  return flows;
}

Result<std::vector<std::string>> list_flow_names(const Storage& storage) {
  auto guard = CORV_TRY(lock_db(storage));
  std::vector<std::string> names;
  try {
    // Reads the name column without parsing documents, so flows that list_flows leaves out still
    // give their names here.
    SQLite::Statement select(guard.db(), kListFlowNamesSql);
    while (select.executeStep()) names.push_back(select.getColumn(0).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return names;
}

Result<std::vector<FlowRunBrief>> list_flow_runs(const Storage& storage, const std::string& flow_id,
                                                 std::uint32_t limit) {
  auto guard = CORV_TRY(lock_db(storage));
  std::vector<FlowRunBrief> briefs;
  try {
    SQLite::Statement select(guard.db(), kListFlowRunsSql);
    select.bind(1, flow_id);
    // Widened to 64 bits so that a large limit stays positive: 4294967295 would be -1 in 32 bits,
    // which SQLite takes as no limit.
    select.bind(2, static_cast<std::int64_t>(limit == 0 ? 1 : limit));
    while (select.executeStep()) briefs.push_back(CORV_TRY(read_brief_row(select)));
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return briefs;
}

Result<FlowDocument> save_flow(const RunContext& engine, FlowDocument document) {
  std::optional<FlowDocument> stored;
  // A blank id is replaced just below, so there is nothing to look up. A stored document that
  // cannot be read fails the save here, before anything is written.
  if (!is_blank_text(document.id)) stored = CORV_TRY(load_flow(engine.storage, document.id));
  normalise_flow(document, stored);
  const std::string json = json_write_flow_document(document);
  {
    auto guard = CORV_TRY(lock_db(engine.storage));
    try {
      SQLite::Statement upsert(guard.db(), kSaveFlowSql);
      upsert.bind(1, document.id);
      upsert.bind(2, document.name);
      upsert.bind(3, json);
      upsert.bind(4, document.created_at);
      upsert.bind(5, document.updated_at);
      upsert.exec();
    } catch (const std::exception& e) {
      return std::unexpected(storage_error_from_sqlite(e));
    }
  }
  if (engine.flows) {
    // Compares with the copy loaded before the upsert; loading it again now would compare the
    // document with itself and miss a changed schedule.
    if (flow_schedule_needs_arming(*engine.flows, stored ? &*stored : nullptr, document)) {
      arm_flow_schedule(engine, document);
    }
    // Sent once the row is written and the lock released, so a subscriber that reads the store
    // finds the new document.
    broadcast_flow_event(*engine.flows, FlowsChangedEvent{});
  }
  return document;
}

Result<bool> record_flow_run(const Storage& storage, const FlowRunSummary& summary, const std::string& summary_json) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    // One transaction: a try the database refuses halfway leaves nothing, and is made
    // again whole (store_retry.h); the run's id makes a second copy one row.
    WriteTransaction transaction(guard.db());
    // Checked inside the transaction, so that the flow cannot be deleted between this check and
    // the insert and leave a run without its flow.
    SQLite::Statement stored(guard.db(), kFlowStoredSql);
    stored.bind(1, summary.flow_id);
    if (!stored.executeStep()) return false;
    SQLite::Statement insert(guard.db(), kRecordRunSql);
    insert.bind(1, summary.run_id);
    insert.bind(2, summary.flow_id);
    insert.bind(3, summary.started_at);
    // The enum value is the index into the names table, so both must keep the same order.
    // brief_status must know the names written here.
    insert.bind(4, std::string(kFlowRunStatusNames[static_cast<std::size_t>(summary.status)]));
    insert.bind(5, std::string(kFlowTriggerNames[static_cast<std::size_t>(summary.trigger)]));
    insert.bind(6, summary.duration_ms);
    insert.bind(7, summary_json);
    insert.exec();
    // Runs after the insert, so the new run counts among those kept. If 30 stored runs all have a
    // later started_at, the new one is pruned at once and the result is still true.
    SQLite::Statement prune(guard.db(), kPruneRunsSql);
    prune.bind(1, summary.flow_id);
    prune.bind(2, static_cast<std::int64_t>(kStoredFlowRuns));
    prune.exec();
    transaction.commit();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return true;
}

// Touches rows only: a timer still armed for the flow ends at its next tick, when load_flow finds
// no row.
Result<bool> delete_flow_rows(const Storage& storage, const std::string& flow_id) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    WriteTransaction transaction(guard.db());
    SQLite::Statement runs(guard.db(), kDeleteFlowRunsSql);
    runs.bind(1, flow_id);
    runs.exec();
    SQLite::Statement flow(guard.db(), kDeleteFlowSql);
    flow.bind(1, flow_id);
    // Only the flow's own row decides the result; runs left under an id without a flow are deleted
    // too, and the answer is then false.
    const bool removed = flow.exec() > 0;
    transaction.commit();
    return removed;
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace corvanite
