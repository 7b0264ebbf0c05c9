/*
 * Describes how the records of a flow run map to JSON, and writes, parses and loads run summaries
 * with those descriptions. The field tables drive the codecs, so a member without a row is neither
 * written nor read. Enumeration members use rows with a reader of their own, which accepts the
 * same forms whatever mode the caller reads in. Loading takes the database lock, copies the
 * summary text out of its row and then parses it, so storage errors and malformed text come back
 * as separate failures.
 */
#include "core/runner/flow/flow_run_records.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/runner/flow/flow_stored_record.h"
#include "core/storage/storage.h"

namespace corvanite {

using reader::field;
using reader::Presence;

namespace {

//! An enumeration inside a run record: its name, or a one-key object naming it whose
//! value is null; anything else is no value of it.
template <class E>
reader::Read<E> read_run_record_enum(const reader::Value& v) {
  // Numbers, booleans, arrays and null stop here with this message, before read_variant looks for
  // a name.
  if (v.kind != reader::ValueKind::String && v.kind != reader::ValueKind::Object) {
    return reader::fail(v, "expected value");
  }
  // The result is cast straight to E, so the names in describe_enum must stay in enumerator order:
  // "failed" is entry 3 of the node states, counted from 0, and becomes FlowNodeState::Failed.
  return static_cast<E>(CORV_TRY(reader::read_variant(describe_enum(reader::tag<E>{}), v, reader::ReadMode::Command)));
}

//! A field row of an enumeration member, read by read_run_record_enum in every mode.
template <auto M>
constexpr auto run_enum_field(std::string_view name) {
  using R = typename reader::member_traits<decltype(M)>::record;
  using E = typename reader::member_traits<decltype(M)>::type;
  // The row starts as an ordinary required field and just its read function is replaced; the new
  // one ignores the caller's mode.
  auto row = field<M>(name, Presence::Required);
  row.read = [](const reader::Value& v, reader::ReadMode, R& record) -> reader::Read<void> {
    record.*M = CORV_TRY(read_run_record_enum<E>(v));
    return {};
  };
  return row;
}

constexpr const char* kReadRunSql = "SELECT summary_json FROM flow_runs WHERE id = ?1";

}  // namespace

const reader::RecordSpec<FlowNodeResult>& describe_record(reader::tag<FlowNodeResult>) {
  using R = FlowNodeResult;
  // The rows without Presence::Required are the std::optional members, which may hold nothing.
  static constexpr std::array kFields{
      CORV_FIELD(R, node_id, Presence::Required),
      CORV_FIELD(R, key, Presence::Required),
      CORV_FIELD(R, title, Presence::Required),
      CORV_FIELD(R, kind, Presence::Required),
      run_enum_field<&R::state>("state"),
      CORV_FIELD(R, detail, Presence::Required),
      CORV_FIELD(R, output),
      CORV_FIELD(R, output_truncated, Presence::Required),
      CORV_FIELD(R, error),
      CORV_FIELD(R, port),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, executions, Presence::Required, "How often the node ran (more than once inside a loop)."),
      CORV_FIELD(R, execution_id),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowNodeResult", kFields, "The final state of one node in a run."};
  return kSpec;
}
CORV_FLOW_STORED_RECORD_CODECS(FlowNodeResult)

const reader::RecordSpec<FlowRunSummary>& describe_record(reader::tag<FlowRunSummary>) {
  using R = FlowRunSummary;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id, Presence::Required),
      CORV_FIELD(R, flow_id, Presence::Required),
      CORV_FIELD(R, flow_name, Presence::Required),
      run_enum_field<&R::trigger>("trigger"),
      run_enum_field<&R::status>("status"),
      CORV_FIELD(R, started_at, Presence::Required),
      CORV_FIELD(R, duration_ms, Presence::Required),
      CORV_FIELD(R, error),
      CORV_FIELD(R, nodes, Presence::Required),
      CORV_FIELD(R, succeeded, Presence::Required),
      CORV_FIELD(R, failed, Presence::Required),
      CORV_FIELD(R, skipped, Presence::Required),
      CORV_FIELD(R, variables, Presence::Required, "Flow variables at the end (pretty JSON, capped)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowRunSummary", kFields};
  return kSpec;
}
CORV_FLOW_STORED_RECORD_CODECS(FlowRunSummary)

const reader::RecordSpec<FlowRunBrief>& describe_record(reader::tag<FlowRunBrief>) {
  using R = FlowRunBrief;
  static constexpr std::array kFields{
      CORV_FIELD(R, run_id, Presence::Required),
      run_enum_field<&R::status>("status"),
      CORV_FIELD(R, started_at, Presence::Required),
      CORV_FIELD(R, duration_ms, Presence::Required),
      run_enum_field<&R::trigger>("trigger"),
  };
  static constexpr reader::RecordSpec<R> kSpec{"FlowRunBrief", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FlowRunBrief)

std::string write_flow_run_summary(const FlowRunSummary& summary) {
  return reader::to_json_text(summary, reader::DoubleForm::ShortestWithPoint);
}

Result<FlowRunSummary> parse_flow_run_summary(std::string_view text) {
  return reader::read_json_text<FlowRunSummary>(text, reader::ReadMode::Stored);
}

Result<std::optional<FlowRunSummary>> read_flow_run(const Storage& storage, const std::string& run_id) {
  auto guard = CORV_TRY(lock_db(storage));
  // Declared outside the try block because the text must outlive the statement it is copied from.
  std::string text;
  try {
    SQLite::Statement select(guard.db(), kReadRunSql);
    select.bind(1, run_id);
    // An unknown id is a success that holds no summary, so callers must tell it apart from an
    // error.
    if (!select.executeStep()) return std::optional<FlowRunSummary>{};
    const SQLite::Column column = select.getColumn(0);
    // SQLite columns are loosely typed, so a null, number or blob is turned away here rather than
    // parsed as JSON.
    if (!column.isText()) {
      return make_error(CoreErrorKind::StorageError, "The stored summary of run '" + run_id + "' is not text");
    }
    text = column.getString();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  // Parsing happens after the statement is gone but with the database guard still held, as it
  // lasts until the function returns.
  return std::optional<FlowRunSummary>(CORV_TRY(parse_flow_run_summary(text)));
}

}  // namespace corvanite
