// History search latency over 100,000 entries: median and p99 of search_history for a
// few typical queries. Run: cmake --preset bench && cmake --build --preset bench &&
// build/bench/bench_history_search
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/history.h"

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
    return made;
  }();
  return c;
}

void report(benchmark::State& state, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

void BM_SearchHistory(benchmark::State& state, const char* query) {
  auto& c = corpus();
  std::vector<double> samples;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto result = search_history(c.engine.storage, query, 50);
    benchmark::DoNotOptimize(result);
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
  }
  report(state, samples);
}

BENCHMARK_CAPTURE(BM_SearchHistory, newest_first, "")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, one_word, "orders")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, method_and_path, "GET /users")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, status, "404")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, prefix_in_body, "custom")->Iterations(200);
BENCHMARK_CAPTURE(BM_SearchHistory, rare_exact, "e99999")->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
