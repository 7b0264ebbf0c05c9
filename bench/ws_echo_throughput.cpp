// WebSocket echo round trips: a tab's connection (ws_send -> session -> python3-websockets
// echo server -> frames delivered in the session's batches) against a python3-websockets
// client doing the same with the same server. Each round sends a window of messages (the
// tab's send commands all issued at once, as the interface may), then waits for all their
// echoes; interleaved rounds; microseconds per round trip.
//
// The tab's figure is given twice: until the last echo was delivered to the tab's channel
// (which includes the wait for the batch's next 50 ms tick, up to 50 ms whatever the
// wire's speed), and until the session recorded it (the frame's own `at_ms`), which is
// the round trip through the tab's connection. Each round's batches are listed on stderr.
//
//   bench_ws_echo_throughput [rounds=7] [messages per round=1000] [message bytes=100]
//   (CORVANITE_BENCH_PEER_CPU=N puts the echo server on CPU N)

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "bench/local_peers.h"
#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/protocols/websocket/ws_connect.h"
#include "core/runtime/runtime.h"

extern char** environ;

using namespace corvanite;

namespace {

const std::string kPeer = std::string(CORVANITE_SOURCE_DIR) + "/bench/ws_echo_peer.py";

//! Counts the echoed text frames that reached the tab's channel, with the recording time
//! of the latest one and the sizes of the batches they came in.
struct EchoCounter {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t received = 0;
  double last_received_at_ms = 0;
  double last_sent_at_ms = 0;
  std::vector<std::size_t> batch_sizes;
  bool closed = false;
  WsEventSink sink() {
    return [this](WsMessage message) {
      std::lock_guard lock(mutex);
      if (auto* frames = std::get_if<WsFramesMessage>(&message)) {
        batch_sizes.push_back(frames->frames.size());
        for (const auto& frame : frames->frames) {
          if (frame.direction == WsDirection::Received) {
            ++received;
            last_received_at_ms = frame.at_ms;
          } else {
            last_sent_at_ms = frame.at_ms;
          }
        }
      } else {
        closed = true;
      }
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t target) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return received >= target || closed; }) &&
           received >= target;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int size = argc > 3 ? std::atoi(argv[3]) : 100;

  const std::uint16_t port = bench::free_port();
  std::vector<std::string> serve_args{"/usr/bin/python3", kPeer, "serve", std::to_string(port)};
  std::vector<char*> serve_argv;
  for (auto& a : serve_args) serve_argv.push_back(a.data());
  serve_argv.push_back(nullptr);
  pid_t server = -1;
  if (posix_spawn(&server, serve_argv[0], nullptr, nullptr, serve_argv.data(), environ) != 0) return 1;
  bench::pin_peer(server);
  for (int i = 0; i < 100 && !bench::port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";

  const auto dir = std::filesystem::temp_directory_path() / ("corvanite-bench-ws-" + std::to_string(::getpid()));
  auto engine = new_core_engine({.data_dir = dir,
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {}})
                    .value();
  EchoCounter counter;
  RequestTabState tab;
  tab.id = "bench";
  tab.url = url;
  tab.protocol = RequestProtocol::Websocket;
  auto connected =
      boost::asio::co_spawn(engine.runtime->io(), ws_connect_core(tab, engine, counter.sink()), boost::asio::use_future)
          .get();
  if (!connected) {
    std::fprintf(stderr, "connect failed: %s\n", connected.error().message.c_str());
    return 1;
  }
  const std::string message(static_cast<std::size_t>(size), 'x');

  double recorded_us = -1;  // the latest tab round's figure until its last echo was recorded
  int round_number = 0;
  auto engine_round = [&]() -> double {
    std::size_t target = 0;
    {
      std::lock_guard lock(counter.mutex);
      target = counter.received + static_cast<std::size_t>(count);
      counter.batch_sizes.clear();
    }
    recorded_us = -1;
    const long long server_before = bench::cpu_ns_of(server);
    const double start_wall = bench::wall_ms();
    const auto start = std::chrono::steady_clock::now();
    // The commands go out as the interface sends them, without waiting for each reply, and
    // as the dispatcher runs them: on the caller's thread when the send needs no wait,
    // else as a task.
    std::vector<std::future<Result<WsSendResult>>> replies;
    for (int i = 0; i < count; ++i) {
      std::string payload = message;
      std::optional<std::string> note;
      if (auto done = ws_send_at_once("bench", WsPayloadFormat::Text, payload, note, engine)) {
        if (!*done) return -1;
        continue;
      }
      replies.push_back(boost::asio::co_spawn(engine.runtime->io(),
                                              ws_send("bench", WsPayloadFormat::Text, std::move(payload), std::move(note), engine),
                                              boost::asio::use_future));
    }
    for (auto& reply : replies) {
      if (!reply.get()) return -1;
    }
    if (!counter.wait_for(target)) return -1;
    const auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard lock(counter.mutex);
    const double recorded_ms = counter.last_received_at_ms - start_wall;
    recorded_us = recorded_ms * 1000.0 / count;
    std::string sizes;
    for (const std::size_t n : counter.batch_sizes) sizes += " " + std::to_string(n);
    std::fprintf(stderr, "tab round %d: last message sent after %.1f ms, last echo recorded after %.1f ms, delivered after %.1f ms (echo server ran %.1f ms); batches:%s\n",
                 ++round_number, counter.last_sent_at_ms - start_wall, recorded_ms, us / 1000.0, (bench::cpu_ns_of(server) - server_before) / 1e6,
                 sizes.c_str());
    return us / count;
  };
  auto recorded_round = [&]() -> double { return recorded_us; };
  auto python_round = [&]() -> double {
    const std::string command = "/usr/bin/python3 '" + kPeer + "' client " + url + " " + std::to_string(count) + " " +
                                std::to_string(size);
    const long long server_before = bench::cpu_ns_of(server);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double us = -1;
    if (std::fscanf(pipe, "%lf", &us) != 1) us = -1;
    ::pclose(pipe);
    std::fprintf(stderr, "python3-websockets round: %.1f ms (echo server ran %.1f ms, including the client's connect)\n",
                 us / 1000.0, (bench::cpu_ns_of(server) - server_before) / 1e6);
    return us < 0 ? -1 : us / count;
  };

  const auto result = bench::compare_interleaved(
      "WebSocket echo round trips, " + std::to_string(count) + " messages of " + std::to_string(size) + " bytes",
      "us per round trip", rounds,
      {{"Corvanite tab, echoes delivered (batches)", engine_round},
       {"Corvanite tab, echoes recorded (session)", recorded_round},
       {"python3-websockets client", python_round}});
  if (result.spreads.size() == 3) {
    bench::print_ratio("Corvanite tab, echoes recorded (session)", result.spreads[1], "python3-websockets client",
                       result.spreads[2]);
  }

  (void)ws_disconnect("bench", 1000, "", engine);
  ::kill(server, SIGTERM);
  int status = 0;
  ::waitpid(server, &status, 0);
  std::filesystem::remove_all(dir);
  return result.ok ? 0 : 1;
}
