// The demo gRPC server's SayHello next to a gRPC++ server answering the same SayHello of
// hello.proto, both loaded by h2load with the same framed HelloRequest body and settings
// (one thread, 4 connections, 10 calls in flight on each). Interleaved rounds;
// microseconds per call (lower is better) and the ratio of the medians, which is the
// inverse ratio of requests per second.
//
//   bench_grpc_demo_server [rounds=5] [calls per round=20000]

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "core/runtime/runtime.h"
#include "core/demo_servers/grpc/demo_grpc_server.h"

using namespace corvanite;

namespace {

//! Microseconds per call of one h2load run, or -1 when it failed or a call did.
double h2load_round(std::uint16_t port, const std::string& body_file, int calls) {
  const std::string command =
      "h2load -n " + std::to_string(calls) + " -c 4 -m 10 -t 1 -d " + body_file +
      " -H 'content-type: application/grpc' -H 'te: trailers' http://127.0.0.1:" + std::to_string(port) +
      "/hello.HelloService/SayHello 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pclose(pipe) != 0) return -1;
  // "finished in 1.23s, 16260.16 req/s, …" and "requests: … N succeeded, …"
  const auto finished = out.find("finished in ");
  const auto rps_end = out.find(" req/s", finished);
  const auto succeeded = out.find(std::to_string(calls) + " succeeded");
  if (finished == std::string::npos || rps_end == std::string::npos || succeeded == std::string::npos) return -1;
  const auto rps_start = out.rfind(", ", rps_end) + 2;
  const double rps = std::atof(out.substr(rps_start, rps_end - rps_start).c_str());
  return rps > 0 ? 1e6 / rps : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 20'000;

  // A framed HelloRequest {greeting: "x"}.
  const std::string body_file = "/tmp/corvanite-bench-hello-" + std::to_string(getpid()) + ".bin";
  std::ofstream(body_file, std::ios::binary) << std::string("\0\0\0\0\x03\x0a\x01x", 8);

  auto runtime = std::make_shared<Runtime>(1, 1);
  auto slot = new_demo_grpc_server_slot(runtime, 0);
  auto started = boost::asio::co_spawn(runtime->executor(), ensure_grpc_demo_server(slot), boost::asio::use_future).get();
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  const std::uint16_t peer_port = bench::free_port();
  const pid_t peer = bench::spawn_quiet({CORVANITE_GRPC_HELLO_SERVER, std::to_string(peer_port)});
  if (peer < 0 || !bench::wait_for_port(peer_port)) {
    std::fprintf(stderr, "the gRPC++ hello server did not start\n");
    return 1;
  }
  const auto result = bench::compare_interleaved(
      "SayHello under h2load", "us per call", rounds,
      {{"demo gRPC server (1 io thread)", [&] { return h2load_round(started->port, body_file, calls); }},
       {"gRPC++ server", [&] { return h2load_round(peer_port, body_file, calls); }}});
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  std::remove(body_file.c_str());
  return result.ok ? 0 : 1;
}
