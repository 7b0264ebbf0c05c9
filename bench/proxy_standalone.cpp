// Runs the capture proxy alone, for load generators to measure it:
//   bench_proxy_standalone <data dir> <port> [io threads] [excluded hosts, comma-separated]
// It captures every host but the excluded ones (whose CONNECTs become blind tunnels) and
// decrypts HTTPS without checking the origins' certificates
// (the benchmark's nginx has a self-signed one), keeps its root CA's PEM in
// <data dir>/proxy/corvanite-root-ca.pem, prints "listening on <port>" and serves until
// SIGINT or SIGTERM. The keychain is an in-memory one.

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/proxy/lifecycle.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_settings.h"
#include "core/proxy/root_ca_loading.h"
#include "core/runtime/runtime.h"

namespace {

template <class T>
T run_on(corvanite::Runtime& runtime, boost::asio::awaitable<T> work) {
  return boost::asio::co_spawn(runtime.io(), std::move(work), boost::asio::use_future).get();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvanite;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_proxy_standalone <data dir> <port> [io threads] [excluded hosts]\n");
    return 2;
  }
  const std::filesystem::path data_dir = argv[1];
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  const auto io_threads = static_cast<std::size_t>(argc > 3 ? std::atoi(argv[3]) : 0);

  // Signals are taken by sigwait below, not by the runtime's threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto runtime = Runtime::make_shared(io_threads, 2);
  auto started = new_core_engine({.data_dir = data_dir,
                                  .credential_store = std::make_shared<MemoryCredentialStore>(),
                                  .runtime = runtime,
                                  .debug_server_port = 0,
                                  .demo_broker_port = 0,
                                  .demo_grpc_port = 0,
                                  .proxy_port = port});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().display().c_str());
    return 1;
  }
  CoreEngine engine = std::move(*started);
  auto& pool = runtime->blocking_pool();
  ProxySettings settings;
  settings.port = port;
  settings.https_decrypt = true;
  settings.upstream_insecure = true;
  if (argc > 4) {
    std::string excluded = argv[4];
    // Each turn takes the name before the next comma.
    for (std::size_t start = 0; start <= excluded.size();) {
      const std::size_t comma = std::min(excluded.find(',', start), excluded.size());
      if (comma > start) settings.exclude_hosts.push_back(excluded.substr(start, comma - start));
      start = comma + 1;
    }
  }
  if (auto saved = run_on(*runtime, save_proxy_settings(*engine.proxy, pool, settings)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().display().c_str());
    return 1;
  }
  if (auto ca = run_on(*runtime, load_root_ca(*engine.proxy, pool)); !ca) {
    std::fprintf(stderr, "%s\n", ca.error().display().c_str());
    return 1;
  }
  auto status = run_on(*runtime, start_proxy(*engine.proxy, pool));
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().display().c_str());
    return 1;
  }
  std::printf("listening on %u\n", static_cast<unsigned>(proxy_bound_port(*engine.proxy).value_or(0)));
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  stop_local_servers(engine, std::chrono::seconds(5));
  runtime->shutdown();
  return 0;
}
