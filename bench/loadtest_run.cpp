// One load test through start_load_test on a fresh engine, as the interface starts it,
// and its figures on one line: requests/s, p50/p90/p99 in ms from the report, the CPU
// seconds of this process for the run (user + system), CPU µs per request, the status,
// the requests and the warnings. Driven by bench/loadtest_vs_peers.sh.
//
//   bench_loadtest_run <url> <kind: fixed|rps|http2> <vus> <seconds> [rps=0] [max_requests=0]
//
// `http2` runs `fixed` against an h2c URL (the probe picks HTTP/2, 64 users share one
// connection). Output: `rps=… p50=… p90=… p99=… cpu_s=… cpu_us_per_req=… status=…
// requests=… warnings=…`.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/engine.h"
#include "core/loadtest/start.h"
#include "core/platform/memory_credential_store.h"
#include "core/platform/open_file_limit.h"
#include "core/runtime/runtime.h"

using namespace corvanite;

namespace {

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

//! The CPUs this process may run on (its affinity mask, as taskset set it).
std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <url> <fixed|rps|http2> <vus> <seconds> [rps] [max_requests]\n", argv[0]);
    return 2;
  }
  raise_open_file_limit();
  const std::string url = argv[1];
  const std::string kind = argv[2];
  LoadTestConfig config;
  config.name = "bench";
  RequestTabState tab = new_request_tab("bench", "bench");
  tab.url = url;
  tab.auth.type = AuthType::None;
  if (kind == "http2") tab.network.http_version = HttpVersionPref::Http2;
  config.target = LoadRequestTarget{std::move(tab)};
  config.profile.kind = kind == "rps" ? LoadProfileKind::Rps : LoadProfileKind::Fixed;
  config.profile.vus = static_cast<std::uint32_t>(std::stoul(argv[3]));
  config.profile.duration_ms = static_cast<std::uint32_t>(std::stoul(argv[4]) * 1000);
  config.profile.rps = argc > 5 ? static_cast<std::uint32_t>(std::stoul(argv[5])) : 0;
  config.max_requests = argc > 6 ? std::stoull(argv[6]) : 0;
  if (config.max_requests > 0) config.profile.duration_ms = 600000;

  const auto dir = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-loadtest-{}", ::getpid());
  // The runtime sized to the cores the run is given (two io threads, so one send lane, on
  // one core), as the peers are: not to every core of the machine.
  const std::size_t cpus = usable_cpus();
  auto made = new_core_engine({.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(),
                               .runtime = Runtime::make_shared(std::max<std::size_t>(2, cpus), 2),
                               .debug_server_port = 0});
  if (!made) {
    std::fprintf(stderr, "engine: %s\n", made.error().message.c_str());
    return 1;
  }
  CoreEngine engine = std::move(*made);

  std::mutex lock;
  std::condition_variable changed;
  std::optional<LoadTestReport> report;
  auto sink = [&](const LoadTestEvent& event) {
    if (const auto* finished = std::get_if<LoadTestFinishedEvent>(&event)) {
      std::lock_guard hold(lock);
      report = finished->report;
      changed.notify_all();
    }
    return true;
  };
  const double cpu_before = process_cpu_seconds();
  auto started = boost::asio::co_spawn(engine.runtime->executor(), start_load_test(engine, config, sink),
                                       boost::asio::use_future);
  auto run_id = started.get();
  if (!run_id) {
    std::fprintf(stderr, "start: %s\n", run_id.error().message.c_str());
    return 1;
  }
  {
    std::unique_lock hold(lock);
    changed.wait_for(hold, std::chrono::seconds(config.profile.duration_ms / 1000 + 120), [&] { return report.has_value(); });
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  if (!report) {
    std::fprintf(stderr, "no report\n");
    return 1;
  }
  const auto& t = report->totals;
  std::string warnings;
  for (const auto& w : report->warnings) warnings += (warnings.empty() ? "" : " | ") + w;
  std::printf("rps=%.1f p50=%.3f p90=%.3f p99=%.3f cpu_s=%.3f cpu_us_per_req=%.2f status=%s requests=%llu warnings=%s\n",
              t.rps, t.latency.p50_ms, t.latency.p90_ms, t.latency.p99_ms, cpu,
              t.requests > 0 ? cpu * 1e6 / static_cast<double>(t.requests) : 0.0,
              std::string(kLoadTestStatusNames[static_cast<std::size_t>(report->status)]).c_str(),
              static_cast<unsigned long long>(t.requests), warnings.empty() ? "-" : warnings.c_str());
  engine.runtime->shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
