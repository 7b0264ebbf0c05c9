// Starting the test server on demand: one bind for concurrent first calls, the failure
// text when another program holds the port, and the local-server switch.

#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

#include "tests/core/servers/test_server_fixture.h"

namespace corvanite {
namespace {

using testing::run_command;

// Each test has a runtime of its own, shared with the slots it creates. The tests stop their
// server in their last lines, so on a normal run TearDown shuts the runtime down after the server
// has gone.
class TestServerLifecycle : public ::testing::Test {
 protected:
  void TearDown() override { runtime_->shutdown(); }
  std::shared_ptr<Runtime> runtime_ = std::make_shared<Runtime>(2, 2);
};

TEST_F(TestServerLifecycle, DefaultPortIs45123) {
  EXPECT_EQ(kDebugServerPort, 45123);
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ((DebugServerAddress{"127.0.0.1", 45123}.text()), "127.0.0.1:45123");
}

TEST_F(TestServerLifecycle, ConcurrentFirstCallsBindOnce) {
  // Port 0 lets the system pick a free port, so the test cannot collide with a server already on
  // 45123.
  auto slot = new_debug_server_slot(runtime_, 0);
  // Every entry starts as an error, so a call that stored nothing would fail the check below
  // instead of passing unnoticed.
  std::vector<Result<DebugServerAddress>> results(8, make_error(CoreErrorKind::Internal, "not run"));
  std::vector<std::thread> callers;
  // i is captured by value because the loop changes it. Each thread writes only its own element,
  // and the results are read after all joins, so no lock is needed.
  for (std::size_t i = 0; i < results.size(); ++i)
    callers.emplace_back([&, i] { results[i] = ensure_debug_server(*slot); });
  for (auto& t : callers) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, *results[0]);  // one listener: every caller sees its address
  }
  EXPECT_EQ(results[0]->ip, "127.0.0.1");
  // The address must carry the port really bound, not the 0 that was asked for.
  EXPECT_NE(results[0]->port, 0);
  const auto again = ensure_debug_server(*slot);
  EXPECT_EQ(*again, *results[0]);
  stop_debug_server(*slot);
}

// Another program (a Python process) listens on a free port; the server cannot start
// there, and starts once that program has gone.
TEST_F(TestServerLifecycle, PortTakenByAnotherProgramGivesTheFailureText) {
  // The port is printed only after listen(), and flush is needed because output to a pipe is
  // buffered. The sleep of 60 s ends the process even if the test never kills it.
  FILE* holder = popen(
      "exec /usr/bin/python3 -c 'import os,socket,sys,time\n"
      "s=socket.socket(); s.bind((\"127.0.0.1\",0)); s.listen()\n"
      "print(s.getsockname()[1], os.getpid(), flush=True); sys.stdin.close(); time.sleep(60)'",
      "r");
  ASSERT_NE(holder, nullptr);
  int port = 0, pid = 0;
  // Reading both numbers waits for Python to be listening, so the port is surely held before the
  // server tries it.
  ASSERT_EQ(fscanf(holder, "%d %d", &port, &pid), 2);

  auto slot = new_debug_server_slot(runtime_, static_cast<std::uint16_t>(port));
  const auto refused = ensure_debug_server(*slot);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::NetworkError);
  EXPECT_EQ(refused.error().message,
            fmt::format("Could not start the built-in test server on 127.0.0.1:{0}: Address already in use. Is "
                        "another program using port {0}?",
                        port));
  EXPECT_FALSE(debug_server_status(*slot).running);

  kill(pid, SIGTERM);
  // pclose waits for the process to end. Without that wait the next start could still find the
  // port taken.
  pclose(holder);
  // The same slot is used again: a failed start must not be remembered as the final result.
  const auto started = ensure_debug_server(*slot);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->port, port);
  const auto answer = run_command(fmt::format("curl -s --max-time 30 http://127.0.0.1:{}/__debug/fast-ok", port));
  EXPECT_EQ(answer.output, R"({"ok":true})");
  stop_debug_server(*slot);
}

TEST_F(TestServerLifecycle, ToggleStartsAndStops) {
  auto slot = new_debug_server_slot(runtime_, 0);
  EXPECT_FALSE(debug_server_status(*slot).running);
  const auto on = toggle_debug_server(*slot);
  ASSERT_TRUE(on && on->running && on->address);
  const std::string url = fmt::format("http://{}/__debug/fast-ok", on->address->text());
  EXPECT_EQ(run_command("curl -s --max-time 30 " + url).output, R"({"ok":true})");

  const auto off = toggle_debug_server(*slot);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->running);
  EXPECT_FALSE(off->address);
  // The listener has to be closed by the time the toggle returns, as nothing here waits before
  // connecting.
  const int exit_code = run_command("curl -s --max-time 30 -o /dev/null " + url).exit_code;
  EXPECT_EQ(exit_code, 7);  // curl: failed to connect
}

}  // namespace
}  // namespace corvanite
