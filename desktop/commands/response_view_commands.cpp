// Response views and raw response bytes. File work runs on the blocking pool; the raw
// bytes are one lookup and one copy, done in the command's task.

#include "desktop/commands/response_view_commands.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/engine.h"
#include "core/http/recent_executions.h"
#include "core/processing/large_body/jsonpath_filter.h"
#include "core/processing/large_body/view_build.h"
#include "core/processing/large_body/view_rows.h"
#include "core/processing/large_body/view_search.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

// Answers from the view store when this execution has been opened before; otherwise formats the
// kept body on the blocking pool and registers the result as a view.
boost::asio::awaitable<Result<ResponseViewInfo>> open_response_view(const CoreEngine& engine, Runtime& runtime,
                                                                     std::string execution_id) {
  // This look-up comes before the one for the execution, so a view that is still registered opens
  // even when its execution is no longer among the recent ones.
  if (auto open = get_response_view(engine.views, execution_id)) co_return (*open)->info;
  auto execution = get_cached_execution(*engine.http.recent, execution_id);
  if (!execution) co_return std::unexpected(execution.error());
  // The job carries its own copy of the view store and takes over the record, which keeps the body
  // within reach while it is formatted on the pool thread.
  auto job = [store = engine.views, record = std::move(*execution), id = std::move(execution_id)]() -> Result<ResponseViewInfo> {
    // A formatting error leaves the job here, before anything is registered, so a later open of
    // the same execution starts afresh.
    ResponseView built = CORV_TRY(format_view_text(store.folder, id, *record->body, record->content_type));
    return register_response_view(store, std::move(built))->info;
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

boost::asio::awaitable<Result<ViewSearchResult>> search_response_body(const CoreEngine& engine, Runtime& runtime,
                                                                      std::string view_id, std::string query,
                                                                      bool is_regex, bool case_sensitive) {
  // Search, filter and row reading share this pattern: find the view in the command's task, answer
  // at once if it is unknown, and move the found handle into a pool job that does the slow part.
  auto view = get_response_view(engine.views, view_id);
  if (!view) co_return std::unexpected(view.error());
  auto job = [view = std::move(*view), query = std::move(query), is_regex, case_sensitive] {
    return search_view_file(*view, query, is_regex, case_sensitive);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

boost::asio::awaitable<Result<JsonPathViewResult>> query_response_jsonpath(const CoreEngine& engine, Runtime& runtime,
                                                                           std::string view_id, std::string expr) {
  auto view = get_response_view(engine.views, view_id);
  if (!view) co_return std::unexpected(view.error());
  // Unlike the search, the filter also needs the view store, since its result is a new view that
  // has to be kept there.
  auto job = [store = engine.views, view = std::move(*view), expr = std::move(expr)] {
    return filter_view_jsonpath(store, view, expr);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

boost::asio::awaitable<Result<RawBytes>> read_response_lines(const CoreEngine& engine, Runtime& runtime,
                                                             std::string view_id, std::uint32_t start_row,
                                                             std::uint32_t row_count, std::vector<std::uint32_t> folded) {
  // The rows come from a view that is already open; this command does not build one, so
  // open_response_view has to come first.
  auto view = get_response_view(engine.views, view_id);
  if (!view) co_return std::unexpected(view.error());
  // The written return type lets the body give back either the bytes or the error that CORV_TRY
  // passes on; a deduced one would need both to be the same type.
  auto job = [view = std::move(*view), start_row, row_count, folded = std::move(folded)]() -> Result<RawBytes> {
    return RawBytes{CORV_TRY(read_view_rows(*view, start_row, row_count, folded))};
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

// Takes the length from the view and does not stop at a zero byte, so binary bodies survive: the
// three bytes 61 00 62 give a vector of three. Empty input gives an empty vector.
RawBytes copy_bytes(std::string_view bytes) { return RawBytes{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}; }

Result<RawBytes> fetch_response_body(const CoreEngine& engine, std::string execution_id) {
  // The record stays in this local until the copy is done; the answer then owns its bytes and no
  // longer needs the record.
  const auto record = CORV_TRY(get_cached_execution(*engine.http.recent, execution_id));
  return copy_bytes(*record->body);
}

// The execution is looked up before the direction is checked, so with both wrong the caller hears
// about the execution. A known direction with nothing captured answers with zero bytes, not with
// an error.
Result<RawBytes> fetch_wire_capture(const CoreEngine& engine, std::string execution_id, std::string direction) {
  const auto record = CORV_TRY(get_cached_execution(*engine.http.recent, execution_id));
  if (direction == "sent") return copy_bytes(record->sent);
  if (direction == "received") return copy_bytes(record->received);
  // The direction must match exactly: "Sent" or an empty text ends here, and the message repeats
  // what was given.
  return make_error(CoreErrorKind::InvalidConfig,
                    fmt::format("Unknown wire direction '{}' (expected 'sent' or 'received')", direction));
}

}  // namespace

std::vector<CommandRow> response_view_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&open_response_view>(
      "open_response_view", {"executionId"},
      "Format + index a response body in C++ for the huge response viewer (QRX-401)."));
  rows.push_back(bind_command<&search_response_body>(
      "search_response_body", {"viewId", "query", "isRegex", "caseSensitive"},
      "Search a response view (`memmem` substring or `RE2`), returning line numbers and columns."));
  rows.push_back(bind_command<&query_response_jsonpath>(
      "query_response_jsonpath", {"viewId", "expr"},
      "Run a JSONPath filter (`core/jsonpath`, streaming prefix) on a JSON view; the result is a new view."));
  return rows;
}

std::vector<CommandRow> raw_byte_command_rows() {
  std::vector<CommandRow> rows;
  // startRow and rowCount are both 32-bit numbers, so a swap in this list would still compile;
  // keep the names in the order of the function's parameters.
  rows.push_back(bind_command<&read_response_lines>("read_response_lines", {"viewId", "startRow", "rowCount", "folded"},
                                                    "Rows of a response view, folds taken out, as a binary payload."));
  rows.push_back(bind_command<&fetch_response_body>("fetch_response_body", {"executionId"},
                                                    "The kept response body of a recent execution, as raw bytes."));
  rows.push_back(bind_command<&fetch_wire_capture>(
      "fetch_wire_capture", {"executionId", "direction"},
      "The captured bytes of a recent execution in one direction (`sent` or `received`), as raw bytes."));
  return rows;
}

}  // namespace corvanite::desktop
