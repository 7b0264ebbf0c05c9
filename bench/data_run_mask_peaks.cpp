// The memory a data run's record mask keeps: one GET a row with `Authorization: Bearer
// {{token}}` against nginx on loopback, over 16,000 rows unless given, once with the same
// token in every row and once with a token of its own in each row (every send then brings
// the run's mask new secrets). Each run goes in a child process of its own, started before
// any engine, so that each peak (VmHWM, the resident set's high-water mark) is that run's
// alone. Prints both peaks, their ratio and the time a row took in each.
// The run passes when a token per row peaks at most 2 times one token for all: the mask
// keeps what the record could still need, not every form of every row's secrets.
// Run: cmake --preset bench && cmake --build --preset bench &&
//      build/bench/bench_data_run_mask_peaks [rows=16000]
// $CORVANITE_BENCH_PEER_CPU pins nginx to that CPU.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <fmt/format.h>

#include "bench/data_run_bench.h"
#include "bench/users_nginx.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;

//! `rows` rows of an id and a 40-character token like a real one (no prefix shared with
//! the others): the same in each row, or one of its own.
std::string token_csv(int rows, bool token_per_row) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string csv = "id,token\n";
  for (int i = 1; i <= rows; ++i) {
    std::mt19937_64 random(token_per_row ? static_cast<std::uint64_t>(i) : 0);
    std::string token;
    for (int c = 0; c < 40; ++c) token += kDigits[random() % (sizeof(kDigits) - 1)];
    csv += fmt::format("{},{}\n", i, token);
  }
  return csv;
}

//! "VmHWM" of /proc/self/status, in MiB; 0 when unreadable.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

struct RunFigures {
  double peak_mib = -1;
  double us_per_row = -1;
};

//! One data run over `rows` rows in a child process: its peak and its time a row.
RunFigures run_in_child(const std::filesystem::path& work, std::uint16_t port, int rows, bool token_per_row) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_ends[0]);
    RunFigures figures;
    {
      RequestTabState tab = new_request_tab("bench-tab", "Get user");
      tab.url = fmt::format("http://127.0.0.1:{}/users/{{{{id}}}}", port);
      tab.headers.push_back(KeyValueRow{"h-auth", "Authorization", "Bearer {{token}}", "", true});
      auto bench_collection =
          bench::start_bench_collection(work / (token_per_row ? "data-each" : "data-one"), {tab});
      if (bench_collection) {
        const std::string csv = token_csv(rows, token_per_row);
        const double us = bench::timed_data_run_us(bench_collection->engine, bench_collection->collection_id, csv,
                                                   std::chrono::minutes(60));
        if (us >= 0) figures = {peak_mib(), us / rows};
        bench_collection->engine.runtime->shutdown();
      }
    }
    const bool written = ::write(pipe_ends[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  RunFigures figures;
  if (pid < 0 || ::read(pipe_ends[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures = {};
  ::close(pipe_ends[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16000;
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-mask-peaks-{}", ::getpid());
  std::filesystem::create_directories(work);
  bool passed = false;
  {
    bench::UsersNginx nginx(work);
    if (nginx.started()) {
      const RunFigures one = run_in_child(work, nginx.port, rows, false);
      const RunFigures each = run_in_child(work, nginx.port, rows, true);
      if (one.peak_mib > 0 && each.peak_mib > 0) {
        const double ratio = each.peak_mib / one.peak_mib;
        std::printf("data run of %d rows with a bearer token from the data file, against nginx\n", rows);
        std::printf("  one token for all rows: peak RSS %.0f MiB, %.0f us a row\n", one.peak_mib, one.us_per_row);
        std::printf("  a token per row:        peak RSS %.0f MiB, %.0f us a row\n", each.peak_mib, each.us_per_row);
        std::printf("  peak ratio, a token per row / one token: %.2f (at most 2.00)\n", ratio);
        passed = ratio <= 2.0;
      } else {
        std::fprintf(stderr, "a run did not finish\n");
      }
    }
  }
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return passed ? 0 : 1;
}
