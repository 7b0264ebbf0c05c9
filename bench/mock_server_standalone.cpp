// Runs one mock server alone on an engine over a fresh data folder, for load generators:
//   bench_mock_server_standalone <data folder> <port> [io threads=1]
// Its routes: GET /literal answers a literal JSON body, GET /users/:id a templated one
// ({"id":"<id>","path":"<path>"}), and GET /r/0 … /r/4997 fill the server to its 5,000
// routes, so that a request for the last one walks them all. Chaos stays off. It serves
// until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "core/engine.h"
#include "core/mock_chaos/server/listener.h"
#include "core/mock_chaos/server/registry.h"
#include "core/platform/memory_credential_store.h"
#include "core/runtime/runtime.h"

int main(int argc, char** argv) {
  using namespace corvanite;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <data folder> <port> [io threads]\n", argv[0]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const auto io_threads = static_cast<std::size_t>(argc > 3 ? std::atoi(argv[3]) : 1);
  auto engine = new_core_engine({.data_dir = argv[1],
                                 .credential_store = std::make_shared<MemoryCredentialStore>(),
                                 .runtime = std::make_shared<Runtime>(io_threads, 1),
                                 .debug_server_port = 0,
                                 .demo_broker_port = 0,
                                 .demo_grpc_port = 0,
                                 .proxy_port = 0,
                                 .webhook_port = 0});
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().display().c_str());
    return 1;
  }
  auto route = [](std::string path, std::string body) {
    MockRoute r = new_default_mock_route();
    r.path = std::move(path);
    r.responses[0].body = std::move(body);
    return r;
  };
  std::vector<MockRoute> routes{route("/literal", R"({"ok":true,"items":[1,2,3]})"),
                                route("/users/:id", R"({"id":"{{request.path.id}}","path":"{{request.path}}"})")};
  for (int i = 0; i < 4998; ++i) routes.push_back(route(fmt::format("/r/{}", i), R"({"ok":true,"items":[1,2,3]})"));
  MockServerConfig config;
  config.id = "ms-benchmark";
  config.name = "Benchmark";
  config.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  config.cors = false;
  auto server = make_mock_server(*engine->mocks, config, {});
  if (auto replaced = replace_mock_routes(*server, std::move(routes)); !replaced) {
    std::fprintf(stderr, "%s\n", replaced.error().display().c_str());
    return 1;
  }
  add_mock_server(*engine->mocks, server);
  auto started = boost::asio::co_spawn(engine->runtime->io(), start_mock_server(*server), boost::asio::use_future).get();
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  std::printf("listening on %u\n", mock_bound_port(*server).value_or(0));
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  std::printf("requests %u\n", mock_server_status(*server).stats.requests);
  stop_local_servers(*engine, std::chrono::seconds(5));
  engine->runtime->shutdown();
  return 0;
}
