// Runs the built-in test server alone, for load generators to measure it:
//   bench_test_server_standalone <port> [io threads]
// It serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/runtime/runtime.h"
#include "core/demo_servers/test_server/test_server.h"

int main(int argc, char** argv) {
  using namespace corvanite;
  const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : kDebugServerPort);
  const auto io_threads = static_cast<std::size_t>(argc > 2 ? std::atoi(argv[2]) : 0);

  // Signals are taken by sigwait below, not by the runtime's threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto runtime = std::make_shared<Runtime>(io_threads, 1);
  auto slot = new_debug_server_slot(runtime, port);
  const auto address = ensure_debug_server(*slot);
  if (!address) {
    std::fprintf(stderr, "%s\n", address.error().message.c_str());
    return 1;
  }
  std::printf("listening on %s\n", address->text().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  stop_debug_server(*slot);
  runtime->shutdown();
  return 0;
}
