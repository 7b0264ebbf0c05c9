// The mock servers in the engine's health report and its local-server switch: one row for
// all of them ("Mock Servers (1 of 3 running)" from two servers on), and the "mock" toggle
// that stops the running ones, starts them all, or makes "My mock server" when there is
// none.

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "core/engine_health.h"
#include "tests/core/mock/mock_server_fixture.h"

namespace corvanite {
namespace {

class MockHealth : public testing::MockServerFixture {
 protected:
  LocalServerStatus row() { return build_engine_health_report(engine).value().mock_server; }
  EngineHealthReport toggle() {
    auto report = testing::run_sync(*engine.runtime, toggle_local_server(engine, "mock"));
    EXPECT_TRUE(report) << report.error().display();
    return report.value_or(EngineHealthReport{});
  }
};

TEST_F(MockHealth, OneRowForNoneOneAndThreeServers) {
  EXPECT_EQ(row().name, "Mock Server");
  EXPECT_EQ(row().port, kFirstMockPort);
  EXPECT_FALSE(row().running);

  auto first = serve({testing::mock_test_route("GET", "/a")}, true, 0, "ms-0000000001");
  EXPECT_EQ(row().name, "Mock Server");
  EXPECT_TRUE(row().running);
  EXPECT_EQ(row().port, port_of(*first));
  stop(*first);
  auto second = serve({}, true, 0, "ms-0000000002");
  auto third = serve({}, true, 0, "ms-0000000003");
  stop(*second);
  const std::uint16_t running_port = port_of(*third);
  testing::shell_output(fmt::format("curl -s -o /dev/null {}/x", base(*third)));
  const LocalServerStatus three = row();
  EXPECT_EQ(three.name, "Mock Servers (1 of 3 running)");
  EXPECT_EQ(three.port, running_port);
  EXPECT_TRUE(three.running);
  EXPECT_EQ(three.requests_handled, 1u);
}

TEST_F(MockHealth, TheToggleMakesStopsAndStartsServers) {
  const EngineHealthReport made = toggle();
  EXPECT_TRUE(made.mock_server.running);
  auto servers = mock_servers(*engine.mocks);
  ASSERT_EQ(servers.size(), 1u);
  const MockServerConfig config = mock_server_config(*servers[0]);
  EXPECT_EQ(config.name, "My mock server");
  EXPECT_TRUE(config.autostart);
  EXPECT_EQ(testing::shell_output(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' {}/health", base(*servers[0]))),
            "200");
  EXPECT_FALSE(toggle().mock_server.running);
  EXPECT_TRUE(toggle().mock_server.running);
}

}  // namespace
}  // namespace corvanite
