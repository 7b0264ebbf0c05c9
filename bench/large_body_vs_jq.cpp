// Views of a large JSON answer against jq (and ripgrep for search), on the built-in test
// server's /__debug/huge-json?size_mb=N saved to a file. Each row runs both sides in
// processes of their own under /usr/bin/time, so each peak resident set is its own.
//
//   bench_large_body_vs_jq [size_mb=100]
//
// Rows: the view build against `jq .`; two JSONPath filters against their jq equivalents;
// a literal and a regex search against jq and `rg -c`. The engine's filter and search
// rows time the operation alone (the view is built first, in the same process) and also
// give build + operation. Ratio = other tool's time / the engine's. Internal modes:
// `build|path|search <file> …`.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "core/processing/large_body/jsonpath_filter.h"
#include "core/processing/large_body/view_build.h"
#include "core/processing/large_body/view_search.h"
#include "core/processing/large_body/view_store.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string read_body(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

//! Internal modes: prints "<operation seconds> <build + operation seconds> <count>".
int run_internal(int argc, char** argv) {
  const std::string mode = argv[1];
  const std::string body = read_body(argv[2]);
  const fs::path folder = fs::temp_directory_path() / fmt::format("corvanite-bench-views-{}", ::getpid());
  ResponseViewStore store = open_view_store(folder);
  const auto start = Clock::now();
  auto built = format_view_text(folder, "bench", body, "application/json");
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().message.c_str());
    return 1;
  }
  auto view = register_response_view(store, std::move(*built));
  const double build_s = seconds_since(start);
  std::uint64_t count = view->info.line_count;
  double op_s = build_s;
  if (mode == "path" && argc > 3) {
    const auto t = Clock::now();
    auto r = filter_view_jsonpath(store, view, argv[3]);
    op_s = seconds_since(t);
    if (!r) return std::fprintf(stderr, "%s\n", r.error().message.c_str()), 1;
    count = r->match_count;
  } else if (mode == "search" && argc > 4) {
    const auto t = Clock::now();
    auto r = search_view_file(*view, argv[3], std::string(argv[4]) == "1", true);
    op_s = seconds_since(t);
    if (!r) return std::fprintf(stderr, "%s\n", r.error().message.c_str()), 1;
    count = r->total;
  }
  const double total_s = seconds_since(start);
  view.reset();
  store.list->views.clear();
  std::error_code ec;
  fs::remove_all(folder, ec);
  std::printf("%.3f %.3f %llu\n", op_s, total_s, static_cast<unsigned long long>(count));
  return 0;
}

struct Measured {
  double seconds = 0;   //!< wall time of the process
  double peak_mb = 0;   //!< peak resident set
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
  if (argc > 2 && (std::string(argv[1]) == "build" || std::string(argv[1]) == "path" || std::string(argv[1]) == "search"))
    return run_internal(argc, argv);
  const int size_mb = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string self = fs::canonical("/proc/self/exe").string();

  // The answer, saved once.
  auto runtime = std::make_shared<Runtime>();
  auto slot = new_debug_server_slot(runtime, 0);
  auto address = ensure_debug_server(*slot);
  if (!address) return std::fprintf(stderr, "test server: %s\n", address.error().message.c_str()), 1;
  const fs::path file = fs::temp_directory_path() / fmt::format("corvanite-huge-{}.json", ::getpid());
  const std::string url = fmt::format("http://{}/__debug/huge-json?size_mb={}", address->text(), size_mb);
  if (std::system(fmt::format("curl -s -o '{}' '{}'", file.string(), url).c_str()) != 0) return 1;
  stop_debug_server(*slot);
  std::printf("body: %s, %.1f MB\n\n", url.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);

  struct Row {
    std::string name;
    std::string engine_args;
    std::vector<std::pair<std::string, std::string>> others;  // name, command
  };
  const std::string f = "'" + file.string() + "'";
  const std::vector<Row> rows = {
      {"build", "build " + f, {{"jq .", "jq . " + f}}},
      {"$.records[*].email", "path " + f + " '$.records[*].email'", {{"jq", "jq '.records[].email' " + f}}},
      {"$.records[?@.record_id > 100000].email", "path " + f + " '$.records[?@.record_id > 100000].email'",
       {{"jq", "jq '.records[] | select(.record_id > 100000) | .email' " + f}}},
      {"literal search example.com", "search " + f + " example.com 0",
       {{"jq", "jq '[.. | strings | select(contains(\"example.com\"))] | length' " + f},
        {"rg -c", "rg -c -F example.com " + f}}},
      {"regex search user[0-9]+7@", "search " + f + " 'user[0-9]+7@' 1",
       {{"jq", "jq '[.. | strings | select(test(\"user[0-9]+7@\"))] | length' " + f},
        {"rg -c", "rg -c 'user[0-9]+7@' " + f}}},
  };
  std::printf("%-40s %10s %10s %9s | %-6s %9s %9s %7s\n", "row", "engine s", "+build s", "peak MB", "other", "s", "peak MB",
              "ratio");
  for (const auto& row : rows) {
    const Measured engine = measure("'" + self + "' " + row.engine_args + " 2>&1");
    double op = 0, total = 0;
    unsigned long long count = 0;
    std::sscanf(engine.stdout_text.c_str(), "%lf %lf %llu", &op, &total, &count);
    for (const auto& [name, command] : row.others) {
      const Measured other = measure(command + " > /dev/null");
      std::printf("%-40s %10.3f %10.3f %9.1f | %-6s %9.3f %9.1f %7.1f\n", row.name.c_str(), op, total, engine.peak_mb,
                  name.c_str(), other.seconds, other.peak_mb, other.seconds / (op > 0 ? op : 1e-9));
    }
    std::printf("%-40s (count %llu)\n", "", count);
  }
  fs::remove(file);
  return 0;
}
