// Response diffs. Loading the sides and every comparison run on the blocking pool; the
// store look-ups and the text copies are short and run in the command's task.

#include "desktop/commands/response_diff_commands.h"

#include <memory>
#include <string>

#include "core/engine.h"
#include "core/http/recent_executions.h"
#include "core/processing/diff/diff_side.h"
#include "core/processing/diff/diff_store.h"
#include "core/proxy/views/exchange_diff_side.h"
#include "core/runner/environment_diff.h"
#include "core/runtime/blocking.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! A side from wherever its source lives: the capture log, or the engine's stores.
Result<DiffSide> load_side(const CoreEngine& engine, const DiffSource& source) {
  // A proxied exchange is found by its id in the capture log and takes the source's label along.
  // Every other kind falls through to the next line, so a new kind that lives elsewhere needs its
  // own test here.
  if (source.kind == DiffSourceKind::Proxy) return proxy_exchange_diff_side(*engine.proxy, source.id, source.label);
  return load_diff_side(engine.storage, *engine.http.recent, source);
}

// Loads both sides, keeps them as a session in the diff store and answers with the first report.
// Later option changes go through compute_response_diff, which finds that session by its diff id
// and loads nothing again.
boost::asio::awaitable<Result<ResponseDiffReport>> open_response_diff(const CoreEngine& engine, Runtime& runtime,
                                                                      DiffSource left, DiffSource right,
                                                                      DiffOptions options) {
  // The job runs on a pool thread, so it holds its own copy of the engine and takes over both
  // sources and the options. The return type is written out because the body returns errors as
  // well as a report.
  auto job = [engine, left = std::move(left), right = std::move(right),
              options = std::move(options)]() -> Result<ResponseDiffReport> {
    auto l = load_side(engine, left);
    // A failed left side ends the job before the right one is read. The "Left" context tells the
    // user which of two similar sources could not be loaded.
    if (!l) return std::unexpected(with_error_context(std::move(l).error(), "Left"));
    auto r = load_side(engine, right);
    if (!r) return std::unexpected(with_error_context(std::move(r).error(), "Right"));
    // Registering comes after both loads, so a source that cannot be read leaves no half-filled
    // session in the store.
    auto session = register_response_diff(*engine.diffs, std::move(*l), std::move(*r));
    return compute_diff_revision(*session, options);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

boost::asio::awaitable<Result<ResponseDiffReport>> compute_response_diff(const CoreEngine& engine, Runtime& runtime,
                                                                         std::string diff_id, DiffOptions options) {
  // The look-up runs before the job is made, so an id the store does not know is answered without
  // using the pool.
  auto session = get_response_diff(*engine.diffs, diff_id);
  if (!session) co_return std::unexpected(std::move(session).error());
  auto job = [session = std::move(*session), options = std::move(options)]() -> Result<ResponseDiffReport> {
    return compute_diff_revision(*session, options);
  };
  co_return co_await spawn_blocking(blocking_pool(runtime), std::move(job));
}

// Waits for the whole environment diff. The caller has no report, and so no diff id, until then,
// which is why the cancel command below goes by the tab id.
boost::asio::awaitable<Result<ResponseDiffReport>> run_environment_diff_command(const CoreEngine& engine,
                                                                                Runtime& runtime, RequestTabState tab,
                                                                                std::string left_env_id,
                                                                                std::string right_env_id,
                                                                                DiffOptions options) {
  auto report = co_await run_environment_diff(engine, runtime, std::move(tab), std::move(left_env_id),
                                              std::move(right_env_id), std::move(options));
  co_return report;
}

bool cancel_environment_diff_command(CoreEngine& engine, std::string tab_id) {
  return cancel_environment_diff(engine, tab_id);
}

Result<RawBytes> read_diff_text_command(const CoreEngine& engine, std::string diff_id, std::uint32_t revision,
                                        std::string side) {
  // The session is found first, then the text of the given revision and side. An error from either
  // step is passed on as the command's answer.
  const auto session = CORV_TRY(get_response_diff(*engine.diffs, diff_id));
  const std::string text = CORV_TRY(read_diff_text(*session, revision, side));
  // Copies the text byte for byte, with no re-encoding: a char holding 0xC3, which is -61 where
  // char is signed, becomes 195.
  return RawBytes{std::vector<std::uint8_t>(text.begin(), text.end())};
}

}  // namespace

std::vector<CommandRow> response_diff_command_rows() {
  std::vector<CommandRow> rows;
  // The names stand in the order of the function's parameters; engine and runtime get none, as the
  // caller does not send them. Left and right have the same type, so the compiler would not notice
  // a swap.
  rows.push_back(bind_command<&open_response_diff>(
      "open_response_diff", {"left", "right", "options"},
      "Compare two responses (history entries and / or recent executions of open tabs)."));
  rows.push_back(bind_command<&compute_response_diff>(
      "compute_response_diff", {"diffId", "options"},
      "Recompute an open diff with new options (ignored paths / headers, key sorting)."));
  rows.push_back(bind_command<&run_environment_diff_command>(
      "run_environment_diff", {"tab", "leftEnvId", "rightEnvId", "options"},
      "Send a request against two environments in parallel and compare the responses."));
  rows.push_back(bind_command<&cancel_environment_diff_command>(
      "cancel_environment_diff", {"tabId"}, "Cancel both runs of a \"Run & Diff Environments\" of a tab."));
  return rows;
}

std::vector<CommandRow> diff_text_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&read_diff_text_command>(
      "read_diff_text", {"diffId", "revision", "side"},
      "The text view of one side of a diff revision (`left` or `right`), as raw UTF-8 bytes."));
  return rows;
}

}  // namespace corvanite::desktop
