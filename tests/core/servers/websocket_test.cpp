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
  // Every check reports; a check that never ran would be missing here.
  std::string long_reason;
  for (int i = 0; i < 100; ++i) long_reason += "\u00e9";
  EXPECT_EQ(testing::sorted_report_lines(result.output),
            testing::passed_checks({"empty key accepted", "ping frame carries corvanite",
                                    "first offered sub-protocol chosen", "no offer, no sub-protocol",
                                    "close '!close'", "close '!close 4000'", "close '!close 4001 going away now'",
                                    "close '!close bye'", "close '!close 70000'", "close '!close +4002 x'",
                                    "close '!close 4003  two'", "close '  !close 4004 trimmed  '", "close '!closed'",
                                    "close '!close 4005 " + long_reason + "'", "burst '!burst 3'", "burst '!burst'",
                                    "burst '!burst word'", "burst '!burst 0'", "burst '!burst 250000'",
                                    "text echoed untrimmed", "binary echoed", "ping command not echoed, capitals echoed",
                                    "drop sends no close frame", "ticker count=3", "ticker ts form",
                                    "ticker closes 1000"}))
      << result.output;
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
