// The demo Socket.IO server behind the test server's /socket.io/ path: raw frames checked
// by Python's websockets client (Debian python3-websockets), the real socket.io-client 4.8
// and 2.5 (tests/oracles), the heartbeat's drop of a silent client, and the bound on what
// a client that stops reading can queue.

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::peak_resident_kib;
using testing::run_command;

using testing::passed_checks;
using testing::sorted_report_lines;

class DemoSocketIo : public testing::TestServerFixture {
 protected:
  static std::string python_checks(std::uint16_t port, std::string_view mode) {
    return fmt::format("timeout 300 /usr/bin/python3 {}/tests/core/servers/socketio_checks.py {} {}", CORVANITE_SOURCE_DIR,
                       port, mode);
  }
  std::string python_checks(std::string_view mode) { return python_checks(address_.port, mode); }
};

// Against the server as the application runs it: the open packet announces its 20 s ping
// timeout.
TEST_F(DemoSocketIo, RawFramesFollowTheProtocol) {
  const auto result = run_command(python_checks("frames"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Every check reports; a check that never ran would be missing here.
  EXPECT_EQ(sorted_report_lines(result.output),
            passed_checks({"open packet type", "open packet members in order", "session id", "open packet values",
                           "open packet compact", "v4 connect answer", "v4 welcome frame", "v4 refusal frame",
                           "binary event frame", "binary attachment frame", "echo frame", "ack frame",
                           "ignored frames, then chat message", "ack of a nameless event",
                           "ack of an event named by a number", "connect of /chat", "welcome echoes auth",
                           "chat message of an object", "chat message without argument", "disconnect-me frame",
                           "ack after disconnect", "other namespace still served", "close packet ends the session",
                           "v3 open packet", "v3 default namespace connected at once",
                           "v3 event answered without a connect", "v3 ping with text", "v3 bare ping", "v3 refusal",
                           "v3 connect answer has no data", "v3 binary event", "v3 attachment marked with byte 4",
                           "EIO=999 served as version 4", "unsubscribe stops only its namespace",
                           "the other feed goes on in order", "resubscribe restarts at 1",
                           "resubscribe leaves one feed"}))
      << result.output;
}

// A version 4 client that answers no ping is dropped once the ping interval and the ping
// timeout have passed; here on a server whose ping timeout is 300 ms.
TEST_F(DemoSocketIo, SilentClientIsDroppedAfterThePingTimeout) {
  ServerLimits limits = kDebugServerLimits;
  limits.protocol.socketio_ping_timeout = std::chrono::milliseconds(300);
  DebugServerAddress address;
  auto slot = start_server_with(limits, address);
  const auto result = run_command(python_checks(address.port, "heartbeat 300"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(sorted_report_lines(result.output),
            passed_checks({"open packet announces the ping timeout",
                           "silent client dropped after ping interval + ping timeout"}))
      << result.output;
}

TEST_F(DemoSocketIo, RealClientsOfBothVersions) {
  const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
  ASSERT_TRUE(fs::exists(oracles / "node_modules/socket.io-client-v2/package.json"))
      << "socket.io-client is missing: run scripts/install-deps (tests/oracles)";
  const auto result = run_command(fmt::format("cd '{}' && timeout 300 node socketio_client_checks.mjs {}",
                                              oracles.string(), address_.port));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(sorted_report_lines(result.output),
            passed_checks({R"(v4 welcome on / auth {"token":"abc"})", R"(v4 welcome on /chat auth {"token":"abc"})",
                           "v4 welcome on /chat auth null", "v4 /forbidden refused", "v4 echo then ack",
                           "v4 binary attachment", "v4 ticks 1 2 3", "v4 tick time", "v4 unsubscribe stops ticks",
                           "v4 resubscribe starts at 1", "v4 disconnect-me", "v2 welcome on /chat auth null",
                           "v2 welcome on /admin auth null", "v2 /forbidden refused", "v2 echo then ack",
                           "v2 binary attachment", "v2 ticks 1 2 3", "v2 tick time", "v2 unsubscribe stops ticks",
                           "v2 resubscribe starts at 1", "v2 disconnect-me", "v4 stays connected over heartbeats"}))
      << result.output;
}

// Ten feeds of large ticks for a client that reads nothing: without a bound the session
// would queue hundreds of MiB while the client waits; with it the session ends at 16 MiB.
TEST_F(DemoSocketIo, ClientThatStopsReadingIsEndedAtTheBound) {
  const std::uint64_t before = peak_resident_kib();
  const auto result = run_command(python_checks("bound"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "ok non-reading client ended at the bound\n");
  // A sanitizer's shadow memory and quarantine of freed blocks grow with what passes
  // through the allocator: the peak says something only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(peak_resident_kib() - before, 48u * 1024) << "peak grew from " << before << " KiB";
#else
  (void)before;
#endif
}

}  // namespace
}  // namespace corvanite
