// Runs mock servers alone on an engine over a fresh data folder, for load generators:
//   bench_mock_server_standalone <data folder> <port> [io threads=1] [small server's port]
// The server on <port> has GET /literal, answering a literal JSON body, GET /users/:id a
// templated one ({"id":"<id>","path":"<path>"}), GET /script whose route script answers
// respond({status: 200, headers: {...}, body: JSON.stringify({...})}), and GET /r/0 … /r/4996 filling it to its 5,000
// routes. The small server, when its port is given, has only the first three. Chaos
// stays off. They serve until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "core/engine.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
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
  MockRoute scripted = route("/script", "");
  scripted.script =
      R"(respond({status: 200, headers: {"Content-Type": "application/json"}, body: JSON.stringify({ok: true, items: [1, 2, 3]})});)";
  std::vector<MockRoute> small{route("/literal", R"({"ok":true,"items":[1,2,3]})"),
                               route("/users/:id", R"({"id":"{{request.path.id}}","path":"{{request.path}}"})"),
                               scripted};
  std::vector<MockRoute> routes = small;
  for (int i = 0; i < 4997; ++i) routes.push_back(route(fmt::format("/r/{}", i), R"({"ok":true,"items":[1,2,3]})"));
  std::vector<std::shared_ptr<MockServer>> servers;
  auto serve = [&](std::string id, int port, std::vector<MockRoute> its_routes) -> bool {
    MockServerConfig config;
    config.id = std::move(id);
    config.name = "Benchmark";
    config.port = static_cast<std::uint16_t>(port);
    config.cors = false;
    auto server = make_mock_server(*engine->mocks, config, {});
    if (auto replaced = replace_mock_routes(*server, std::move(its_routes)); !replaced) {
      std::fprintf(stderr, "%s\n", replaced.error().display().c_str());
      return false;
    }
    add_mock_server(*engine->mocks, server);
    auto started = boost::asio::co_spawn(engine->runtime->io(), start_mock_server(*server), boost::asio::use_future).get();
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().message.c_str());
      return false;
    }
    std::printf("listening on %u\n", mock_bound_port(*server).value_or(0));
    servers.push_back(std::move(server));
    return true;
  };
  if (!serve("ms-benchmark", std::atoi(argv[2]), std::move(routes))) return 1;
  if (argc > 4 && !serve("ms-benchmark-small", std::atoi(argv[4]), std::move(small))) return 1;
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  for (const auto& server : servers) std::printf("requests %u\n", mock_server_status(*server).stats.requests);
  stop_local_servers(*engine, std::chrono::seconds(5));
  engine->runtime->shutdown();
  return 0;
}
