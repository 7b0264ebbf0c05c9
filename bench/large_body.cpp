// Large response bodies along the whole send road (send, decoding, preview, history
// with its body file), next to `curl -o /dev/null` fetching the same answer from the same
// loopback server in the same run. Each round runs both, interleaved, each in a process of
// its own under /usr/bin/time -v so that its peak resident set is its own.
//
//   bench_large_body [rounds=5] [sizes in MB=5,50]
//
// For each size it prints min/median/max of the engine's send time and of curl's
// time_total, the ratio of the medians and the median of the rounds' ratios, and the
// engine's peak resident set above its idle one as a multiple of the body size; then where
// the engine's median time went: the body's download, and the time outside the send itself
// (preparation, history with its body file). (Internal mode: `engine <url>`.)
//
// BENCH_SERVER_CPU pins the server (and this process) to that CPU, BENCH_CLIENT_CPU the
// engine's and curl's runs to theirs (a list as taskset takes it).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/sized_answer_server.h"
#include "core/engine.h"
#include "core/models/exec_scope.h"
#include "core/pipeline/execute.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

//! One send through the whole road in a fresh engine; prints idle_kb, send_us, bytes.
int engine_once(const std::string& url) {
  const auto dir = std::filesystem::temp_directory_path() / ("corvanite-bench-large-" + std::to_string(::getpid()));
  int status = 1;
  {
    auto engine = new_core_engine({.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(),
                                   .runtime = std::make_shared<Runtime>(2, 2)});
    if (!engine) {
      std::fprintf(stderr, "engine: %s\n", engine.error().message.c_str());
      return 1;
    }
    RequestTabState tab;
    tab.id = "bench";
    tab.url = url;
    const long idle = resident_kb();
    const auto started = std::chrono::steady_clock::now();
    // On a send lane, as the send command runs its requests.
    auto result = boost::asio::co_spawn(engine->runtime->send_lane(),
                                        pipeline::run_request_boxed(*engine, default_exec_scope(), std::move(tab)),
                                        boost::asio::use_future)
                      .get();
    const double micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    if (result) {
      const auto& t = result->timing;
      std::printf("idle_kb=%ld send_us=%.0f bytes=%zu total_us=%llu download_us=%llu\n", idle, micros,
                  result->body ? result->body->size() : 0, static_cast<unsigned long long>(t.total_us),
                  static_cast<unsigned long long>(t.content_download_us));
      status = 0;
    } else {
      std::fprintf(stderr, "send: %s\n", result.error().message.c_str());
    }
    engine->runtime->shutdown();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}

struct Run {
  double micros = 0;
  double download_micros = 0;  //!< the engine's "Content Download" phase
  double outside_micros = 0;   //!< the run less the send itself (preparation, history)
  long peak_kb = 0;
  long idle_kb = 0;
  bool ok = false;
};

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

long field_after(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size());
}

//! "taskset -c <cpus> " for BENCH_CLIENT_CPU, else nothing.
std::string client_pin() {
  const char* cpus = std::getenv("BENCH_CLIENT_CPU");
  if (cpus == nullptr || *cpus == '\0') return "";
  for (const char* c = cpus; *c != '\0'; ++c) {
    if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != ',' && *c != '-') return "";
  }
  return std::string("taskset -c ") + cpus + " ";
}

Run run_engine(const std::string& self, const std::string& url) {
  const std::string out = capture(client_pin() + "/usr/bin/time -v " + self + " engine " + url + " 2>&1");
  Run run;
  run.idle_kb = field_after(out, "idle_kb=");
  run.micros = static_cast<double>(field_after(out, "send_us="));
  run.download_micros = static_cast<double>(field_after(out, "download_us="));
  run.outside_micros = run.micros - static_cast<double>(field_after(out, "total_us="));
  run.peak_kb = field_after(out, "Maximum resident set size (kbytes): ");
  run.ok = run.micros > 0 && run.peak_kb > 0;
  if (!run.ok) std::fprintf(stderr, "engine run failed:\n%s\n", out.c_str());
  return run;
}

Run run_curl(const std::string& url) {
  const std::string out = capture(client_pin() + "/usr/bin/time -v curl -s -o /dev/null -w 'time_total=%{time_total}\\n' " + url + " 2>&1");
  Run run;
  if (auto at = out.find("time_total="); at != std::string::npos) run.micros = std::atof(out.c_str() + at + 11) * 1e6;
  run.peak_kb = field_after(out, "Maximum resident set size (kbytes): ");
  run.ok = run.micros > 0;
  if (!run.ok) std::fprintf(stderr, "curl run failed:\n%s\n", out.c_str());
  return run;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "engine") return engine_once(argv[2]);

  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes_mb;
  {
    std::string list = argc > 2 ? argv[2] : "5,50";
    for (std::size_t at = 0; at < list.size();) {
      sizes_mb.push_back(std::atoi(list.c_str() + at));
      at = list.find(',', at);
      if (at == std::string::npos) break;
      ++at;
    }
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  if (const char* cpu = std::getenv("BENCH_SERVER_CPU"); cpu != nullptr && *cpu != '\0') {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::atoi(cpu), &one);
    ::sched_setaffinity(0, sizeof one, &one);
  }
  // The server runs in a process of its own: its buffers are nobody's peak.
  const bench::SizedAnswerServer server;
  if (server.port() == 0) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }

  bool all_ok = true;
  std::printf("%-6s %-7s %10s %10s %10s %12s %12s\n", "body", "client", "min ms", "median ms", "max ms", "peak MB",
              "peak-idle/body");
  for (const int mb : sizes_mb) {
    const std::size_t bytes = static_cast<std::size_t>(mb) * 1024 * 1024;
    const std::string url = server.url_for(bytes);
    std::vector<double> ours, theirs, growth, downloads, outside, ratios;
    long our_peak = 0, their_peak = 0;
    for (int round = 0; round < rounds; ++round) {
      // A/B/A/B: both clients see the same machine load in every round.
      const Run a = run_engine(self, url);
      const Run b = run_curl(url);
      all_ok = all_ok && a.ok && b.ok;
      if (!a.ok || !b.ok) continue;
      ours.push_back(a.micros / 1000);
      downloads.push_back(a.download_micros / 1000);
      outside.push_back(a.outside_micros / 1000);
      theirs.push_back(b.micros / 1000);
      ratios.push_back(a.micros / b.micros);
      growth.push_back(static_cast<double>(a.peak_kb - a.idle_kb) * 1024 / static_cast<double>(bytes));
      our_peak = std::max(our_peak, a.peak_kb);
      their_peak = std::max(their_peak, b.peak_kb);
    }
    const Spread o = spread(ours), t = spread(theirs), g = spread(growth);
    std::printf("%3d MB %-7s %10.1f %10.1f %10.1f %12.1f %5.2f/%.2f/%.2f\n", mb, "engine", o.min, o.median, o.max,
                our_peak / 1024.0, g.min, g.median, g.max);
    std::printf("%3d MB %-7s %10.1f %10.1f %10.1f %12.1f\n", mb, "curl", t.min, t.median, t.max, their_peak / 1024.0);
    std::printf("%3d MB engine median: download %.1f ms, outside the send %.1f ms\n", mb, spread(downloads).median,
                spread(outside).median);
    if (t.median > 0) {
      std::printf("%3d MB ratio engine/curl (median): %.2f  (min/min %.2f, max/max %.2f)\n", mb, o.median / t.median,
                  o.min / t.min, o.max / t.max);
      const Spread r = spread(ratios);
      std::printf("%3d MB engine/curl per round: median %.2f (min %.2f, max %.2f)\n", mb, r.median, r.min, r.max);
    }
  }
  return all_ok ? 0 : 1;
}
