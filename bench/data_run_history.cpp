// The run history list stays quick however large the stored runs are: data_run_history's
// query (list_data_runs) over 50 stored runs of 5,000 rows × 10 steps each, against the
// same over 50 one-row runs and against the sqlite3 tool selecting the same column of the
// large history, in interleaved rounds; ratios of the medians. The list reads only
// `summary_json`, so the first two should be close.
// Run: cmake --preset bench && cmake --build --preset bench && build/bench/bench_data_run_history [rounds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bench/interleaved.h"
#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/runner/data_driven/data_run_store.h"

namespace {

using namespace corvanite;

// Sets how many runs each history stores, how many one list asks for and how many it must return.
// The run number also becomes the minute in `bench_run`, so this can be at most 60, and the SQL in
// `sqlite3_tool_us` has its own 50 that must change with it.
constexpr int kRuns = 50;

DataRunRecord bench_run(int index, std::uint32_t rows, std::uint32_t steps) {
  DataRunRecord r;
  r.run_id = fmt::format("run-{:02}", index);
  // Runs alternate between two collections, so a list that returns all 50 has to span both.
  r.collection_id = index % 2 == 0 ? "shop" : "billing";
  r.collection_name = "Shop";
  r.scope_label = "Shop";
  r.environment_name = "Local";
  r.dataset_source = "people.csv";
  for (std::uint32_t s = 0; s < steps; ++s) r.columns.push_back({fmt::format("req-{}", s), "Get user", "GET", {}});
  r.rows.reserve(rows);
  for (std::uint32_t i = 0; i < rows; ++i) {
    DataRunRow row{i, fmt::format("Row {}", i + 1), CellOutcome::Pass, {}, 12.5, std::nullopt};
    for (std::uint32_t s = 0; s < steps; ++s) {
      DataRunCell cell;
      cell.column = s;
      cell.status_code = 200;
      cell.duration_ms = 1.2;
      cell.tests_passed = 1;
      cell.summary = "PASS (200)";
      cell.url = fmt::format("http://127.0.0.1:8080/users/{}", i);
      cell.size_bytes = 42;
      cell.tests = {{"status is 200", "passed", std::nullopt}};
      row.steps.push_back(std::move(cell));
    }
    r.rows.push_back(std::move(row));
  }
  r.summary.run_id = r.run_id;
  r.summary.total_rows = rows;
  r.summary.progress.rows_done = rows;
  r.summary.progress.requests_sent = rows * steps;
  // Each run starts a minute after the one before, run 7 at 03:07, so newest-first order has no
  // ties and run 49 leads. The zero padding keeps text order equal to time order.
  r.summary.started_at = fmt::format("2026-12-28T03:{:02}:00+00:00", index);
  r.summary.finished_at = "2026-12-28T04:00:00+00:00";
  return r;
}

// Owns a temporary data directory and the engine that stores in it. The destructor's body runs
// before the members are destroyed, so the files are removed while the engine still exists; Linux
// allows that even for open files.
struct History {
  std::filesystem::path dir;
  CoreEngine engine;
  // The name keeps the two histories of one process apart, the process id those of benches running
  // at the same time.
  explicit History(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-{}-{}", name, ::getpid())) {
    engine = new_core_engine({.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(),
                              .runtime = {}, .debug_server_port = 0})
                 .value();
  }
  ~History() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Each record is a temporary, dropped before the next is built, so this loop holds 50,000 cells
  // of the large history at a time rather than 2.5 million. It stops at the first run that can't
  // be stored.
  bool fill(std::uint32_t rows, std::uint32_t steps) {
    for (int i = 0; i < kRuns; ++i) {
      if (!store_data_run(engine.storage, bench_run(i, rows, steps))) return false;
    }
    return true;
  }
  //! Microseconds of one list of the newest 50, or -1 when it failed or came back short.
  double list_us() const {
    const auto start = std::chrono::steady_clock::now();
    auto listed = list_data_runs(engine.storage, std::nullopt, kRuns);
    const auto end = std::chrono::steady_clock::now();
    // Checked after the second clock reading, so the check costs the figure nothing. A short list
    // must not count, as it would look quick for doing less.
    if (!listed || listed->size() != kRuns) return -1;
    return std::chrono::duration<double, std::micro>(end - start).count();
  }
};

// Times the whole command: the figure includes starting a shell and the tool, not just the query.
double sqlite3_tool_us(const History& history) {
  const std::string command = fmt::format(
      "sqlite3 -readonly '{}' 'SELECT summary_json FROM collection_runs ORDER BY started_at DESC LIMIT 50' >/dev/null",
      history.engine.storage.db_path.string());
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto end = std::chrono::steady_clock::now();
  // A missing tool lands here too, since the shell then exits with 127.
  if (status != 0) return -1;
  return std::chrono::duration<double, std::micro>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  History large("data-run-history-large");
  History small("data-run-history-small");
  std::printf("filling: %d runs of 5000 rows x 10 steps, and %d one-row runs\n", kRuns, kRuns);
  if (!large.fill(5000, 10) || !small.fill(1, 1)) {
    std::fprintf(stderr, "could not store the runs\n");
    return 1;
  }
  std::printf("database sizes: large %.1f MB, small %.1f MB\n",
              static_cast<double>(std::filesystem::file_size(large.engine.storage.db_path)) / 1e6,
              static_cast<double>(std::filesystem::file_size(small.engine.storage.db_path)) / 1e6);
  const auto compared = bench::compare_interleaved(
      "data_run_history over 50 runs", "us per list", rounds,
      {{"list 50 runs of 5000 rows x 10 steps", [&] { return large.list_us(); }},
       {"list 50 one-row runs", [&] { return small.list_us(); }},
       {"sqlite3 tool, same column (large history)", [&] { return sqlite3_tool_us(large); }}});
  // The ratios have no limit here; only a failed comparison makes the exit status 1.
  return compared.ok ? 0 : 1;
}
