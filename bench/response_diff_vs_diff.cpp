// Opening a diff of two large JSON answers against `diff <(jq -S . a) <(jq -S . b)`.
// Two bodies of about N MB (default 20) hold the same records except 1 % of them. Each
// side runs in a process of its own under /usr/bin/time, so each peak resident set is its
// own.
//
//   bench_response_diff_vs_diff [size_mb=20]
//
// Rows: opening the diff (both bodies prepared, walked and line-diffed) and recomputing it
// with an ignore path (the prepared bodies reused), against jq + diff. Ratio = the other
// tool's time / the engine's. Internal mode: `engine <a> <b>` prints
// "<open seconds> <recompute seconds> <changes_total> <changed lines>".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "core/processing/diff/diff_store.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string read_body(const std::string& path) {
  std::string body(fs::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(body.data(), static_cast<std::streamsize>(body.size()));
  return body;
}

DiffSide side_of(std::string body, std::string label) {
  DiffSide side;
  side.summary.label = std::move(label);
  side.summary.content_type = "application/json";
  side.summary.body_size_bytes = body.size();
  side.body = std::make_shared<const std::string>(std::move(body));
  return side;
}

int run_engine(const std::string& a, const std::string& b) {
  DiffStore store;
  const auto start = Clock::now();
  auto session = register_response_diff(store, side_of(read_body(a), "A"), side_of(read_body(b), "B"));
  const ResponseDiffReport opened = compute_diff_revision(*session, {});
  const double open_s = seconds_since(start);
  DiffOptions options;
  options.ignore_paths = {"$.records[*].score"};
  const auto again = Clock::now();
  const ResponseDiffReport recomputed = compute_diff_revision(*session, options);
  const double recompute_s = seconds_since(again);
  std::printf("%.3f %.3f %u %u %u\n", open_s, recompute_s, opened.body.changes_total,
              opened.body.lines.modified + opened.body.lines.added + opened.body.lines.removed,
              recomputed.body.changes_total);
  return 0;
}

//! Records of a few members each; `changed` of them (1 %) differ on the right.
void write_bodies(const fs::path& a, const fs::path& b, std::size_t size_bytes) {
  std::ofstream left(a, std::ios::binary), right(b, std::ios::binary);
  left << "{\"generated_at\":\"2026-12-17T10:00:00Z\",\"records\":[";
  right << "{\"generated_at\":\"2026-12-17T10:00:01Z\",\"records\":[";
  std::mt19937 rng(42);
  std::size_t written = 0;
  for (std::size_t i = 0; written < size_bytes; ++i) {
    const bool changed = rng() % 100 == 0;
    const std::string head = fmt::format(
        "{}{{\"id\":{},\"name\":\"record {}\",\"email\":\"user{}@example.test\",\"tags\":[\"a\",\"b{}\"],"
        "\"active\":{},",
        i ? "," : "", i, i, i, i % 7, i % 3 == 0 ? "true" : "false");
    const std::string l = head + fmt::format("\"score\":{}}}", i % 1000);
    const std::string r = head + fmt::format("\"score\":{}}}", changed ? i % 1000 + 1 : i % 1000);
    left << l;
    right << r;
    written += l.size();
  }
  left << "]}";
  right << "]}";
}

struct Measured {
  double seconds = 0;
  double peak_mb = 0;
  std::string stdout_text;
};

Measured measure(const std::string& command) {
  const fs::path timing = fs::temp_directory_path() / fmt::format("corvanite-bench-time-{}", ::getpid());
  const std::string full = fmt::format("/usr/bin/time -f '%e %M' -o '{}' {}", timing.string(), command);
  Measured m;
  if (FILE* pipe = ::popen(full.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) m.stdout_text.append(buf, n);
    ::pclose(pipe);
  }
  std::ifstream in(timing);
  double kb = 0;
  in >> m.seconds >> kb;
  m.peak_mb = kb / 1024.0;
  fs::remove(timing);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "engine") return run_engine(argv[2], argv[3]);
  const int size_mb = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path folder = fs::temp_directory_path() / fmt::format("corvanite-bench-diff-{}", ::getpid());
  fs::create_directories(folder);
  const fs::path a = folder / "a.json", b = folder / "b.json";
  write_bodies(a, b, static_cast<std::size_t>(size_mb) * 1024 * 1024);

  const Measured engine = measure(fmt::format("'{}' engine '{}' '{}'", self, a.string(), b.string()));
  double open_s = 0, recompute_s = 0;
  unsigned changes = 0, lines = 0, after = 0;
  std::sscanf(engine.stdout_text.c_str(), "%lf %lf %u %u %u", &open_s, &recompute_s, &changes, &lines, &after);
  const Measured peer = measure(fmt::format("bash -c \"diff <(jq -S . '{}') <(jq -S . '{}') | grep -c '^<'\"",
                                            a.string(), b.string()));

  std::printf("bodies: 2 x %.1f MB, %u changed fields (%u after ignoring score), %u changed lines\n",
              static_cast<double>(fs::file_size(a)) / 1048576.0, changes, after, lines);
  std::printf("%-32s %10s %10s %8s\n", "", "seconds", "peak MB", "ratio");
  std::printf("%-32s %10.2f %10.0f %8s\n", "engine: open (prepare + diff)", open_s, engine.peak_mb, "");
  std::printf("%-32s %10.2f %10s %8s\n", "engine: recompute, ignore path", recompute_s, "", "");
  std::printf("%-32s %10.2f %10.0f %8.2f\n", "diff <(jq -S) <(jq -S)", peer.seconds, peer.peak_mb,
              open_s > 0 ? peer.seconds / open_s : 0.0);
  std::printf("(jq + diff report %s removed lines)\n", peer.stdout_text.empty() ? "?" : peer.stdout_text.substr(0, peer.stdout_text.find('\n')).c_str());
  fs::remove_all(folder);
  return 0;
}
