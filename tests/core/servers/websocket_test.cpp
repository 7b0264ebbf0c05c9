// The WebSocket endpoints, driven by Python's websockets client (Debian python3-websockets).

#include <gtest/gtest.h>

#include "core/servers/test_server/websocket.h"
#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

using testing::run_command;

class TestServerWebSocket : public testing::TestServerFixture {};

TEST_F(TestServerWebSocket, EchoAndTickerAgainstARealClient) {
  const auto result = run_command(fmt::format("timeout 300 /usr/bin/python3 {}/tests/core/servers/ws_checks.py {}",
                                              CORVANITE_SOURCE_DIR, address_.port));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.find("FAIL"), std::string::npos) << result.output;
  // Every check reports; a check that never ran would be missing here.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 26) << result.output;
}

TEST(TestServerWebSocketParts, CloseCodesAndBurstCounts) {
  struct CloseCase {
    std::string_view text;
    std::uint16_t code;
  };
  const CloseCase closes[] = {{"", 1000},     {"4000", 4000},  {"+4001", 4001}, {"65535", 65535},
                              {"65536", 1000}, {"bye", 1000},   {"-1", 1000},    {"1005", 1005}};
  for (const auto& c : closes) EXPECT_EQ(parse_close_code(c.text), c.code) << c.text;

  struct BurstCase {
    std::string_view text;
    std::uint64_t n;
  };
  const BurstCase bursts[] = {{"", 1000}, {"3", 3}, {"+3", 3}, {"word", 1000}, {"250000", 100000},
                              {"99999999999999999999", 1000}};
  for (const auto& c : bursts) EXPECT_EQ(parse_burst_count(c.text), c.n) << c.text;
}

TEST(TestServerWebSocketParts, AcceptValueFollowsRfc6455) {
  EXPECT_EQ(websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace corvanite
