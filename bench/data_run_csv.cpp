// A data run over a 10,000-row CSV, one GET with {{id}} per request against nginx on
// loopback (one or more requests a row), in interleaved rounds against (1) a python3 loop
// that reads the same CSV and sends each request with http.client on a new connection,
// as the engine sends, (2) plain run_request_boxed sends of the same URLs, as many as the
// run makes (the runner's own cost per row), (3) the run's own saved requests sent one
// after another from a send lane with the run's data, without the loop around them, and
// (4) the same python3 loop on this process's CPUs instead of nginx's.
// Figures are microseconds per row; the run passes when it makes at least as many rows
// per second as the python3 loop and costs at most 1.3 times the plain sends per row.
// Peak RSS is printed at the end.
// Where the python3 loop runs: pinned with nginx (1), each request's hand-over to nginx
// and back stays on one core, which no client pinned apart from nginx (the engine) gets;
// on this process's CPUs (4) it pays the cross-core wake-ups the engine pays. (1) is the
// figure the pass is judged on; (4) shows how much of the gap that placement is.
// Run: cmake --preset bench && cmake --build --preset bench &&
//      build/bench/bench_data_run_csv [rounds=3] [rows=10000] [requests a row=1] [only]
// With a fourth argument "run" it makes the data runs alone (no comparison), with "steps"
// the run's sends alone, for profiling.
// $CORVANITE_BENCH_PEER_CPU pins nginx and the python3 loop to that CPU.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "bench/data_run_bench.h"
#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "bench/users_nginx.h"
#include "core/engine.h"
#include "core/pipeline/execute.h"
#include "core/runner/data_driven/data_run.h"
#include "core/runner/data_driven/data_run_registry.h"
#include "core/runner/data_driven/dataset_commands.h"
#include "core/runtime/runtime.h"
#include "core/storage/collections_fs/collection_store.h"

namespace {

using namespace corvanite;

constexpr const char* kPythonLoop = R"py(
import csv, http.client, sys, time
port, path, per_row = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
with open(path, newline="") as f:
    rows = list(csv.DictReader(f))
start = time.perf_counter()
for row in rows:
    for step in range(per_row):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        conn.request("GET", "/users/" + row["id"])
        conn.getresponse().read()
        conn.close()
print(time.perf_counter() - start)
)py";

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int rows = argc > 2 ? std::max(10, std::atoi(argv[2])) : 10000;
  const int per_row = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 10) : 1;
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-data-run-{}", ::getpid());
  std::filesystem::create_directories(work);
  bench::UsersNginx nginx(work);
  if (!nginx.started()) return 1;
  std::vector<RequestTabState> tabs;
  for (int step = 0; step < per_row; ++step) {
    RequestTabState tab = new_request_tab(fmt::format("bench-tab-{}", step), fmt::format("Get user {}", step + 1));
    tab.url = fmt::format("http://127.0.0.1:{}/users/{{{{id}}}}", nginx.port);
    tabs.push_back(std::move(tab));
  }
  auto bench_collection = bench::start_bench_collection(work / "data", tabs);
  if (!bench_collection) return 1;
  CoreEngine& engine = bench_collection->engine;
  const std::string& collection_id = bench_collection->collection_id;
  std::string csv = "id\n";
  for (int i = 1; i <= rows; ++i) csv += std::to_string(i) + "\n";
  std::ofstream(work / "rows.csv") << csv;
  std::ofstream(work / "loop.py") << kPythonLoop;

  // CPU of this process per row, beside the wall time: on a loaded machine it shows what
  // each side costs when the wall time is mostly waiting for a CPU.
  std::vector<double> run_cpu_us;
  std::vector<double> plain_cpu_us;
  auto cpu_seconds = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  auto data_run_us = [&]() -> double {
    const double cpu_before = cpu_seconds();
    const double us = bench::timed_data_run_us(engine, collection_id, csv, std::chrono::minutes(10));
    if (us < 0) return -1;
    run_cpu_us.push_back((cpu_seconds() - cpu_before) * 1e6 / rows);
    return us / rows;
  };
  // With nginx's CPU (`with_peer`) or on the CPUs this process was given (a child keeps
  // its parent's affinity).
  auto python_loop_us = [&](bool with_peer) -> double {
    const std::string command = fmt::format("{}python3 '{}' {} '{}' {}", with_peer ? bench::peer_command_prefix() : "",
                                            (work / "loop.py").string(), nginx.port, (work / "rows.csv").string(),
                                            per_row);
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    if (::pclose(out) != 0 || !read) return -1;
    return std::atof(line) * 1e6 / rows;
  };
  auto python_us = [&] { return python_loop_us(true); };
  auto python_here_us = [&] { return python_loop_us(false); };
  auto plain_us = [&]() -> double {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= rows * per_row; ++i) {
      RequestTabState one = new_request_tab("plain-tab", "Get user");
      one.url = fmt::format("http://127.0.0.1:{}/users/{}", nginx.port, (i - 1) / per_row + 1);
      auto sent = boost::asio::co_spawn(engine.runtime->io(), pipeline::run_request_boxed(engine, ExecScope{}, one),
                                        boost::asio::use_future)
                      .get();
      if (!sent || sent->status_code != 200) return -1;
    }
    plain_cpu_us.push_back((cpu_seconds() - cpu_before) * 1e6 / rows);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rows;
  };
  // The run's own sends without its loop: the saved requests with the run's data and
  // execution ids, one after another on a send lane as the run sends them. The loop's own
  // cost a row is the run's figure less this one.
  std::vector<SavedRequestItem> saved;
  for (auto& summary : clone_collection_list(*engine.collections)) {
    if (summary.id == collection_id) saved = summary.requests;
  }
  std::vector<double> steps_cpu_us;
  int steps_round = 0;
  auto send_steps = [&]() -> boost::asio::awaitable<bool> {
    ++steps_round;
    for (int i = 0; i < rows; ++i) {
      auto variables = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(
          std::vector<std::pair<std::string, std::string>>{{"id", std::to_string(i + 1)}});
      for (std::size_t step = 0; step < saved.size(); ++step) {
        ExecScope scope;
        scope.execution_id = fmt::format("bench-steps:{}:{}:{}", steps_round, i, step);
        scope.cancel_key = scope.execution_id;
        scope.variables = variables;
        scope.iteration = std::pair<std::uint32_t, std::uint32_t>(i, rows);
        auto sending = pipeline::run_request_boxed(engine, std::move(scope), saved_request_to_tab(saved[step]));
        auto sent = co_await std::move(sending);
        if (!sent || sent->status_code != 200) co_return false;
      }
    }
    co_return true;
  };
  auto steps_us = [&]() -> double {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    if (!boost::asio::co_spawn(engine.runtime->send_lane(), send_steps(), boost::asio::use_future).get()) return -1;
    steps_cpu_us.push_back((cpu_seconds() - cpu_before) * 1e6 / rows);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rows;
  };
  const std::string_view only = argc > 4 ? std::string_view(argv[4]) : std::string_view();
  if (only == "run" || only == "steps") {
    const bool run = only == "run";
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
      std::printf("%s: %.1f us per row\n", run ? "data run" : "its sends alone", run ? data_run_us() : steps_us());
    }
    const double made = static_cast<double>(rows) * rounds;
    std::printf("CPU of this process per row: %.1f us (median round); over all rounds: wall %.1f us, CPU %.1f us\n",
                bench::spread_of(run ? run_cpu_us : steps_cpu_us).median,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / made,
                (cpu_seconds() - cpu_before) * 1e6 / made);
    // CPU a row of each thread that did any (since the process started): the send lane
    // the run lives on, the history's lane, the pool.
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream stat(task.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      double ticks = 0;
      for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) ticks += std::atof(field.c_str());
      }
      const double us = ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / made;
      if (us >= 1.0) threads.emplace_back(us, task.path().filename().string());
    }
    std::sort(threads.rbegin(), threads.rend());
    for (const auto& [us, tid] : threads) std::printf("  thread %s: %.1f us CPU per row\n", tid.c_str(), us);
    engine.runtime->shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return 0;
  }
  const auto compared = bench::compare_interleaved(
      fmt::format("data run over a {}-row CSV against nginx, {} request(s) a row", rows, per_row), "us per row",
      rounds,
      {{"data run (run_data_driven)", data_run_us}, {"python3 csv + http.client loop", python_us},
       {"plain run_request_boxed sends", plain_us}, {"the run's sends alone, from a send lane", steps_us},
       {"python3 loop on this process's CPUs", python_here_us}});
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("CPU of this process per row: data run %.1f us, plain sends %.1f us, the run's sends alone %.1f us\n",
              bench::spread_of(run_cpu_us).median, bench::spread_of(plain_cpu_us).median,
              bench::spread_of(steps_cpu_us).median);
  std::printf("peak RSS of the engine process: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  bool passed = compared.ok;
  if (compared.ok) {
    const double run = compared.spreads[0].median;
    const double python = compared.spreads[1].median;
    const double plain = compared.spreads[2].median;
    const double python_here = compared.spreads[4].median;
    std::printf("rows per second: data run %.0f, python3 loop %.0f, plain sends %.0f, python3 loop on this "
                "process's CPUs %.0f\n",
                1e6 / run, 1e6 / python, 1e6 / plain, 1e6 / python_here);
    std::printf("rows per second, data run / python3 loop: %.2f (goal 0.60, aim 1.00); / python3 loop on this "
                "process's CPUs: %.2f\n",
                python / run, python_here / run);
    std::printf("cost per row, data run / plain sends: %.2f (at most 1.30); data run / its sends alone: %.2f\n",
                run / plain, run / compared.spreads[3].median);
    passed = run <= python && run <= 1.3 * plain;
  }
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  engine.runtime->shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return passed ? 0 : 1;
}
