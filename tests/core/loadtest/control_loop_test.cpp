// The control loop against nginx: the request limit, users parked and rejoining as a
// ramp falls and rises, a cancel that came before the first tick, and the spacing of
// the live points.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/loadtest/run/control_loop.h"
#include "core/loadtest/run/running_slot.h"
#include "tests/core/loadtest/load_client_peers.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using testing::LoadClientRig;
using testing::LoadNginx;

class ControlLoopNginxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nginx = new LoadNginx(); }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }

  LoadRunInputs inputs(const LoadProfile& profile, const std::string& path) {
    LoadRunInputs in;
    auto plan = build_load_plan(profile);
    EXPECT_TRUE(plan) << plan.error().message;
    in.plan = *plan;
    in.run_id = "run-1";
    in.warnings = {"from the start"};
    PreparedLoadRequest p;
    p.name = "ok";
    p.method = "GET";
    p.url = "http://127.0.0.1:" + std::to_string(nginx->port) + path;
    in.requests.push_back(*build_load_request(std::move(p), 0, nginx->port));
    in.endpoints.push_back(LoadClientRig::endpoint(nginx->port));
    in.success_ranges = {{200, 299}};
    in.send_event = [this](const LoadTestEvent&) {
      ++events;
      return true;
    };
    // Each user on a strand of its own beside the loop's, as on the engine's send lanes.
    in.user_executor = [this] { return boost::asio::any_io_executor(boost::asio::make_strand(rig.io)); };
    return in;
  }

  static LoadNginx* nginx;
  LoadClientRig rig;
  std::atomic<int> events{0};
};
LoadNginx* ControlLoopNginxTest::nginx = nullptr;

LoadProfile fixed(std::uint32_t vus, std::uint32_t duration_ms) {
  LoadProfile profile;
  profile.kind = LoadProfileKind::Fixed;
  profile.vus = vus;
  profile.duration_ms = duration_ms;
  return profile;
}

TEST_F(ControlLoopNginxTest, RequestLimitEndsTheRunWithItsWarning) {
  const std::size_t before = nginx->log().size();
  auto in = inputs(fixed(50, 60000), "/ok?limit");
  in.max_requests = 100;
  const auto measured = rig.run_on_strand(run_load_test(std::move(in)));
  EXPECT_EQ(measured.status, LoadTestStatus::Completed);
  ASSERT_EQ(measured.warnings.size(), 2u);
  EXPECT_EQ(measured.warnings[0], "from the start");
  EXPECT_EQ(measured.warnings[1], "Stopped after the request limit of 100 requests.");
  ASSERT_TRUE(nginx->wait_for_log(before + 100));
  std::size_t lines = 0;
  for (const auto& line : nginx->log()) lines += line.uri == "/ok?limit";
  EXPECT_EQ(lines, 100u);
}

TEST_F(ControlLoopNginxTest, FallingRampParksUsersAndARisingOneBringsThemBack) {
  LoadProfile profile;
  profile.kind = LoadProfileKind::Ramp;
  profile.start_vus = 100;
  profile.stages = {{600, 100}, {0, 10}, {600, 10}, {0, 100}, {600, 100}};
  auto in = inputs(profile, "/ok?ramp");
  in.think_time_ms = 10;
  const auto measured = rig.run_on_strand(run_load_test(std::move(in)));
  EXPECT_EQ(measured.status, LoadTestStatus::Completed);
  EXPECT_EQ(measured.spawned_vus, 100u);
  std::uint32_t lowest_late = 1000;
  std::uint32_t highest_end = 0;
  for (const auto& point : measured.timeline) {
    if (point.t_ms >= 900 && point.t_ms < 1200) lowest_late = std::min(lowest_late, point.active_vus);
    if (point.t_ms >= 1500) highest_end = std::max(highest_end, point.active_vus);
  }
  EXPECT_EQ(lowest_late, 10u) << "the surplus users idle";
  EXPECT_EQ(highest_end, 100u) << "and rejoin";
}

//! Runs the loop as the run task of `slot` and hands back what it measured.
boost::asio::awaitable<void> control_loop_as_run_task(LoadRunInputs in, std::shared_ptr<std::promise<LoadRunMeasured>> out) {
  out->set_value(co_await run_load_test(std::move(in)));
}

TEST_F(ControlLoopNginxTest, CancelBeforeTheFirstTickEndsTheRunCancelled) {
  ActiveLoadTest slot;
  ASSERT_TRUE(slot.claim("run-1"));
  ASSERT_TRUE(slot.cancel("run-1"));  // as the cancel command does while the target is still prepared
  auto out = std::make_shared<std::promise<LoadRunMeasured>>();
  auto measuring = out->get_future();
  ASSERT_TRUE(slot.start(boost::asio::make_strand(rig.io), control_loop_as_run_task(inputs(fixed(5, 60000), "/ok"), out)));
  ASSERT_EQ(measuring.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto measured = measuring.get();
  EXPECT_EQ(measured.status, LoadTestStatus::Cancelled);
  EXPECT_EQ(measured.warnings.size(), 1u) << "no request-limit warning";
  EXPECT_TRUE(measured.timeline.empty());
}

// What the loop decides, whatever a loaded machine does to its wakes: each point comes at
// least 250 ms after the previous one by its own time, on a tick of the 50 ms grid that was
// due less than 300 ms after the previous point (the first tick at or after 250 ms). A tick
// that wakes late makes its point late by as much, and that is not the loop's to answer for.
TEST_F(ControlLoopNginxTest, PointsComeFrom250MsOnAtMost300MsApart) {
  auto in = inputs(fixed(2, 1600), "/ok");
  in.think_time_ms = 5;
  const auto measured = rig.run_on_strand(run_load_test(std::move(in)));
  ASSERT_GE(measured.timeline.size(), 4u);
  ASSERT_EQ(measured.points_due_ms.size(), measured.timeline.size());
  EXPECT_GE(measured.timeline.front().t_ms, 250u);
  const std::int64_t grid = kLoadTickPeriod.count();
  const std::int64_t first_due = measured.points_due_ms.front();
  for (std::size_t i = 0; i < measured.timeline.size(); ++i) {
    SCOPED_TRACE(fmt::format("point {} at {} ms, due at {} ms", i, measured.timeline[i].t_ms,
                             measured.points_due_ms[i]));
    const std::int64_t own = measured.timeline[i].t_ms;
    const std::int64_t due = measured.points_due_ms[i];
    EXPECT_LE(due, own);
    EXPECT_EQ((due - first_due) % grid, 0);
    if (i == 0) continue;
    const std::int64_t previous = measured.timeline[i - 1].t_ms;
    EXPECT_GE(own - previous, kLoadPointPeriod.count());
    EXPECT_LE(due - previous, kLoadPointPeriod.count() + grid);
  }
  EXPECT_EQ(events.load(), static_cast<int>(measured.timeline.size()));
}

//! A user that ignores the stop: its one long wait ends only by the loop's abort, and a
//! wait that ended otherwise would be recorded as a request.
boost::asio::awaitable<void> user_ignoring_the_stop(std::shared_ptr<std::atomic<bool>> aborted,
                                                    std::shared_ptr<LoadRunShared> run, std::uint32_t vu) {
  boost::asio::steady_timer stuck(co_await boost::asio::this_coro::executor, std::chrono::seconds(60));
  auto [ec] = co_await stuck.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) {
    aborted->store(true);
    co_return;
  }
  record_load_result(*run->shards[vu % run->shards.size()], 0, 1000, LoadOutcome::ok(200));
}

TEST_F(ControlLoopNginxTest, ConcurrentUserStuckAfterTheStopIsAbortedAfterTheGraceAndUncounted) {
  auto aborted = std::make_shared<std::atomic<bool>>(false);
  auto in = inputs(fixed(1, 1000), "/ok");
  in.stop_grace = std::chrono::milliseconds(300);
  in.user_task = [aborted](std::shared_ptr<LoadRunShared> run, std::uint32_t vu) {
    return user_ignoring_the_stop(aborted, std::move(run), vu);
  };
  const auto begun = std::chrono::steady_clock::now();
  const auto measured = rig.run_on_strand(run_load_test(std::move(in)));
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(measured.aborted_vus, 1u);
  EXPECT_GE(took, std::chrono::milliseconds(1250)) << "the run, then the whole grace";
  EXPECT_LT(took, std::chrono::seconds(5));
  corvanite::testing::poll_until([&] { return aborted->load(); }, std::chrono::seconds(5));
  EXPECT_TRUE(aborted->load()) << "the abort reaches the stuck user";
  for (const auto& shard : measured.run->shards) {
    std::lock_guard hold(shard->lock);
    EXPECT_EQ(shard->requests, 0u);
    EXPECT_EQ(shard->targets[0].requests, 0u);
  }
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

//! HTTP/1.1 with kept connections, each request served under one lock; request number
//! 400 holds the lock for 1 s, so the whole server stalls once.
constexpr const char* kStallingRecorder = R"(
import http.server, socketserver, threading, time, sys
lock = threading.Lock()
count = [0]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    disable_nagle_algorithm = True
    def log_message(self, *args): pass
    def do_GET(self):
        with lock:
            count[0] += 1
            if count[0] == 400: time.sleep(1)
        self.send_response(200)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'ok')
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = Server(('127.0.0.1', 0), Handler)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

TEST(ControlLoopPacing, StalledServerShowsAsALowerRateNotInThePercentiles) {
  testing::PythonPeer recorder(kStallingRecorder);
  LoadClientRig rig;
  LoadProfile profile;
  profile.kind = LoadProfileKind::Rps;
  profile.vus = 4;
  profile.rps = 200;
  profile.duration_ms = 10000;
  LoadRunInputs in;
  in.plan = *build_load_plan(profile);
  in.run_id = "run-co";
  PreparedLoadRequest p;
  p.name = "ok";
  p.method = "GET";
  p.url = "http://127.0.0.1:" + std::to_string(recorder.port) + "/";
  in.requests.push_back(*build_load_request(std::move(p), 0, recorder.port));
  in.endpoints.push_back(LoadClientRig::endpoint(recorder.port));
  in.success_ranges = {{200, 299}};
  in.send_event = [](const LoadTestEvent&) { return true; };
  const auto measured = rig.run_on_strand(run_load_test(std::move(in)));

  HdrHistogram all = new_latency_histogram(3);
  for (const auto& shard : measured.run->shards) {
    std::lock_guard hold(shard->lock);
    all.merge(shard->latency);
  }
  all.merge(measured.stats.latency);
  ASSERT_GT(all.total_count(), 1000u);
  std::uint64_t near_a_second = 0;
  all.for_each_recorded([&](const HdrHistogram::RecordedValue& recorded) {
    if (recorded.lowest >= 500'000) near_a_second += recorded.count;
  });
  EXPECT_GE(all.max(), 900'000u) << "the request that met the stall waited it out";
  EXPECT_GE(near_a_second, 1u);
  EXPECT_LE(near_a_second, 4u) << "only the requests in flight carry the stall";
  // Had the missed slots been sent late and timed from their slot, about a tenth of the
  // requests would carry part of the second: p99 would sit near it. A loaded machine's
  // ordinary latency stays far below half of it.
  EXPECT_LT(all.value_at_quantile(0.99), 400'000u) << "p99 stays at the usual latency";
  const double rate = static_cast<double>(all.total_count()) / 10.0;
  EXPECT_LT(rate, 195.0) << "the missed slots are not sent";
  // The points show the dip.
  double lowest = 1e9;
  for (const auto& point : measured.timeline) {
    if (point.t_ms > 1000 && point.t_ms < 9000) lowest = std::min(lowest, point.rps);
  }
  EXPECT_LT(lowest, 150.0);
}

}  // namespace
}  // namespace corvanite
