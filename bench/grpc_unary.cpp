// Unary gRPC calls on one connection to the gRPC++ test server on loopback (cleartext):
// our client with 1 and with 100 calls in flight, against a gRPC++ client on one channel
// and Python's grpcio client on one channel with the same concurrency. Interleaved
// rounds; microseconds per call (lower is better), ratios of the medians.
//
//   bench_grpc_unary [rounds=5] [calls per round=20000]

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "core/protocols/grpc/wire/connection.h"
#include "core/runtime/runtime.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace corvanite;

namespace {

// Shared by the whole run: workers compare against it, our_round divides by it, and the client
// programs receive it as an argument. main sets it before any coroutine starts, so a plain int is
// enough.
int calls_per_round = 20'000;  // set from the command line

// grpc.testing.SimpleRequest {response_size: 16}.
const std::string kRequest("\x10\x10", 2);

// Workers draw from one shared counter instead of taking fixed shares, so a slow call does not
// leave the others idle. With 20,000 calls, fetch_add hands out 0 to 19,999, and each worker stops
// at its first value past that; after 100 workers the counter stands at 20,100.
asio::awaitable<int> worker(std::shared_ptr<GrpcH2Link> sender, std::shared_ptr<std::atomic<int>> next) {
  int failures = 0;
  while (next->fetch_add(1) < calls_per_round) {
    GrpcCallSpec spec;
    spec.path = "/grpc.testing.TestService/UnaryCall";
    auto call = grpc_start_call(sender, std::move(spec));
    call->send(kRequest);
    call->close_send();
    // Events before the status are read and dropped. Only the status ends the call, so a worker
    // never has two calls open and the number of workers is the number in flight.
    for (;;) {
      GrpcCallEvent event = co_await call->next();
      if (event.kind != GrpcCallEvent::Kind::Status) continue;
      failures += event.status.code != 0;
      break;
    }
  }
  co_return failures;
}

//! Microseconds per call, or -1 when the round failed.
double our_round(Runtime& runtime, std::uint16_t port, int in_flight) {
  // Connecting happens before the clock starts, so its cost stays out of the figure.
  GrpcEndpoint endpoint{"127.0.0.1", port, "", false};
  auto connected = asio::co_spawn(runtime.io(), grpc_h2_connect(runtime, endpoint, NetworkSettings{}, ""),
                                  asio::use_future)
                       .get();
  if (!connected) {
    std::fprintf(stderr, "connect failed: %s\n", connected.error().message.c_str());
    return -1;
  }
  auto next = std::make_shared<std::atomic<int>>(0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<int>> workers;
  for (int i = 0; i < in_flight; ++i) {
    workers.push_back(asio::co_spawn(runtime.io(), worker(connected->sender, next), asio::use_future));
  }
  int failures = 0;
  // Collecting every future before the clock is read makes the time run until the last worker has
  // finished.
  for (auto& w : workers) failures += w.get();
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  if (failures > 0) {
    std::fprintf(stderr, "%d calls failed\n", failures);
    return -1;
  }
  // This is elapsed time over calls completed, not the latency of one call: 20,000 calls in
  // 200,000 us give 10 us, though with 100 in flight each call takes roughly 1,000 us.
  return us / calls_per_round;
}

//! A client program's own figure (its last line of output), or -1.
double program_round(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[256];
  // Each line read overwrites the figure, so the last one counts. Text that is not a number reads
  // as 0, which the final check turns into -1.
  double figure = -1;
  while (std::fgets(line, sizeof line, pipe)) figure = std::atof(line);
  // pclose waits for the program and returns its exit status, so a figure printed before a failing
  // exit is discarded.
  if (::pclose(pipe) != 0) return -1;
  return figure > 0 ? figure : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (argc > 2) calls_per_round = std::atoi(argv[2]);
  const std::uint16_t port = bench::free_port();
  const pid_t server = bench::spawn_quiet({CORVANITE_GRPC_TEST_SERVER, std::to_string(port)});
  if (server < 0 || !bench::wait_for_port(port)) {
    std::fprintf(stderr, "the gRPC++ test server did not start\n");
    return 1;
  }
  // The status is 0 only when the import succeeds; otherwise the Python side is left out and the
  // other two are still compared.
  const bool python = std::system("/usr/bin/python3 -c 'import grpc' 2>/dev/null") == 0;
  const std::string script = std::string(CORVANITE_SOURCE_DIR) + "/bench/grpc_unary_client.py";
  Runtime runtime(2, 1);
  bool ok = true;
  for (const int in_flight : {1, 100}) {
    const std::string args = " " + std::to_string(port) + " " + std::to_string(calls_per_round) + " " +
                             std::to_string(in_flight);
    // The lambdas hold references to this iteration's in_flight and args, so they must not be
    // called after the iteration ends.
    std::vector<bench::Side> sides{
        {"corvanite (one connection)", [&] { return our_round(runtime, port, in_flight); }},
        {"gRPC++ 1.51 (one channel)", [&] { return program_round(std::string(CORVANITE_GRPC_BENCH_CLIENT) + args); }},
    };
    if (python) {
      sides.push_back({"python3-grpcio 1.51 (one channel)",
                       [&] { return program_round("/usr/bin/python3 " + script + args); }});
    }
    const auto result = bench::compare_interleaved(
        "unary calls, " + std::to_string(in_flight) + " in flight, " + std::to_string(calls_per_round) + " per round",
        "us per call", rounds, sides);
    // A failed comparison does not stop the next one, but the exit code stays 1.
    ok = ok && result.ok;
  }
  runtime.shutdown();
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  return ok ? 0 : 1;
}
