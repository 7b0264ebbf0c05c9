// Start-up of the headless engine (`corvanite --serve`): the time from spawning it to its
// "Corvanite is serving its interface at" line, on a fresh data directory (first run: the
// database is made and seeded) and again on the same directory (a later start), next to
// `curl --version` (a process of a similar library set printing its first line) in the
// same interleaved rounds. After each later start it reads the idle resident set and the
// number of shared libraries mapped, once the engine has settled (300 ms after the line).
//
//   bench_serve_startup [rounds=15] [corvanite binary] [baseline binary]
// The binary defaults to the `corvanite` beside this program (or $CORVANITE_BIN). A
// baseline binary (another build, say before a change) adds its later starts, on a data
// directory of its own, to the same interleaved rounds.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Started {
  pid_t pid = -1;
  double first_line_ms = -1;
};

//! Spawns `argv` with its standard output on a pipe and waits (at most 20 s) for a line
//! holding `marker`; the process is left running.
Started spawn_until(const std::vector<std::string>& argv, const std::string& marker) {
  Started out;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const auto started = Clock::now();
  const int spawned = posix_spawnp(&out.pid, copy[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    out.pid = -1;
    ::close(pipe_fds[0]);
    return out;
  }
  std::string text;
  char buffer[512];
  const auto deadline = started + std::chrono::seconds(20);
  while (Clock::now() < deadline && text.find(marker) == std::string::npos) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.find(marker) != std::string::npos) {
    out.first_line_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  } else {
    std::fprintf(stderr, "%s printed no \"%s\":\n%s\n", copy[0].c_str(), marker.c_str(), text.c_str());
  }
  ::close(pipe_fds[0]);
  return out;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::size_t shared_libraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    libraries.insert(line.substr(slash));
  }
  return libraries.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::string binary = argc > 2 ? argv[2] : "";
  if (binary.empty() && std::getenv("CORVANITE_BIN")) binary = std::getenv("CORVANITE_BIN");
  if (binary.empty()) binary = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvanite").string();
  const std::string baseline = argc > 3 ? argv[3] : "";
  const std::string marker = "Corvanite is serving its interface at";

  std::vector<double> idle_mb;
  std::vector<double> libraries;
  std::vector<double> baseline_idle_mb;
  std::vector<double> baseline_libraries;
  std::filesystem::path data_dir;
  std::filesystem::path baseline_data_dir;
  auto new_data_dir = [](std::filesystem::path& dir) {
    char templ[] = "/tmp/corvanite-bench-start-XXXXXX";
    if (!::mkdtemp(templ)) return false;
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    dir = templ;
    return true;
  };
  auto fresh = [&]() -> double {
    if (!new_data_dir(data_dir)) return -1;
    const Started s = spawn_until({binary, "--serve", "--port", "0", "--data-dir", data_dir.string()}, marker);
    stop(s.pid);
    return s.first_line_ms;
  };
  auto later_of = [&](const std::string& program, const std::filesystem::path& dir, std::vector<double>& rss,
                      std::vector<double>& libs) -> double {
    const Started s = spawn_until({program, "--serve", "--port", "0", "--data-dir", dir.string()}, marker);
    if (s.first_line_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      rss.push_back(static_cast<double>(resident_kb(s.pid)) / 1024.0);
      libs.push_back(static_cast<double>(shared_libraries(s.pid)));
    }
    stop(s.pid);
    return s.first_line_ms;
  };
  auto later = [&]() -> double { return later_of(binary, data_dir, idle_mb, libraries); };
  auto curl = [&]() -> double {
    const Started s = spawn_until({"curl", "--version"}, "curl ");
    stop(s.pid);
    return s.first_line_ms;
  };

  if (fresh() < 0) return 1;  // the later starts' data directory, made once untimed
  std::vector<corvanite::bench::Side> sides = {{"later start (same data directory)", later},
                                               {"curl --version", curl},
                                               {"first start (new data directory)", fresh}};
  if (!baseline.empty()) {
    // The baseline's data directory, made by its own first start, untimed.
    if (!new_data_dir(baseline_data_dir)) return 1;
    const Started made = spawn_until({baseline, "--serve", "--port", "0", "--data-dir", baseline_data_dir.string()},
                                     marker);
    stop(made.pid);
    if (made.first_line_ms < 0) return 1;
    sides.push_back({"later start, baseline binary", [&] {
                       return later_of(baseline, baseline_data_dir, baseline_idle_mb, baseline_libraries);
                     }});
  }
  const auto result =
      corvanite::bench::compare_interleaved("corvanite --serve to its first line", "ms", rounds, sides);
  auto report = [](const char* which, const std::vector<double>& rss_mb, const std::vector<double>& libraries_mapped) {
    const auto rss = corvanite::bench::spread_of(rss_mb);
    const auto libs = corvanite::bench::spread_of(libraries_mapped);
    std::printf("  idle resident set after a later start%s (MB): %.1f / %.1f / %.1f\n", which, rss.min, rss.median,
                rss.max);
    std::printf("  shared libraries mapped%s: %.0f\n", which, libs.median);
  };
  report("", idle_mb, libraries);
  if (!baseline.empty()) report(", baseline binary", baseline_idle_mb, baseline_libraries);
  std::error_code ignored;
  if (!data_dir.empty()) std::filesystem::remove_all(data_dir, ignored);
  if (!baseline_data_dir.empty()) std::filesystem::remove_all(baseline_data_dir, ignored);
  return result.ok ? 0 : 1;
}
