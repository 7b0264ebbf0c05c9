/*
 * Binds the data-run command names to thin wrappers over the runner's core functions. A dataset is
 * loaded or parsed into engine.data_runs->datasets; a run is started from a config, sends its
 * events over a channel and is cancelled through engine.data_runs->running by its id. Saved runs
 * are listed, read whole or by pages, deleted, cleared and exported through engine.storage. The
 * wrappers keep no state between calls, so what one command leaves for the next lives in the
 * engine.
 */
#include "desktop/commands/data_run_commands.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/runner/data_driven/dataset_commands.h"
#include "core/runner/data_driven/report/data_run_export.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {
namespace {

// A parse of a large text takes a while: an engine that shuts down ends it instead of
// waiting for it.
Result<DatasetPreview> data_dataset_load(const CoreEngine& engine, std::string path) {
  // The flag is shared because two sides use it: the shutdown callback holds its own reference and
  // may set it from another thread, while the parse polls it through a plain pointer. Either side
  // can end first without leaving the other a dead flag.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The result needs a name although nothing reads it: as a local it lives until the function
  // returns, so it spans the whole parse. An unnamed temporary would be destroyed at the end of
  // this statement, before the parse begins.
  const ShutdownStop stop = engine.runtime->stop_on_shutdown([cancel] { cancel->store(true); });
  return load_and_keep_dataset(engine.data_runs->datasets, path, cancel.get());
}

// Works like data_dataset_load, with the same shutdown flag, but on text the caller already holds.
// There is no file name to tell CSV from JSON by, so the format is an argument of its own.
Result<DatasetPreview> data_dataset_parse(const CoreEngine& engine, std::string text, DatasetFormat format) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const ShutdownStop stop = engine.runtime->stop_on_shutdown([cancel] { cancel->store(true); });
  return parse_and_keep_dataset(engine.data_runs->datasets, text, format, cancel.get());
}

// Every event goes out as one channel message; one that cannot be delivered (the page is
// gone) is dropped and the run goes on.
Result<std::string> data_run_start(const CoreEngine& engine, DataRunConfig config, Channel<DataRunEvent> on_event) {
  // The sink takes ownership of the channel, so the channel lives as long as the run keeps the
  // sink, well after this command has replied. The result of the send is returned to the run and
  // not swallowed here.
  DataRunEventSink sink = [channel = std::move(on_event)](std::string json) { return channel.send_json_text(json); };
  return start_data_run(engine, std::move(config), std::move(sink));
}

// Goes to the running runs, not to the stored history. The answer is a plain bool, so an id that
// cannot be cancelled is reported as a value and not as an error.
bool data_run_cancel(std::string run_id, const CoreEngine& engine) { return engine.data_runs->running.cancel(run_id); }

// Takes the whole engine, where the history commands below take only its storage. Row and step are
// unsigned, so a negative position cannot be expressed.
Result<DataRunCellDetail> data_run_cell(std::string run_id, std::uint32_t row, std::uint32_t step,
                                        const CoreEngine& engine) {
  return data_run_cell_detail(engine, run_id, row, step);
}

// An absent collection id stays an empty optional all the way down, which keeps "no filter given"
// distinct from an id that is an empty string.
Result<std::vector<DataRunListItem>> data_run_history(const CoreEngine& engine, std::optional<std::string> collection_id,
                                                      std::uint32_t limit) {
  return list_data_runs(engine.storage, collection_id, limit);
}

// Shared by the two readers below, so that a missing run reads the same whether it is opened whole
// or by pages.
constexpr std::string_view kRunGone = "This run is not in the run history any more.";

Result<DataRunRecord> data_run_record(const CoreEngine& engine, std::string run_id) {
  // Two failures are kept apart: a read that fails returns its own error from inside CORV_TRY,
  // while a read that succeeds but finds no run gives an empty value, which the next line turns
  // into NotFound.
  auto record = CORV_TRY(read_data_run(engine.storage, run_id));
  if (!record) return make_error(CoreErrorKind::NotFound, std::string(kRunGone));
  // The explicit move matters: *record is not a plain local name, so returning it without
  // std::move would copy the whole record, iterations included.
  return std::move(*record);
}

// Offset and limit count iterations and are passed on as given. With a limit of 1000, a run of
// 2500 saved iterations is read at offsets 0, 1000 and 2000, and the last page holds 500.
Result<DataRunRowsPage> data_run_rows(const CoreEngine& engine, std::string run_id, std::uint32_t offset,
                                      std::uint32_t limit) {
  auto page = CORV_TRY(read_data_run_rows(engine.storage, run_id, offset, limit));
  if (!page) return make_error(CoreErrorKind::NotFound, std::string(kRunGone));
  return std::move(*page);
}

Result<bool> data_run_delete(const CoreEngine& engine, std::string run_id) {
  return delete_data_run(engine.storage, run_id);
}

Result<std::uint32_t> data_run_clear_history(const CoreEngine& engine, std::optional<std::string> collection_id) {
  return clear_data_run_history(engine.storage, collection_id);
}

// The path is taken as given; the whole file is replaced, or left as it was when the
// write fails.
Status data_run_export(const CoreEngine& engine, std::string run_id, DataRunExportFormat format, std::string path) {
  return export_data_run_to_file(engine.storage, run_id, format, path);
}

//! What each command did not save when the database stayed held (held_refusal.h).
constexpr char kDataRunNotDeleted[] = "the data run was not deleted";
// These texts are named arrays because they are passed as template arguments to
// writes_on_blocking_pool, and C++ does not accept a string literal there directly.
constexpr char kDataRunsNotCleared[] = "the data run history was not cleared";

}  // namespace

std::vector<CommandRow> data_run_command_rows() {
  // The names in braces pair by position with the wrapper's parameters, leaving out the engine
  // wherever it stands in the signature. Reordering a wrapper's parameters therefore means
  // reordering its names here too.
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&data_dataset_load>>(
      "data_dataset_load", {"path"},
      "Parse a `.csv` / `.json` data file in C++ and keep it for a run. Returns the preview."));
  rows.push_back(bind_command<on_blocking_pool<&data_dataset_parse>>(
      "data_dataset_parse", {"text", "format"}, "Parse pasted CSV / JSON text and keep it for a run."));
  rows.push_back(bind_command<on_blocking_pool<&data_run_start>>(
      "data_run_start", {"config", "onEvent"},
      "Run a collection once per dataset row; rows stream over a `Channel`. Returns the run id."));
  // Cancel and cell are bound without a pool wrapper, so they do not wait for a free pool thread
  // behind long parses or exports.
  rows.push_back(bind_command<&data_run_cancel>("data_run_cancel", {"runId"}, ""));
  rows.push_back(bind_command<&data_run_cell>(
      "data_run_cell", {"runId", "row", "step"},
      "Request, variables, response and test results of one executed request (iteration, step)."));
  rows.push_back(bind_command<on_blocking_pool<&data_run_history>>(
      "data_run_history", {"collectionId", "limit"},
      "Past Collection Runner runs, newest first (of one collection when given)."));
  rows.push_back(bind_command<on_blocking_pool<&data_run_record>>(
      "data_run_record", {"runId"}, "A saved run (config, iterations, statistics) to reopen its results."));
  // The two commands that remove history use the writing form of the wrapper, which also takes the
  // text for a refused write. The export below changes a file and not the database, so it uses the
  // plain form.
  rows.push_back(bind_command<writes_on_blocking_pool<&data_run_delete, kDataRunNotDeleted>>(
      "data_run_delete", {"runId"}, ""));
  rows.push_back(bind_command<writes_on_blocking_pool<&data_run_clear_history, kDataRunsNotCleared>>(
      "data_run_clear_history", {"collectionId"}, ""));
  rows.push_back(bind_command<on_blocking_pool<&data_run_export>>(
      "data_run_export", {"runId", "format", "path"},
      "Write a saved run as JSON, JUnit XML or a self-contained HTML report."));
  return rows;
}

// The whole record of a large run is too much for the results screen's first frame, so the
// screen reads it by pages instead: a command of our own beside the typed list.
std::vector<CommandRow> data_run_page_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&data_run_rows>>(
      "data_run_rows", {"runId", "offset", "limit"},
      "Pages the iterations of a saved run's stored record: up to `limit` (at most 1000) from position `offset` on, "
      "with how many were saved; the page of offset 0 also carries the run without its iterations."));
  return rows;
}

}  // namespace corvanite::desktop
