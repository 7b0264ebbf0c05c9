// gRPC calls as a tab makes them, against the gRPC++ test server on loopback (cleartext):
// - one server stream of 100,000 16-byte messages read through the call task and its
//   batches into a channel sink that writes every event's JSON, against a gRPC++ client
//   reading the same stream (nanoseconds per message, lower is better; messages/s and the
//   peak RSS of each process are printed after the rounds);
// - the invoke road, a new connection per call as invoke makes it, against gRPC++ with a
//   new channel per call (microseconds per call).
// Interleaved rounds; ratios of the medians.
//
//   bench_grpc_stream [rounds=5] [messages=100000] [calls=200]

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/grpc_test_peer.h"
#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/protocols/grpc/call/invoke.h"
#include "core/runtime/runtime.h"

namespace asio = boost::asio;
using namespace corvanite;

namespace {

//! The process's resident memory now, in KiB.
long own_rss_kib() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
  }
  return pages_resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long own_peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

//! The channel's end of a call: every event written as JSON, as the desktop sends it.
struct Sink {
  std::mutex mutex;
  std::condition_variable closed_cv;
  bool closed = false;
  bool ok = false;
  std::uint64_t received = 0;
  std::uint64_t json_bytes = 0;

  static GrpcEventSink of(const std::shared_ptr<Sink>& sink) {
    return [sink](GrpcEvent event) {
      const std::string text = grpc_event_json(event);
      std::lock_guard lock(sink->mutex);
      sink->json_bytes += text.size();
      if (const auto* batch = std::get_if<GrpcMessagesEvent>(&event)) {
        for (const auto& m : batch->messages) sink->received += m.direction == GrpcDirection::Received;
      } else if (const auto* end = std::get_if<GrpcClosedEvent>(&event)) {
        sink->ok = end->status.code == 0;
        sink->closed = true;
        sink->closed_cv.notify_all();
      }
    };
  }

  bool wait() {
    std::unique_lock lock(mutex);
    return closed_cv.wait_for(lock, std::chrono::minutes(5), [&] { return closed; }) && ok;
  }
};

RequestTabState peer_tab(std::uint16_t port, std::string method, std::string message) {
  RequestTabState tab;
  tab.id = "bench";
  tab.name = "bench";
  return bench::grpc_test_service_tab(std::move(tab), port, std::move(method), std::move(message));
}

//! One call to its end; false when it failed.
bool one_call(CoreEngine& engine, const RequestTabState& tab, const std::shared_ptr<Sink>& sink) {
  GrpcEventSink events = Sink::of(sink);
  auto work = grpc_invoke_core(engine, tab, std::move(events));
  Result<GrpcCallInfo> info = asio::co_spawn(engine.runtime->io(), std::move(work), asio::use_future).get();
  if (!info) {
    std::fprintf(stderr, "invoke failed: %s\n", info.error().message.c_str());
    return false;
  }
  return sink->wait();
}

//! A client program's figure and peak RSS (its last line: "<figure> <rss KiB>"), or -1.
double program_round(const std::string& command, long& rss_kib) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[256];
  double figure = -1;
  while (std::fgets(line, sizeof line, pipe)) {
    char* end = nullptr;
    figure = std::strtod(line, &end);
    rss_kib = std::max(rss_kib, std::strtol(end, nullptr, 10));
  }
  if (::pclose(pipe) != 0) return -1;
  return figure > 0 ? figure : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 100'000;
  const int calls = argc > 3 ? std::atoi(argv[3]) : 200;
  const std::uint16_t port = bench::free_port();
  const pid_t server = bench::spawn_quiet({CORVANITE_GRPC_TEST_SERVER, std::to_string(port)});
  if (server < 0 || !bench::wait_for_port(port)) {
    std::fprintf(stderr, "the gRPC++ test server did not start\n");
    return 1;
  }
  char dir_template[] = "/tmp/corvanite-bench-grpc-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  auto started = new_core_engine({.data_dir = dir, .credential_store = std::make_shared<MemoryCredentialStore>(),
                                  .runtime = {}, .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0});
  if (!started) {
    std::fprintf(stderr, "engine: %s\n", started.error().message.c_str());
    return 1;
  }
  std::optional<CoreEngine> holder(std::move(*started));  // its end runs in member order
  CoreEngine& engine = *holder;

  const RequestTabState stream_tab = peer_tab(port, "StreamingOutputCall", bench::small_stream_request(messages));
  const RequestTabState unary_tab = peer_tab(port, "UnaryCall", R"({"responseSize": 16})");
  const std::string client = std::string(CORVANITE_GRPC_STREAM_CLIENT) + " ";
  long client_rss = 0;
  double fastest_stream_s = 0;

  bool ok = true;
  const long rss_before_streams = own_rss_kib();
  {
    std::vector<bench::Side> sides{
        {"corvanite (call task, batches, JSON sink)",
         [&] {
           auto sink = std::make_shared<Sink>();
           const auto start = std::chrono::steady_clock::now();
           if (!one_call(engine, stream_tab, sink) || sink->received != static_cast<std::uint64_t>(messages)) return -1.0;
           const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
           if (fastest_stream_s == 0 || s < fastest_stream_s) fastest_stream_s = s;
           return s * 1e9 / messages;
         }},
        {"gRPC++ 1.51 client",
         [&] {
           return program_round(client + "stream " + std::to_string(port) + " " + std::to_string(messages), client_rss);
         }},
    };
    const auto result = bench::compare_interleaved("one server stream of " + std::to_string(messages) + " messages",
                                                   "ns per message", rounds, sides);
    ok = ok && result.ok;
    if (fastest_stream_s > 0) std::printf("  corvanite best: %.0f messages/s\n", messages / fastest_stream_s);
    std::printf("  peak RSS: corvanite process %ld KiB, gRPC++ client %ld KiB\n", own_peak_rss_kib(), client_rss);
    // What the streams left behind: the process's resident memory before the first and
    // after the last (the calls' memory should go back when they end).
    const long rss_after_streams = own_rss_kib();
    std::printf("  RSS: %ld KiB before %d streams, %ld KiB after them (%+ld KiB)\n", rss_before_streams, rounds,
                rss_after_streams, rss_after_streams - rss_before_streams);
  }
  {
    std::vector<bench::Side> sides{
        {"corvanite invoke (new connection per call)",
         [&] {
           const auto start = std::chrono::steady_clock::now();
           for (int i = 0; i < calls; ++i) {
             auto sink = std::make_shared<Sink>();
             if (!one_call(engine, unary_tab, sink)) return -1.0;
           }
           return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / calls;
         }},
        {"gRPC++ 1.51 (new channel per call)",
         [&] { return program_round(client + "fresh " + std::to_string(port) + " " + std::to_string(calls), client_rss); }},
    };
    const auto result = bench::compare_interleaved("unary calls, " + std::to_string(calls) + " per round, one at a time",
                                                   "us per call", rounds, sides);
    ok = ok && result.ok;
  }
  holder.reset();
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
