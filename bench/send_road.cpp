// One small GET through the whole send road (preparation, the send, the history entry)
// against nginx (one worker) on loopback, next to a python3 http.client loop that opens
// a new connection per request, as the engine does. Sides, in interleaved rounds:
//   - python3 http.client loop (one process kept for every round; it times its own loop)
//   - in process: pipeline::run_request_boxed, one send after the other
//   - in process, with 5,000 history entries kept before the first round
//   - in process, started on a send lane, as a runner's steps are (a data run lives on one)
//   - over the bridge: execute_http_request on `corvanite --serve`, one call at a time
// Each round's figure is microseconds per send; the ratios are the medians of the
// per-round ratios to the python3 loop's round. The in-process sides also print CPU per
// send (this process's user + system time).
//
//   bench_send_road [rounds=10] [sends per round=500] [corvanite binary]
//   bench_send_road engine [sends=2000] [kept=0]   (only in-process sends, after `kept`
//                                                  sends not counted: for perf, callgrind)
//   bench_send_road bridge [rounds=10] [sends=500] [corvanite binary] [other binary]
//       (only the python3 loop and the bridge: with an other binary, an earlier build, its
//       serve process takes its turn in every round too, and the two are compared by the
//       medians of their per-round ratios, of the time and of the serve process's CPU)
//
// The bridge's calls go as the page sends them: the frame's members in the order
// `{t, id, cmd, args}`, the arguments in the binding's order, the tab in its record's.
//
// $CORVANITE_BENCH_PEER_CPU pins nginx and the python3 loop to that CPU;
// $CORVANITE_BENCH_SERVE_CPU runs the serve process on a CPU of its own.
// $CORVANITE_BENCH_FROM_LANE (any value) starts the engine-only sends on a send lane.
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
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "bench/headless_bridge.h"
#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "bench/users_nginx.h"
#include "core/engine.h"
#include "core/pipeline/execute.h"
#include "core/platform/memory_credential_store.h"
#include "core/models/request_tab.h"
#include "core/runtime/runtime.h"

namespace {

using namespace corvanite;
using Clock = std::chrono::steady_clock;

// Reads a count per line and answers the seconds that many requests took.
constexpr const char* kPythonLoop = R"py(
import http.client, sys, time
port = int(sys.argv[1])
for line in sys.stdin:
    n = int(line)
    start = time.perf_counter()
    for i in range(n):
        conn = http.client.HTTPConnection("127.0.0.1", port)
        conn.request("GET", "/users/1")
        conn.getresponse().read()
        conn.close()
    print(time.perf_counter() - start, flush=True)
)py";

//! The python3 loop, one process for every round.
struct PythonLoop {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;
  PythonLoop(const std::filesystem::path& script, std::uint16_t port) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const std::string port_text = std::to_string(port);
      ::execlp("python3", "python3", script.c_str(), port_text.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    bench::pin_peer(pid);
    to = ::fdopen(in[1], "w");
    from = ::fdopen(out[0], "r");
  }
  ~PythonLoop() {
    if (to != nullptr) std::fclose(to);
    if (from != nullptr) std::fclose(from);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  //! Microseconds per request of `n` requests; negative on failure.
  double round(int n) {
    if (to == nullptr || from == nullptr) return -1;
    std::fprintf(to, "%d\n", n);
    std::fflush(to);
    char line[64] = {};
    if (std::fgets(line, sizeof line, from) == nullptr) return -1;
    return std::atof(line) * 1e6 / n;
  }
};

double cpu_seconds_of_process() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct InProcess {
  CoreEngine engine;
  std::string url;
  std::vector<double> cpu_us;  //!< CPU per send of each round
  bool from_lane = false;      //!< each send started on a send lane instead of the shared context
  //! `n` sends one after the other; microseconds per send, negative on failure.
  double round(int n) {
    const double cpu_before = cpu_seconds_of_process();
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      RequestTabState tab = new_request_tab("send-road-tab", "Get user");
      tab.url = url;
      auto road = pipeline::run_request_boxed(engine, ExecScope{}, tab);
      auto sent = (from_lane ? boost::asio::co_spawn(engine.runtime->send_lane(), std::move(road), boost::asio::use_future)
                             : boost::asio::co_spawn(engine.runtime->io(), std::move(road), boost::asio::use_future))
                      .get();
      if (!sent || sent->status_code != 200) {
        std::fprintf(stderr, "send failed: %s\n", sent ? "status" : sent.error().message.c_str());
        return -1;
      }
    }
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
    cpu_us.push_back((cpu_seconds_of_process() - cpu_before) * 1e6 / n);
    return wall;
  }
};

Result<CoreEngine> started_engine(const std::filesystem::path& data_dir) {
  // The test server keeps its default port: it starts only for a URL naming it, which no
  // URL here does, and with a free port (0) every URL would hold its digit and be parsed.
  auto engine = new_core_engine({.data_dir = data_dir,
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {}});
  if (engine) engine->runtime->start();
  return engine;
}

double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  return bench::spread_of(ratios).median;
}

//! The request tab as the page holds it: its members in the record's own order, as the
//! engine wrote it when the tab was made.
std::string page_tab_text(const std::string& url) {
  RequestTabState tab = new_request_tab("send-road-tab", "Get user");
  tab.url = url;
  return reader::to_json_text(tab);
}

//! `execute_http_request`'s arguments in the order the page's binding gives them.
std::string page_call_args(const std::string& tab_text, bench::BridgeConnection& bridge) {
  const std::string on_event = bridge.channel();
  const std::string on_stream = bridge.channel();
  return fmt::format(R"({{"tab":{},"onEvent":"{}","onStream":"{}"}})", tab_text, on_event, on_stream);
}

}  // namespace

//! One serve process and the page's connection to it, for the bridge-only comparison.
struct BridgeSide {
  bench::ServeProcess server;
  std::unique_ptr<bench::BridgeConnection> bridge;
  std::string tab_text;         //!< the tab as its writer gives it (the page's member order)
  std::vector<double> cpu_us;  //!< the serve process's CPU per call of each round

  bool start(const std::string& binary, const std::string& url) {
    if (!bench::start_serve_process(binary, server)) return false;
    bridge = std::make_unique<bench::BridgeConnection>(server);
    tab_text = page_tab_text(url);
    return true;
  }
  //! `n` calls one after the other; microseconds per call, negative on failure.
  double round(int n) {
    const double cpu_before = server.cpu_seconds();
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (!bridge->call_text("execute_http_request", page_call_args(tab_text, *bridge)).ok) return -1;
    }
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
    cpu_us.push_back((server.cpu_seconds() - cpu_before) * 1e6 / n);
    return wall;
  }
};

//! The python3 loop and one or two serve processes over the bridge, in interleaved rounds.
int compare_bridges(int rounds, int sends, const std::string& binary, const std::string& other) {
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-send-road-{}", ::getpid());
  std::filesystem::create_directories(work);
  int status = 1;
  {
    bench::UsersNginx nginx(work);
    if (!nginx.started()) return 1;
    const std::string url = fmt::format("http://127.0.0.1:{}/users/1", nginx.port);
    std::ofstream(work / "loop.py") << kPythonLoop;
    PythonLoop python(work / "loop.py", nginx.port);
    std::vector<std::unique_ptr<BridgeSide>> bridges;
    std::vector<std::string> names{binary};
    if (!other.empty()) names.push_back(other);
    std::vector<bench::Side> sides{{"python3 http.client loop", [&] { return python.round(sends); }}};
    for (const auto& name : names) {
      bridges.push_back(std::make_unique<BridgeSide>());
      if (!bridges.back()->start(name, url)) {
        std::fprintf(stderr, "cannot start %s --serve\n", name.c_str());
        return 1;
      }
      sides.push_back({"over the bridge: " + name, [side = bridges.back().get(), sends] { return side->round(sends); }});
    }
    for (auto& side : sides) (void)side.round();
    for (auto& side : bridges) side->cpu_us.clear();
    std::vector<std::vector<double>> figures(sides.size());
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
      // The python3 loop first; the serve processes take turns at going first after it.
      std::vector<std::size_t> order(sides.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (round % 2 == 1) std::reverse(order.begin() + 1, order.end());
      for (const std::size_t i : order) {
        const double figure = sides[i].round();
        if (figure < 0) ok = false;
        figures[i].push_back(figure);
      }
    }
    std::printf("== one small GET to nginx over the bridge, %d calls a round (%d interleaved rounds; us per call: "
                "min / median / max)\n",
                sends, rounds);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const auto s = bench::spread_of(figures[i]);
      std::printf("  %-60s %9.1f %9.1f %9.1f\n", sides[i].name.c_str(), s.min, s.median, s.max);
    }
    for (std::size_t i = 0; i < bridges.size(); ++i) {
      std::printf("  %s: / python3 %.2f (at most 2.00), serve CPU a call %.1f us\n", names[i].c_str(),
                  median_ratio(figures[i + 1], figures[0]), bench::spread_of(bridges[i]->cpu_us).median);
    }
    if (bridges.size() == 2) {
      std::printf("  first / other (median of per-round ratios): time %.3f, serve CPU a call %.3f\n",
                  median_ratio(figures[1], figures[2]), median_ratio(bridges[0]->cpu_us, bridges[1]->cpu_us));
    }
    status = ok ? 0 : 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return status;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "bridge") {
    return compare_bridges(argc > 2 ? std::max(1, std::atoi(argv[2])) : 10, argc > 3 ? std::max(10, std::atoi(argv[3])) : 500,
                           bench::corvanite_binary(argc > 4 ? argv[4] : ""), argc > 5 ? argv[5] : "");
  }
  const bool engine_only = argc > 1 && std::string_view(argv[1]) == "engine";
  const int rounds = engine_only ? 1 : (argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
  const int sends = argc > 2 ? std::max(10, std::atoi(argv[2])) : (engine_only ? 2000 : 500);
  const auto work = std::filesystem::temp_directory_path() / fmt::format("corvanite-bench-send-road-{}", ::getpid());
  std::filesystem::create_directories(work);
  bench::UsersNginx nginx(work);
  if (!nginx.started()) return 1;
  const std::string url = fmt::format("http://127.0.0.1:{}/users/1", nginx.port);
  auto empty = started_engine(work / "data-empty");
  if (!empty) {
    std::fprintf(stderr, "engine: %s\n", empty.error().message.c_str());
    return 1;
  }
  InProcess in_process{*empty, url, {}};
  in_process.from_lane = std::getenv("CORVANITE_BENCH_FROM_LANE") != nullptr;
  if (engine_only) {
    const int kept = argc > 3 ? std::max(0, std::atoi(argv[3])) : 0;
    if (kept > 0 && in_process.round(kept) < 0) return 1;
    const double us = in_process.round(sends);
    std::printf("%d in-process sends: %.1f us each, %.1f us CPU\n", sends, us, in_process.cpu_us.back());
    empty->runtime->shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return us > 0 ? 0 : 1;
  }

  auto full = started_engine(work / "data-full");
  if (!full) return 1;
  InProcess with_history{*full, url, {}};
  InProcess from_lane{*empty, url, {}, true};
  std::printf("keeping 5,000 history entries first...\n");
  if (with_history.round(5000) < 0) return 1;
  with_history.cpu_us.clear();

  std::ofstream(work / "loop.py") << kPythonLoop;
  PythonLoop python(work / "loop.py", nginx.port);

  const std::string binary = bench::corvanite_binary(argc > 3 ? argv[3] : "");
  bench::ServeProcess server;
  const bool bridged = std::filesystem::exists(binary) && bench::start_serve_process(binary, server);
  std::unique_ptr<bench::BridgeConnection> bridge;
  std::string tab_text;
  if (bridged) {
    bridge = std::make_unique<bench::BridgeConnection>(server);
    tab_text = page_tab_text(url);
  } else {
    std::printf("(no corvanite binary at %s: the bridge side is left out)\n", binary.c_str());
  }
  auto bridge_round = [&]() -> double {
    const auto start = Clock::now();
    for (int i = 0; i < sends; ++i) {
      if (!bridge->call_text("execute_http_request", page_call_args(tab_text, *bridge)).ok) return -1;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / sends;
  };

  std::vector<bench::Side> sides{{"python3 http.client loop", [&] { return python.round(sends); }},
                                 {"in process (run_request_boxed)", [&] { return in_process.round(sends); }},
                                 {"in process, 5,000 entries kept", [&] { return with_history.round(sends); }}};
  if (bridged) sides.push_back({"over the bridge (execute_http_request)", bridge_round});
  const std::size_t lane_side = sides.size();
  sides.push_back({"in process, started on a send lane", [&] { return from_lane.round(sends); }});
  // One warm-up round of every side, not counted.
  for (auto& side : sides) (void)side.round();
  in_process.cpu_us.clear();
  with_history.cpu_us.clear();
  from_lane.cpu_us.clear();

  std::vector<std::vector<double>> figures(sides.size());
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < sides.size(); ++i) {
      const double figure = sides[i].round();
      if (figure < 0) ok = false;
      figures[i].push_back(figure);
    }
  }
  std::printf("== one small GET to nginx, %d sends a round (%d interleaved rounds; us per send: min / median / max)\n",
              sends, rounds);
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const auto s = bench::spread_of(figures[i]);
    std::printf("  %-42s %9.1f %9.1f %9.1f\n", sides[i].name.c_str(), s.min, s.median, s.max);
  }
  std::printf("  CPU per send in process: %.1f us (5,000 entries kept: %.1f us; from a send lane: %.1f us)\n",
              bench::spread_of(in_process.cpu_us).median, bench::spread_of(with_history.cpu_us).median,
              bench::spread_of(from_lane.cpu_us).median);
  const double in_ratio = median_ratio(figures[1], figures[0]);
  const double full_ratio = median_ratio(figures[2], figures[1]);
  std::printf("  in process / python3 (median of per-round ratios): %.2f (at most 1.50)\n", in_ratio);
  std::printf("  5,000 entries kept / empty history: %.2f (at most 1.20)\n", full_ratio);
  std::printf("  in process from a send lane / python3: %.2f\n", median_ratio(figures[lane_side], figures[0]));
  bool passed = ok && in_ratio <= 1.5 && full_ratio <= 1.2;
  if (bridged) {
    const double bridge_ratio = median_ratio(figures[3], figures[0]);
    std::printf("  over the bridge / python3: %.2f (at most 2.00)\n", bridge_ratio);
    passed = passed && bridge_ratio <= 2.0;
  }
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  bridge.reset();
  empty->runtime->shutdown();
  full->runtime->shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return passed ? 0 : 1;
}
