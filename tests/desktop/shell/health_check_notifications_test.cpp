// The window's health-check alerts reach a real notification service: a private session
// bus (dbus-run-session) with python3-dbusmock's notification_daemon on it, which logs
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
  if (testing::find_program("dbus-run-session").empty() || testing::find_program("dbus-send").empty() ||
      !testing::run_shell(fmt::format("{} -c 'import dbusmock' 2>/dev/null", kDebianPython))) {
    GTEST_SKIP() << "dbus-run-session, dbus-send or python3-dbusmock is not installed";
  }
  const auto address_file = dir.path() / "bus-address";
  const auto pid_file = dir.path() / "service-pid";
  const auto log = dir.path() / "notifications.log";
  // The service's shell writes the private bus's address and its own pid (the service's,
  // after exec); ending the service ends the bus.
  testing::PeerProcess bus({testing::find_program("dbus-run-session"), "--", "/bin/sh", "-c",
                            "echo $$ > \"$2\"; printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1.part\"; "
                            "mv \"$1.part\" \"$1\"; exec \"$4\" -m dbusmock --template notification_daemon -l \"$3\"",
                            "sh", address_file.string(), pid_file.string(), log.string(), kDebianPython},
                           (dir.path() / "bus.log").string());
  ASSERT_TRUE(bus.started());
  ASSERT_TRUE(testing::poll_until([&] { return std::filesystem::exists(address_file); }));
  // The pid is written before the address. Ends the service before `bus` is stopped.
  struct StopService {
    std::filesystem::path pid_file;
    ~StopService() { (void)testing::run_shell("kill $(cat " + testing::shell_quote(pid_file.string()) + ")"); }
  } stop_service{pid_file};
  const std::string address = testing::read_file_bytes(address_file);
  const std::string owner_query = fmt::format(
      "dbus-send --bus={} --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications",
      testing::shell_quote(address));
  ASSERT_TRUE(testing::poll_until(
      [&] { return testing::shell_output(owner_query).find("boolean true") != std::string::npos; }));
  // libnotify connects to the session bus on its first notification, after this.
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
