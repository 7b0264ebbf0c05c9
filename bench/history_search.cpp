// History search latency over 100,000 entries: median and p99 of search_history for a
// few typical queries, interleaved with the same search ranked by SQLite's bm25() (the
// ratio of the medians, and whether both found the same entries in the same order). Run: cmake --preset bench && cmake --build --preset bench &&
// build/bench/bench_history_search
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/fts_query.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/storage/history.h"
#include "core/storage/history_index.h"
#include "core/storage/history_upkeep.h"

namespace {

using namespace corvanite;

constexpr int kEntries = 100'000;

struct Corpus {
  std::filesystem::path dir;
  CoreEngine engine;
  ~Corpus() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

Corpus& corpus() {
  static Corpus c = [] {
    Corpus made;
    made.dir = std::filesystem::temp_directory_path() / ("corvanite-bench-" + std::to_string(::getpid()));
    made.engine = new_core_engine({.data_dir = made.dir,
                                   .credential_store = std::make_shared<MemoryCredentialStore>(),
                                   .runtime = {}})
                      .value();
    auto guard = lock_db(made.engine.storage).value();
    auto& db = guard.db();
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO history_entries (id, workspace_id, method, url, status_code, duration_ms, "
                             "response_headers_json, response_snippet, created_at) VALUES "
                             "(?1, 'ws-other', ?2, ?3, ?4, 20, ?5, ?6, 't')");
    const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
    const char* resources[] = {"users", "orders", "invoices", "products", "sessions", "payments", "carts"};
    for (int i = 0; i < kEntries; ++i) {
      const std::string resource = resources[i % 7];
      insert.bind(1, "e" + std::to_string(i));
      insert.bind(2, methods[i % 4]);
      insert.bind(3, "https://api" + std::to_string(i % 13) + ".example.com/v1/" + resource + "/" + std::to_string(i));
      insert.bind(4, i % 17 == 0 ? 404 : 200);
      insert.bind(5, R"([{"id":"","key":"content-type","value":"application/json","description":"","enabled":true}])");
      insert.bind(6, R"({"id":)" + std::to_string(i) + R"(,"name":"customer )" + std::to_string(i % 1000) +
                         R"(","status":"active","resource":")" + resource + "\"}");
      insert.exec();
      insert.reset();
    }
    transaction.commit();
    // The corpus indexed and its log copied back before any search is timed: otherwise the
    // first search would index 100,000 rows and the checkpoint thread would then copy the
    // whole index while the searches that follow are measured.
    index_history_if_pending(made.engine.storage.history_upkeep.get(), guard);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return made;
  }();
  return c;
}

double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double p99(const std::vector<double>& sorted) { return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)]; }

//! The peer: the same search ranked by SQLite's own bm25() (the statement the search used
//! before it ranked with history_rank), read the same way. Returns the ids it found.
std::vector<std::string> search_by_bm25(const Storage& storage, const char* query, int limit) {
  std::vector<std::string> ids;
  const std::string fts = build_fts_query(query);
  auto guard = lock_db(storage).value();
  auto& db = guard.db();
  (void)db.execAndGet("SELECT COUNT(*) FROM history_entries;").getInt64();
  if (fts.empty()) {
    SQLite::Statement statement(db,
                                "SELECT id, workspace_id, method, url, status_code, duration_ms, request_headers_json, "
                                "request_body, response_headers_json, response_snippet, offloaded_body_path, "
                                "offloaded_size_bytes, offloaded_sha256, created_at "
                                "FROM history_entries ORDER BY rowid DESC LIMIT ?1");
    statement.bind(1, limit);
    while (statement.executeStep()) ids.push_back(statement.getColumn(0).getString());
    return ids;
  }
  SQLite::Statement statement(db,
                              "SELECT h.id, h.workspace_id, h.method, h.url, h.status_code, h.duration_ms, "
                              "h.request_headers_json, h.request_body, h.response_headers_json, h.response_snippet, "
                              "h.offloaded_body_path, h.offloaded_size_bytes, h.offloaded_sha256, h.created_at "
                              "FROM (SELECT rowid AS hit, bm25(history_fts) AS score FROM history_fts "
                              "WHERE history_fts MATCH ?1 ORDER BY score LIMIT ?2) "
                              "JOIN history_entries h ON h.rowid = hit ORDER BY score");
  statement.bind(1, fts);
  statement.bind(2, limit);
  while (statement.executeStep()) ids.push_back(statement.getColumn(0).getString());
  return ids;
}

//! One more entry, as a send stores it: recorded by the send road's call (the full-text
//! step left to the history's lane), so that the first search after it finds the database
//! changed and, unless the step has run, the entry still to index.
void add_entry(CoreEngine& engine, int n) {
  const Storage& storage = engine.storage;
  HistoryLaterWork later;
  later.run = [pool = &blocking_pool(*engine.runtime)](std::move_only_function<void()> job) {
    post_blocking_job(*pool, std::move(job));
  };
  later.run_after = [upkeep = storage.history_upkeep](std::chrono::milliseconds delay,
                                                       std::move_only_function<void()> job) {
    upkeep->lane.post_after(delay, std::move(job));
  };
  HistoryInsert insert;
  insert.url = "https://api.example.com/v1/orders/" + std::to_string(n);
  insert.status_code = 200;
  insert.duration_ms = 20;
  const std::string body = R"({"name":"customer )" + std::to_string(n % 1000) + R"(","status":"active"})";
  insert.response_body = body;
  (void)insert_history_entry_now_finish_later(storage, insert, later).value();
}

//! How long after a send's reply the search of `after_a_send` is typed: about the
//! quickest a first key follows a reply read on the screen.
constexpr auto kTypingGap = std::chrono::milliseconds(50);

// Each iteration runs the search, then the bm25 peer (A/B/A/B: both see the same load).
// Wall time is what a user waits; on a busy machine it mostly measures the scheduler, so
// the thread's own CPU time is reported beside it. With `after_a_send`, an entry is
// recorded as a send records it kTypingGap before each search, outside the time measured;
// `right_after_a_send` searches at once, so that it waits for the entry's full-text step.
enum class AfterSend { No, AfterTyping, AtOnce };

void BM_SearchHistory(benchmark::State& state, const char* query, AfterSend after_a_send = AfterSend::No) {
  auto& c = corpus();
  std::vector<double> samples, cpu_samples, peer_samples;
  bool same = true;
  static int sent = 0;
  for (auto _ : state) {
    if (after_a_send != AfterSend::No) {
      state.PauseTiming();
      add_entry(c.engine, ++sent);
      if (after_a_send == AfterSend::AfterTyping) std::this_thread::sleep_for(kTypingGap);
      state.ResumeTiming();
    }
    const double cpu_started = thread_cpu_us();
    auto started = std::chrono::steady_clock::now();
    auto result = search_history(c.engine.storage, query, 50);
    const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    cpu_samples.push_back(thread_cpu_us() - cpu_started);
    samples.push_back(wall);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
    state.counters["hits"] = static_cast<double>(result->entries.size());
    started = std::chrono::steady_clock::now();
    const auto peer = search_by_bm25(c.engine.storage, query, 50);
    const auto peer_wall = std::chrono::steady_clock::now() - started;
    peer_samples.push_back(std::chrono::duration<double, std::micro>(peer_wall).count());
    std::vector<std::string> ids;
    for (const auto& entry : result->entries) ids.push_back(entry.id);
    same = same && ids == peer;
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  std::sort(cpu_samples.begin(), cpu_samples.end());
  std::sort(peer_samples.begin(), peer_samples.end());
  state.counters["min_us"] = samples.front();
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = p99(samples);
  state.counters["max_us"] = samples.back();
  state.counters["cpu_p99_us"] = p99(cpu_samples);
  state.counters["bm25_median_us"] = peer_samples[peer_samples.size() / 2];
  state.counters["bm25_p99_us"] = p99(peer_samples);
  state.counters["ratio_median"] = samples[samples.size() / 2] / peer_samples[peer_samples.size() / 2];
  state.counters["same_as_bm25"] = same ? 1 : 0;
}

BENCHMARK_CAPTURE(BM_SearchHistory, newest_first, "")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, one_word, "orders")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, method_and_path, "GET /users")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, status, "404")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, prefix_in_body, "custom")->Iterations(200);
// One entry has the number 99999 (in its URL and its body); eleven start with 9999.
BENCHMARK_CAPTURE(BM_SearchHistory, rare_exact, "99999")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, rare_prefix, "9999")->Iterations(200);
// What a user has typed after one or two keys: prefixes of thousands of distinct words.
BENCHMARK_CAPTURE(BM_SearchHistory, one_key, "9")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, two_keys, "cu")->Iterations(200);
// A whole word longer than every prefix index, found in every entry's headers.
BENCHMARK_CAPTURE(BM_SearchHistory, long_word, "application")->Iterations(200);
// A search typed after a send: broad, and the first since the database changed.
BENCHMARK_CAPTURE(BM_SearchHistory, after_a_send, "custom", AfterSend::AfterTyping)->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, right_after_a_send, "custom", AfterSend::AtOnce)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
