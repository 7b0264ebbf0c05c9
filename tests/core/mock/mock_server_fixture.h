#pragma once
// A mock server of a real engine listening on a free loopback port, for the tests of its
// listener and request handling: routes built in a line, the engine's chaos policy set
// directly, the call log read back, and curl beside it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/mock/server/listener.h"
#include "core/mock/server/registry.h"
#include "core/servers/local_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::testing {

//! A route answering `status` with `body` (JSON when it looks like JSON) on `method path`.
inline MockRoute mock_test_route(std::string method, std::string path, std::string body = "{}",
                                 std::uint16_t status = 200, std::string name = {}) {
  MockRoute route = new_default_mock_route();  // its id is given when the server takes it
  route.name = std::move(name);
  route.method = std::move(method);
  route.path = std::move(path);
  route.responses.front().id = "rs-1";
  route.responses.front().name = "OK";
  route.responses.front().status = status;
  route.responses.front().body = std::move(body);
  return route;
}

class MockServerFixture : public EngineFixture {
 protected:
  ~MockServerFixture() override { stop_local_servers(engine, std::chrono::seconds(5)); }

  //! A running server with these routes; its port is a free one.
  std::shared_ptr<MockServer> serve(std::vector<MockRoute> routes, bool cors = true, std::uint32_t delay_ms = 0,
                                    std::string id = "ms-0000000001") {
    MockServerConfig config;
    config.id = std::move(id);
    config.name = "Test mock";
    config.port = 0;
    config.cors = cors;
    config.delay_ms = delay_ms;
    auto server = make_mock_server(*engine.mocks, config, {});
    EXPECT_TRUE(replace_mock_routes(*server, std::move(routes)));
    add_mock_server(*engine.mocks, server);
    auto started = run_sync(*engine.runtime, start_mock_server(*server));
    EXPECT_TRUE(started) << (started ? "" : started.error().display());
    return server;
  }

  static std::uint16_t port_of(const MockServer& server) { return mock_bound_port(server).value_or(0); }

  static std::string base(const MockServer& server) { return fmt::format("http://127.0.0.1:{}", port_of(server)); }

  void stop(MockServer& server) { run_sync(*engine.runtime, shutdown_mock_server(server)); }

  void set_policy(ChaosPolicy policy) {
    policy.enabled = true;
    auto set = set_chaos_policy(*engine.chaos, std::move(policy));
    ASSERT_TRUE(set) << set.error().display();
  }

  //! The newest rows of the call log, newest first.
  std::vector<ChaosLogEntry> rows() { return chaos_log(*engine.chaos, 2000); }

  //! curl's output and its exit status ("exit=<n>" on the last line is taken off).
  static std::pair<std::string, int> curl_with_status(const std::string& args) {
    std::string out = shell_output("curl -s " + args + "; echo \"exit=$?\"");
    const auto at = out.rfind("exit=");
    const int status = at == std::string::npos ? -1 : std::stoi(out.substr(at + 5));
    if (at != std::string::npos) out.erase(at);
    return {out, status};
  }
};

}  // namespace corvanite::testing
