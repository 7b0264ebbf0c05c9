// The WebSocket endpoints, driven by Python's websockets client (Debian python3-websockets).

#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "core/demo_servers/test_server/websocket.h"
#include "core/servers/ws_frame_limit.h"
#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

using testing::run_command;

// Tests the WebSocket endpoints from outside and their building blocks from inside. The first test
// runs a Python client script against the live server and compares its sorted report with the full
// list of expected checks. The others need no server: they call the parsers for close codes and
// burst counts, the frame header scanner and the handshake hash directly, with edge values in
// tables.
class TestServerWebSocket : public testing::TestServerFixture {};

TEST_F(TestServerWebSocket, EchoAndTickerAgainstARealClient) {
  const auto result = run_command(fmt::format("timeout 300 /usr/bin/python3 {}/tests/core/servers/ws_checks.py {}",
                                              CORVANITE_SOURCE_DIR, address_.port));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Every check reports; a check that never ran would be missing here.
  std::string long_reason;
  // Each é is two bytes in UTF-8, so the reason is 200 bytes long, while a close frame has room
  // for 123. That limit is odd, so a cut exactly there would split a character.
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
                                    "ticker closes 1000", "16 MiB frame echoed", "17 MiB frame ends the echo session",
                                    "17 MiB frame ends the graphql session",
                                    "17 MiB frame ends the socket.io session"}))
      << result.output;
}

TEST(TestServerWebSocketParts, CloseCodesAndBurstCounts) {
  struct CloseCase {
    std::string_view text;
    std::uint16_t code;
  };
  // Anything that is not a number from 0 to 65535 gives 1000: 65536 does not wrap to 0. A leading
  // plus sign is accepted.
  const CloseCase closes[] = {{"", 1000},     {"4000", 4000},  {"+4001", 4001}, {"65535", 65535},
                              {"65536", 1000}, {"bye", 1000},   {"-1", 1000},    {"1005", 1005}};
  for (const auto& c : closes) EXPECT_EQ(parse_close_code(c.text), c.code) << c.text;

  struct BurstCase {
    std::string_view text;
    std::uint64_t n;
  };
  // A count over 100000 is cut to 100000, but one that does not fit in 64 bits counts as no number
  // and gives 1000.
  const BurstCase bursts[] = {{"", 1000}, {"3", 3}, {"+3", 3}, {"word", 1000}, {"250000", 100000},
                              {"99999999999999999999", 1000}};
  for (const auto& c : bursts) EXPECT_EQ(parse_burst_count(c.text), c.n) << c.text;
}

TEST(TestServerWebSocketParts, FrameHeadersAreFollowedAcrossReads) {
  // Client frames as they arrive: the header (masked, with its extended length), then
  // the payload it announces; the scanner refuses the first header over the limit.
  auto header = [](std::uint64_t length) {
    std::vector<unsigned char> out{0x82};
    // Lengths below 126 fit in the second byte, next to the mask bit 0x80; 126 and 127 there
    // announce a 16-bit or 64-bit length, highest byte first. A length of 300 gives 0x82 0xFE 0x01
    // 0x2C and then the mask key.
    if (length < 126) {
      out.push_back(static_cast<unsigned char>(0x80 | length));
    } else if (length <= 0xFFFF) {
      out.push_back(0x80 | 126);
      for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(length >> shift));
    } else {
      out.push_back(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(length >> shift));
    }
    for (int i = 0; i < 4; ++i) out.push_back(0x11);  // the mask key
    return out;
  };
  auto frame = [&](std::uint64_t length) {
    auto out = header(length);
    out.resize(out.size() + length, 'x');
    return out;
  };
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint64_t limit;
    bool read;
  };
  auto joined = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The limit itself is allowed, so 300 passes at 300 and empty frames pass at 0. The refused
  // cases end with a bare header, because the announced length alone must decide. The last length
  // is all ones: adding even 1 to it would wrap to 0, so a sum of position and length could slip
  // under the limit.
  const Case cases[] = {
      {"short frame", frame(5), 100, true},
      {"16-bit length at the limit", frame(300), 300, true},
      {"16-bit length over the limit", header(301), 300, false},
      {"64-bit length over the limit", header(70000), 65536, false},
      {"a payload byte that looks like a long header is skipped", joined(frame(1), frame(3)), 10, true},
      {"the second frame is the one over", joined(frame(10), header(11)), 10, false},
      {"empty frames", joined(frame(0), frame(0)), 0, true},
      {"a length over 2^63", header(~0ull), kServerWsMaxFrameBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsFrameHeaderScanner whole(c.limit);
    EXPECT_EQ(whole.scan(c.bytes), c.read);
    // The same bytes one read at a time: headers split anywhere are followed alike.
    WsFrameHeaderScanner bytewise(c.limit);
    bool read = true;
    // scan stands left of && so that it still runs after a refusal; the other way round, the bytes
    // after the first false would never reach the scanner.
    for (unsigned char b : c.bytes) read = bytewise.scan(std::span<const unsigned char>(&b, 1)) && read;
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(bytewise.refused(), !c.read);
  }
  // A payload byte with the value of a frame's first byte stays payload.
  WsFrameHeaderScanner scanner(10);
  auto bytes = frame(4);
  // The changed byte is the last of the payload, so a scanner that counts one byte too few would
  // take it for the start of the next header.
  bytes[bytes.size() - 1] = 0xFF;
  EXPECT_TRUE(scanner.scan(bytes));
  EXPECT_TRUE(scanner.scan(frame(10)));
  EXPECT_FALSE(scanner.scan(header(11)));
  // This frame is within the limit of 10 and fails only because of the refusal before it.
  EXPECT_FALSE(scanner.scan(frame(1)));  // refused for good
}

TEST(TestServerWebSocketParts, AcceptValueFollowsRfc6455) {
  // The RFC's own sample pair: the answer is the Base64 form of the SHA-1 hash of the key followed
  // by the protocol's fixed GUID.
  EXPECT_EQ(websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace corvanite
