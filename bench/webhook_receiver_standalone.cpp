// Runs the webhook receiver alone on an engine over a fresh data folder, for load
// generators to measure captures with their storage:
//   bench_webhook_receiver_standalone <data folder> <port>
// It serves until SIGINT or SIGTERM, then prints the hits answered, the hits stored and the
// batches they were stored in.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"
#include "core/webhook/listener.h"
#include "core/webhook/receiver.h"
#include "core/webhook/receiver_commands.h"

namespace {

template <class T>
T run_to_end(corvanite::Runtime& runtime, boost::asio::awaitable<T> work) {
  auto future = boost::asio::co_spawn(runtime.io(), std::move(work), boost::asio::use_future);
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanite;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <data folder> <port>\n", argv[0]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto engine = new_core_engine({.data_dir = argv[1],
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = {},
                                 .debug_server_port = 0,
                                 .demo_broker_port = 0,
                                 .demo_grpc_port = 0,
                                 .proxy_port = 0,
                                 .webhook_port = static_cast<std::uint16_t>(std::atoi(argv[2]))});
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().display().c_str());
    return 1;
  }
  auto started = run_to_end(*engine->runtime, start_webhook_listener(*engine->webhook, *engine->runtime));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  std::printf("listening on %s\n", started->base_url.c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  const std::uint32_t answered = webhook_server_status(*engine->webhook).requests_handled;
  run_to_end(*engine->runtime, stop_webhook_listener(*engine->webhook));
  // The feed stores what is still queued before the count is read (at most 30 s).
  std::uint64_t stored = 0;
  for (int attempt = 0; attempt < 600; ++attempt) {
    stored = engine->webhook->hits_stored.load();
    if (stored >= answered) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("answered %u stored %llu in %llu batches\n", answered, static_cast<unsigned long long>(stored),
              static_cast<unsigned long long>(engine->webhook->hit_batches.load()));
  stop_local_servers(*engine, std::chrono::seconds(5));
  engine->runtime->shutdown();
  return 0;
}
