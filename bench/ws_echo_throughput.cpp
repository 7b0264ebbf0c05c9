// WebSocket echo round trips: a tab's connection (ws_send -> session -> python3-websockets
// echo server -> frames delivered in the session's batches) against a python3-websockets
// client doing the same with the same server. Each round sends a window of messages (the
// tab's send commands all issued at once, as the interface may), then waits for all their
// echoes; interleaved rounds; microseconds per round trip.
//
//   bench_ws_echo_throughput [rounds=5] [messages per round=2000] [message bytes=64]

#include <benchmark/benchmark.h>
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

//! Counts the echoed text frames that reached the tab's channel.
struct EchoCounter {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t received = 0;
  bool closed = false;
  WsEventSink sink() {
    return [this](WsMessage message) {
      std::lock_guard lock(mutex);
      if (auto* frames = std::get_if<WsFramesMessage>(&message)) {
        for (const auto& frame : frames->frames) {
          if (frame.direction == WsDirection::Received) ++received;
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
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int size = argc > 3 ? std::atoi(argv[3]) : 64;

  const std::uint16_t port = bench::free_port();
  std::vector<std::string> serve_args{"/usr/bin/python3", kPeer, "serve", std::to_string(port)};
  std::vector<char*> serve_argv;
  for (auto& a : serve_args) serve_argv.push_back(a.data());
  serve_argv.push_back(nullptr);
  pid_t server = -1;
  if (posix_spawn(&server, serve_argv[0], nullptr, nullptr, serve_argv.data(), environ) != 0) return 1;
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

  auto engine_round = [&]() -> double {
    std::size_t target = 0;
    {
      std::lock_guard lock(counter.mutex);
      target = counter.received + static_cast<std::size_t>(count);
    }
    const auto start = std::chrono::steady_clock::now();
    // The commands go out as the interface sends them, without waiting for each reply.
    std::vector<std::future<Result<WsSendResult>>> replies;
    replies.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      replies.push_back(boost::asio::co_spawn(engine.runtime->io(),
                                              ws_send("bench", WsPayloadFormat::Text, message, std::nullopt, engine),
                                              boost::asio::use_future));
    }
    for (auto& reply : replies) {
      if (!reply.get()) return -1;
    }
    if (!counter.wait_for(target)) return -1;
    const auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return us / count;
  };
  auto python_round = [&]() -> double {
    const std::string command = "/usr/bin/python3 '" + kPeer + "' client " + url + " " + std::to_string(count) + " " +
                                std::to_string(size);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    double us = -1;
    if (std::fscanf(pipe, "%lf", &us) != 1) us = -1;
    ::pclose(pipe);
    return us < 0 ? -1 : us / count;
  };

  const auto result = bench::compare_interleaved(
      "WebSocket echo round trips, " + std::to_string(count) + " messages of " + std::to_string(size) + " bytes",
      "us per round trip", rounds,
      {{"Corvanite tab (ws_send -> session -> batches)", engine_round}, {"python3-websockets client", python_round}});

  (void)ws_disconnect("bench", 1000, "", engine);
  ::kill(server, SIGTERM);
  int status = 0;
  ::waitpid(server, &status, 0);
  std::filesystem::remove_all(dir);
  return result.ok ? 0 : 1;
}
