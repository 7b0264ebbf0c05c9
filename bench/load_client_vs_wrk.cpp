// The load-test client at full speed against one nginx on loopback, pinned apart from the
// clients: 64 coroutines with kept-alive HTTP/1.1 connections through load_client_send
// against `wrk -t1 -c64`, and 64 streams on one h2c connection against `h2load -c1 -m64`.
// Each side runs for the same time per round, in interleaved rounds, all on one thread;
// reported as requests/s and CPU µs per request, with the ratios of the medians. Needs
// nginx, wrk and h2load.
//
//   bench_load_client_vs_wrk [rounds=5] [seconds per round=3]
//
// nginx runs on CPU BENCH_SERVER_CPU (2 unless set), the clients on BENCH_CLIENT_CPU (4
// unless set).

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "core/loadtest/client/load_client.h"
#include "core/platform/open_file_limit.h"

namespace asio = boost::asio;
using namespace corvanite;
using Clock = std::chrono::steady_clock;

namespace {

// The peer commands and titles in main spell out the same 64 (`-c64`, `-m64`), so a change here
// has to be made there too, or the two sides carry different loads.
constexpr int kUsers = 64;
// Set from the command line in main before the first round; it gives run_load_client its deadline
// and run_peer its divisor.
int seconds_per_round = 3;

//! The CPU named by `variable`, else `fallback`.
int cpu_from_environment(const char* variable, int fallback) {
  const char* text = std::getenv(variable);
  // An empty variable counts as unset. Text that is not a number gives CPU 0, not the fallback,
  // because atoi returns 0 for it.
  return text && *text ? std::atoi(text) : fallback;
}
// nginx and the clients apart, each on one core.
const int kServerCpu = cpu_from_environment("BENCH_SERVER_CPU", 2);
const int kClientCpu = cpu_from_environment("BENCH_CLIENT_CPU", 4);

// Figures left at zero mean a failed round; compare drops a round whose rate is not above 0.
struct RoundFigures {
  double requests_per_second = 0;
  double cpu_us_per_request = 0;
};

// User plus system time. For example, 1 s 250000 µs of user and 0 s 500000 µs of system time give
// 1.75.
double cpu_seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Pid 0 means the calling thread. Processes started afterwards inherit the mask.
void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

//! Our client: `kUsers` users in a row for the round's time on one thread.
RoundFigures run_load_client(std::uint16_t port, std::size_t h2_slots) {
  PreparedLoadRequest prepared;
  prepared.name = "ok";
  prepared.method = "GET";
  prepared.url = "http://127.0.0.1:" + std::to_string(port) + "/ok";
  auto request = build_load_request(std::move(prepared), 0, port);
  if (!request) return {};
  LoadEndpoint endpoint;
  endpoint.key = "bench";
  endpoint.host = "127.0.0.1";
  endpoint.port = port;
  endpoint.addresses.emplace_back(asio::ip::make_address("127.0.0.1"), port);
  // No slots means HTTP/1.1; one slot puts the 64 users on a single shared HTTP/2 connection.
  endpoint.http2 = h2_slots > 0;
  for (std::size_t i = 0; i < h2_slots; ++i) endpoint.http2_pool.push_back(std::make_unique<LoadHttp2Slot>());
  LoadSampleState samples;
  samples.success_ranges = {{200, 299}};
  samples.success_sample_taken = true;
  samples.failure_samples_left = 0;
  auto shard = new_load_stats_shard(1);
  // Plain integers are enough, as the coroutines that change them run only on the thread inside
  // io.run().
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;

  // The coroutines hold references to the locals above. Declared after them, the context is
  // destroyed first, so anything still queued in it goes while they exist.
  asio::io_context io(1);
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds_per_round);
  int users_left = kUsers;
  for (int vu = 0; vu < kUsers; ++vu) {
    // This only queues the user; its first request is sent once io.run() starts. `vu` is captured
    // by value because the loop variable moves on before then.
    asio::co_spawn(
        io,
        [&, vu]() -> asio::awaitable<void> {
          // Declared outside the loop so that the user's connection slot outlasts a single
          // request.
          LoadConnectionSlots slots(1);
          // The deadline is checked between requests, so one in flight at the end is still
          // finished and counted.
          while (Clock::now() < end) {
            auto result = co_await load_client_send(*request, endpoint, slots, shard, samples,
                                                    static_cast<std::uint32_t>(vu));
            if (result && result->status == 200) ++completed;
            else ++failed;
          }
          // The last user drops the shared HTTP/2 connections, so that the round ends.
          if (--users_left == 0) endpoint.http2_pool.clear();
        },
        asio::detached);
  }
  io.run();
  // The real elapsed time, including requests that finish after the deadline, since those are in
  // `completed` as well.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  // A single failure voids the whole round, so a rate is never reported for a run that was partly
  // errors.
  if (failed > 0 || completed == 0) {
    std::fprintf(stderr, "load client: %llu failures\n", static_cast<unsigned long long>(failed));
    return {};
  }
  // For example, 300000 requests in 3 s with 2.4 s of CPU give 100000 requests/s and 8 µs per
  // request.
  return {static_cast<double>(completed) / seconds,
          (cpu_seconds(after) - cpu_seconds(before)) * 1e6 / static_cast<double>(completed)};
}

//! A peer tool on the client's CPU; its own request count from its output, its CPU time
//! from the kernel's account of the child.
RoundFigures run_peer(const std::string& command, const std::string& count_prefix, bool count_after_prefix) {
  const std::string line = "taskset -c " + std::to_string(kClientCpu) + " " + command + " 2>&1";
  // RUSAGE_CHILDREN covers only children already waited for. The second reading therefore has to
  // follow pclose, which reaps the tool, and nginx stays out of the difference because it is
  // reaped only at the end of main.
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return {};
  char text[512];
  double requests = 0;
  while (std::fgets(text, sizeof text, pipe)) {
    std::string s(text);
    const auto at = s.find(count_prefix);
    if (at == std::string::npos) continue;
    // wrk puts the number first ("300000 requests in 3.00s"), so the line is parsed from its
    // start; h2load puts it after the prefix ("requests: 300000 total"), so parsing starts behind
    // it. If several lines match, the last one wins.
    requests = count_after_prefix ? std::atof(s.c_str() + at + count_prefix.size()) : std::atof(s.c_str());
  }
  ::pclose(pipe);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  if (requests <= 0) return {};
  // The cap keeps the tool's start and exit out of the rate: 300000 requests in a 3 s round that
  // took 3.1 s count as 100000/s, not 96774. A tool that stops early is divided by its real time.
  return {requests / std::min<double>(seconds, seconds_per_round), (cpu_seconds(after) - cpu_seconds(before)) * 1e6 / requests};
}

struct SideFigures {
  std::vector<double> rates;
  std::vector<double> cpu;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper middle
// value: {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void compare(const std::string& title, int rounds, const std::string& ours_name,
             std::function<RoundFigures()> ours, const std::string& peer_name, std::function<RoundFigures()> peer) {
  SideFigures a, b;
  auto side = [](SideFigures& into, std::function<RoundFigures()> run) {
    // `into` is held by reference, so `a` and `b` must outlive the closures.
    return [&into, run]() -> double {
      const RoundFigures f = run();
      // A failed round adds to neither list, which keeps rates and CPU figures paired.
      if (f.requests_per_second <= 0) return -1;
      into.rates.push_back(f.requests_per_second);
      into.cpu.push_back(f.cpu_us_per_request);
      // The rate turned into time per request: 100000 requests/s become 10 µs. With 64 requests in
      // flight this is not the latency of one.
      return 1e6 / f.requests_per_second;
    };
  };
  bench::compare_interleaved(title, "wall us/request", rounds,
                             {{ours_name, side(a, std::move(ours))}, {peer_name, side(b, std::move(peer))}});
  // Read only after the interleaved rounds have filled both sides. A side without a good round has
  // median 0, and the ratios below guard against dividing by it.
  const double ra = median(a.rates), rb = median(b.rates), ca = median(a.cpu), cb = median(b.cpu);
  std::printf("  requests/s medians: %s %.0f, %s %.0f, ratio %.2f\n", ours_name.c_str(), ra, peer_name.c_str(), rb,
              rb > 0 ? ra / rb : 0.0);
  std::printf("  CPU us/request medians: %s %.2f, %s %.2f, ratio %.2f\n", ours_name.c_str(), ca, peer_name.c_str(), cb,
              cb > 0 ? ca / cb : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2) seconds_per_round = std::max(1, std::atoi(argv[2]));
  if (::access("/usr/sbin/nginx", X_OK) != 0 || ::access("/usr/bin/wrk", X_OK) != 0 ||
      ::access("/usr/bin/h2load", X_OK) != 0) {
    std::fprintf(stderr, "nginx, wrk and h2load are needed\n");
    return 1;
  }
  raise_open_file_limit();
  const auto root = std::filesystem::temp_directory_path() / ("corv-bench-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  const auto h1 = bench::free_port();
  const auto h2 = bench::free_port();
  const std::string dir = root.string();
  // With no daemon and no master process, nginx stays the one process that was spawned, so the
  // signal and waitpid at the end reach it. The high keepalive_requests stops it from closing
  // connections mid-round. The temporary stream closes at the end of this statement, so the file
  // is complete before nginx reads it.
  std::ofstream(root / "nginx.conf") << "master_process off;\ndaemon off;\nuser root;\nworker_rlimit_nofile 4096;\n"
                                     << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
                                     << "events { worker_connections 1024; }\n"
                                     << "http {\n  access_log off;\n  keepalive_requests 10000000;\n"
                                     << "  client_body_temp_path " << dir << "/body;\n"
                                     << "  server { listen 127.0.0.1:" << h1 << "; location = /ok { return 200 'ok'; } }\n"
                                     << "  server { listen 127.0.0.1:" << h2
                                     << " http2; location = /ok { return 200 'ok'; } }\n}\n";
  // taskset replaces itself with nginx, so the returned pid is nginx's own.
  const pid_t server = bench::spawn_quiet({"/usr/bin/taskset", "-c", std::to_string(kServerCpu), "/usr/sbin/nginx", "-c",
                                           dir + "/nginx.conf", "-e", dir + "/error.log"});
  if (server <= 0 || !bench::wait_for_port(h1) || !bench::wait_for_port(h2)) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  pin_to(kClientCpu);
  const std::string secs = std::to_string(seconds_per_round);
  const std::string h1_url = "http://127.0.0.1:" + std::to_string(h1) + "/ok";
  const std::string h2_url = "http://127.0.0.1:" + std::to_string(h2) + "/ok";

  compare("64 kept-alive HTTP/1.1 connections, one thread", rounds, "load_client_send",
          [&] { return run_load_client(h1, 0); }, "wrk -t1 -c64",
          [&] { return run_peer("wrk -t1 -c64 -d" + secs + "s " + h1_url, " requests in", false); });
  compare("64 streams on one h2c connection, one thread", rounds, "load_client_send",
          [&] { return run_load_client(h2, 1); }, "h2load -c1 -m64",
          [&] { return run_peer("h2load -c1 -m64 -D " + secs + " " + h2_url, "requests: ", true); });

  ::kill(server, SIGTERM);
  // Waiting for nginx to exit comes before its directory is removed, as its pid file and logs are
  // in there.
  int status = 0;
  ::waitpid(server, &status, 0);
  std::filesystem::remove_all(root);
  return 0;
}
