// The demo Socket.IO server behind the test server's /socket.io/ path: raw frames checked
// by Python's websockets client (Debian python3-websockets), the real socket.io-client 4.8
// and 2.5 (tests/oracles), and the bound on what a client that stops reading can queue.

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

class DemoSocketIo : public testing::TestServerFixture {
 protected:
  std::string python_checks(std::string_view mode) {
    return fmt::format("timeout 300 /usr/bin/python3 {}/tests/core/servers/socketio_checks.py {} {}", CORVANITE_SOURCE_DIR,
                       address_.port, mode);
  }
};

TEST_F(DemoSocketIo, RawFramesFollowTheProtocol) {
  const auto result = run_command(python_checks("frames"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.find("FAIL"), std::string::npos) << result.output;
  // Every check reports; a check that never ran would be missing here.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 38) << result.output;
}

TEST_F(DemoSocketIo, RealClientsOfBothVersions) {
  const fs::path oracles = fs::path(CORVANITE_SOURCE_DIR) / "tests/oracles";
  ASSERT_TRUE(fs::exists(oracles / "node_modules/socket.io-client-v2/package.json"))
      << "socket.io-client is missing: run scripts/install-deps (tests/oracles)";
  const auto result = run_command(fmt::format("cd '{}' && timeout 300 node socketio_client_checks.mjs {}",
                                              oracles.string(), address_.port));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.find("FAIL"), std::string::npos) << result.output;
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 22) << result.output;
}

// Ten feeds of large ticks for a client that reads nothing: without a bound the session
// would queue hundreds of MiB while the client waits; with it the session ends at 16 MiB.
TEST_F(DemoSocketIo, ClientThatStopsReadingIsEndedAtTheBound) {
  const std::uint64_t before = peak_resident_kib();
  const auto result = run_command(python_checks("bound"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "ok non-reading client ended at the bound\n");
  EXPECT_LT(peak_resident_kib() - before, 48u * 1024) << "peak grew from " << before << " KiB";
}

}  // namespace
}  // namespace corvanite
