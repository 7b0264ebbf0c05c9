// The window's health-check alerts reach a real notification service: a private session
// bus (a dbus-daemon of the test's own) with python3-dbusmock's notification_daemon on it, which logs
// every Notify call it takes. A failing check whose schedule notifies on failure makes one
// call titled "Health check failed: <name>" with the run's message, an error run does too,
// and a schedule that does not notify makes none.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/cron/health_check_alerts.h"
#include "core/runner/cron/schedule_run.h"
#include "core/runner/cron/schedule_store.h"
#include "core/storage/collections_fs/collection_store.h"
#include "desktop/shell/libnotify_notifier.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"

namespace corvanite {
namespace {

constexpr const char* kDebianPython = "/usr/bin/python3";

//! The Notify calls in the mock service's log, each from the title on:
//! "<title>" "<body>" [...
std::vector<std::string> notify_calls(const std::filesystem::path& log) {
  std::vector<std::string> calls;
  if (!std::filesystem::exists(log)) return calls;
  std::istringstream lines(testing::read_file_bytes(log));
  const std::string marker = " Notify \"Corvanite\" 0 \"\" ";
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find(marker); at != std::string::npos) calls.push_back(line.substr(at + marker.size()));
  }
  return calls;
}

class HealthCheckNotifications : public testing::EngineFixture {};

TEST_F(HealthCheckNotifications, AFailedCheckThatNotifiesReachesTheNotificationService) {
  if (testing::find_program("dbus-daemon").empty() || testing::find_program("dbus-send").empty() ||
      !testing::run_shell(fmt::format("{} -c 'import dbusmock' 2>/dev/null", kDebianPython))) {
    GTEST_SKIP() << "dbus-daemon, dbus-send or python3-dbusmock is not installed";
  }
  const auto log = dir.path() / "notifications.log";
  // The bus and the service are each a child of this test, stopped by their own pid and
  // waited for, the service first: nothing of theirs outlives the test. (dbus-run-session
  // would leave its bus behind when it is itself stopped.)
  const std::string address = "unix:path=" + (dir.path() / "bus").string();
  testing::PeerProcess bus({testing::find_program("dbus-daemon"), "--session", "--nofork", "--address=" + address},
                           (dir.path() / "bus.log").string());
  ASSERT_TRUE(bus.started());
  testing::PeerProcess service({testing::find_program("env"), "DBUS_SESSION_BUS_ADDRESS=" + address, kDebianPython,
                                "-m", "dbusmock", "--template", "notification_daemon", "-l", log.string()},
                               (dir.path() / "service.log").string());
  ASSERT_TRUE(service.started());
  // True once the bus answers and the service holds its name: both start in their own time.
  const std::string service_listens = fmt::format(
      "dbus-send --bus={} --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true'",
      testing::shell_quote(address));
  ASSERT_TRUE(testing::poll_until([&] { return testing::run_shell(service_listens); }));
  // libnotify connects to the session bus on its first notification, after this; the
  // test's own session bus is named again at its end.
  struct RestoreSessionBus {
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string value = before ? before : "";
    ~RestoreSessionBus() {
      if (before) ::setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
      else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  } restore_session_bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  subscribe_health_check_alerts(engine, desktop::libnotify_notifier());

  const std::uint16_t closed = testing::free_tcp_port();
  const auto root = dir.path() / "collections" / "col-down";
  testing::write_file(root / "collection.yaml", "id: col-down\nname: Down\n");
  testing::write_file(root / "down.yaml", fmt::format("id: r-down\nname: Down\nurl: 'http://127.0.0.1:{}/x'\n", closed));
  ASSERT_TRUE(register_collection(*engine.collections, "col-down", "ws-default", "Down", root, CollectionFormat::Yaml));
  const auto run = [&](const std::string& name, ScheduleCollectionTarget target, bool notify) {
    Schedule schedule;
    schedule.name = name;
    schedule.cron = "0 0 1 1 *";
    schedule.target = std::move(target);
    schedule.notify_on_failure = notify;
    auto stored = save_schedule(engine, schedule);
    EXPECT_TRUE(stored) << stored.error().message;
    auto finished = testing::run_sync(*engine.runtime, schedule_run_now(engine, stored ? stored->id : ""));
    EXPECT_TRUE(finished) << finished.error().message;
    return finished ? finished->message.value_or("") : std::string();
  };

  // Each run's event has reached the subscriber before its run is answered; the calls of
  // those that alert follow from the blocking pool.
  EXPECT_EQ(run("Quiet", ScheduleCollectionTarget{"col-down", std::nullopt}, false), "1 of 1 requests failed");
  EXPECT_EQ(run("Loud", ScheduleCollectionTarget{"col-down", std::nullopt}, true), "1 of 1 requests failed");
  ASSERT_TRUE(testing::poll_until([&] { return notify_calls(log).size() >= 1; })) << testing::read_file_bytes(log);
  EXPECT_EQ(run("Gone", ScheduleCollectionTarget{"col-gone", std::nullopt}, true),
            "The collection of this schedule no longer exists.");
  ASSERT_TRUE(testing::poll_until([&] { return notify_calls(log).size() >= 2; })) << testing::read_file_bytes(log);

  const std::vector<std::string> calls = notify_calls(log);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].starts_with("\"Health check failed: Loud\" \"1 of 1 requests failed\" [")) << calls[0];
  EXPECT_TRUE(calls[1].starts_with(
      "\"Health check failed: Gone\" \"The collection of this schedule no longer exists.\" ["))
      << calls[1];
}

}  // namespace
}  // namespace corvanite
