// Health checks on a real engine against the built-in test server: a collection check's
// rows, grade and events, the error runs of targets that are gone, refused manual runs,
// timers that fire every second once the scheduler has started, and timers on a clock of
// the test's own that it sets forward past several fire times.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/cron/schedule_actions.h"
#include "core/runner/cron/schedule_run.h"
#include "core/runner/cron/schedule_runs_store.h"
#include "core/runner/cron/schedule_store.h"
#include "core/runner/cron/scheduler.h"
#include "core/runner/flow/flow_run.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_store.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/http/run_sync.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/secret_environment.h"
#include "tests/support/set_schedule_clock.h"

namespace corvanite {
namespace {

//! Every `run_finished` of the engine's schedules, shared with the subscriber.
struct CheckFeed {
  // Guards events, which the subscriber fills while the test thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<ScheduleEvent> events;

  // Waits until count finished runs of this schedule have arrived or the limit has passed, then
  // returns what was found: fewer on a timeout, possibly more than count otherwise. A count of 0
  // returns at once with the runs seen so far, and a limit of 0 takes a look without waiting.
  std::vector<ScheduleRunFinishedEvent> finished(const std::string& schedule_id, std::size_t count,
                                                 std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    std::vector<ScheduleRunFinishedEvent> found;
    changed.wait_for(lock, limit, [&] {
      // The predicate runs again on each wake-up and scans the whole list, so runs found in an
      // earlier pass would be counted twice without this.
      found.clear();
      for (const ScheduleEvent& event : events) {
        const auto* end = std::get_if<ScheduleRunFinishedEvent>(&event);
        if (end && end->run.schedule_id == schedule_id) found.push_back(*end);
      }
      return found.size() >= count;
    });
    return found;
  }
};

class ScheduleRunTest : public testing::EngineFixture {
 protected:
  // The server is started first because debug_url needs its port. The callback holds its own
  // shared pointer to the feed, so an event delivered late still has somewhere to go.
  ScheduleRunTest() {
    port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
    subscriber_ = add_schedule_subscriber(*engine.schedules, [feed = feed_](ScheduleEvent event) {
      std::lock_guard lock(feed->mutex);
      feed->events.push_back(std::move(event));
      feed->changed.notify_all();
      // True keeps the subscription; the destructor ends it.
      return true;
    });
  }
  // Runs after the constructor and before the test body, so the path is set before a request's
  // test script needs the script host. The last argument replaces a value already in the
  // environment.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }
  // Runs before the base fixture is torn down, while the engine is still there to unsubscribe from
  // and to look the server up in.
  ~ScheduleRunTest() override {
    remove_schedule_subscriber(*engine.schedules, subscriber_);
    stop_debug_server(*local_server(engine, kTestServerId));
  }

  // The rest may carry a query, as in "fast-ok?status=500".
  std::string debug_url(const std::string& rest) const {
    return fmt::format("http://127.0.0.1:{}/__debug/{}", port_, rest);
  }
  // Writes the files before registering the folder. The id is fixed, so a test calls this once
  // with everything it needs. The ASSERT leaves only this helper on failure; the test itself goes
  // on.
  void add_collection(const std::vector<std::pair<std::string, std::string>>& files) {
    const auto root = dir.path() / "collections" / "col-checks";
    testing::write_file(root / "collection.yaml", "id: col-checks\nname: Checks\n");
    for (const auto& [path, text] : files) testing::write_file(root / path, text);
    auto registered =
        register_collection(*engine.collections, "col-checks", "ws-default", "Checks", root, CollectionFormat::Yaml);
    ASSERT_TRUE(registered) << registered.error().message;
  }
  // The default expression means midnight on 1 January, which keeps a schedule meant for manual
  // runs from coming due. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value; if saving fails, the unsaved schedule is returned.
  Schedule saved(std::string name, ScheduleTarget target, std::string cron = "0 0 1 1 *", bool enabled = true) {
    Schedule schedule;
    schedule.name = std::move(name);
    schedule.cron = std::move(cron);
    schedule.target = std::move(target);
    schedule.enabled = enabled;
    auto stored = save_schedule(engine, schedule);
    EXPECT_TRUE(stored) << stored.error().message;
    return stored ? *stored : schedule;
  }
  // Blocks the test thread until the run has ended. A refused run comes back as an error, whereas
  // a check that could not be carried out is a value with the status Error.
  Result<ScheduleRun> run_now(const std::string& id) {
    return testing::run_sync(*engine.runtime, schedule_run_now(engine, id));
  }

  // Counts the start events received so far and does not wait, so a caller polls it or first waits
  // for an event that comes later.
  std::size_t runs_started(const std::string& schedule_id) {
    std::lock_guard lock(feed_->mutex);
    return static_cast<std::size_t>(std::count_if(feed_->events.begin(), feed_->events.end(), [&](const auto& event) {
      const auto* start = std::get_if<ScheduleRunStartedEvent>(&event);
      return start && start->schedule_id == schedule_id;
    }));
  }

  // Initialised before the constructor body, which hands a copy of the pointer to the subscriber.
  std::shared_ptr<CheckFeed> feed_ = std::make_shared<CheckFeed>();
  std::uint64_t subscriber_ = 0;
  std::uint16_t port_ = 0;
};

TEST_F(ScheduleRunTest, ACollectionCheckGradesEveryRequestInOrder) {
  // Nothing is meant to listen on this port, so the third request gets no response at all and ends
  // as Error, where the second gets a 500 and ends as Fail.
  const std::uint16_t closed = testing::free_tcp_port();
  // The numbers in the file names give the order the rows are checked in. The doubled braces of
  // the script are format escapes and reach the file as single ones.
  add_collection({{"1-ok.yaml", fmt::format("id: r-ok\nname: Ok\nurl: '{}'\n", debug_url("fast-ok"))},
                  {"2-bad.yaml", fmt::format("id: r-bad\nname: Bad\nurl: '{}'\ntest_script: \"pm.test('is 200', () => "
                                             "{{ if (pm.response.code !== 200) throw new Error('got ' + "
                                             "pm.response.code); }});\"\n",
                                             debug_url("fast-ok?status=500"))},
                  {"3-closed.yaml", fmt::format("id: r-closed\nname: Closed\nurl: 'http://127.0.0.1:{}/x'\n", closed)}});
  const Schedule schedule = saved("Checks", ScheduleCollectionTarget{"col-checks", std::nullopt});
  const auto run = run_now(schedule.id);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->trigger, ScheduleRunTrigger::Manual);
  EXPECT_EQ(run->status, ScheduleRunStatus::Failed);
  EXPECT_EQ(run->message, "2 of 3 requests failed");
  ASSERT_EQ(run->results.size(), 3u);
  EXPECT_EQ(run->results[0].outcome, CellOutcome::Pass);
  EXPECT_EQ(run->results[1].outcome, CellOutcome::Fail);
  EXPECT_EQ(run->results[1].status_code, 500);
  EXPECT_EQ(run->results[1].error, "is 200: Error: got 500");  // the full test text
  EXPECT_EQ(run->results[2].outcome, CellOutcome::Error);
  EXPECT_EQ(run->results[2].name, "Closed");
  // One of three passed. The failed send counts against the rate but not in the maximum on the
  // next line, which is taken from the two answered requests.
  EXPECT_EQ(run->pass_rate, 33.3);
  EXPECT_EQ(run->max_ms, std::max(run->results[0].duration_ms, run->results[1].duration_ms));
  EXPECT_EQ(run->tests_failed, 1u);
  // Each answered request can be found among the recent ones under the run's id and its row index,
  // counted from 0.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(engine.http.recent->find(fmt::format("schedule:{}:{}", run->id, i)), nullptr) << i;
  }
  const auto finished = feed_->finished(schedule.id, 1, std::chrono::seconds(5));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].alert);
  // The event carries the same run that the manual call returned, down to its rows.
  EXPECT_EQ(finished[0].run, *run);
  const auto stored = list_schedule_runs(engine.storage, schedule.id, 10);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 1u);
}

// A collection check's stored run and its `run_finished` keep no secret its sends used: a
// failed send's message quoting the host a template placed (a long secret and a short one)
// and the failed tests' whole texts are masked, and still say what failed; so is a long
// secret that a first request's test quotes and only a later one places.
TEST_F(ScheduleRunTest, ACollectionChecksRowsKeepNoSecretTheSendsUsed) {
  const std::string api_key = "k7qm2vx9pl4st8wz1nb5cr3e";  // 24 bytes, a host name's letters
  const std::string short_key = "q9shortk3y";              // 10 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}, {"skey", short_key}}));
  // The id serves as the name too, which is what the rows are recognised by. The script goes into
  // a double-quoted YAML text, so the scripts below use single quotes.
  const auto request = [](std::string id, std::string url, std::string test_script = "") {
    std::string text = fmt::format("id: {}\nname: {}\nurl: '{}'\n", id, id, url);
    if (!test_script.empty()) text += fmt::format("test_script: \"{}\"\n", test_script);
    return text;
  };
  // The double braces stay as they are, because these texts are arguments of a format call and not
  // its format string. They reach the files as templates and are filled in when the request is
  // sent. This first request places no secret in its URL; its test alone quotes one.
  add_collection({{"0-quotes.yaml", request("quotes", debug_url("fast-ok"),
                                            "pm.test('quotes', () => pm.expect(pm.environment.get('apiKey'))"
                                            ".to.eql('elsewhere'));")},
                  {"1-far.yaml", request("far", "http://{{apiKey}}.invalid/")},
                  {"2-short.yaml", request("short", "http://{{skey}}.invalid/")},
                  {"3-checked.yaml", request("checked", debug_url("fast-ok?k={{skey}}&a={{apiKey}}"),
                                             "pm.test('sent ' + pm.environment.get('skey'), () => pm.expect("
                                             "pm.environment.get('apiKey') + '/' + pm.environment.get('skey'))"
                                             ".to.eql('elsewhere'));")}});
  const Schedule schedule = saved("Secrets", ScheduleCollectionTarget{"col-checks", std::nullopt});
  const auto run = run_now(schedule.id);
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_EQ(run->results.size(), 4u);
  EXPECT_EQ(run->results[0].name, "quotes");
  // A find result of 0 means the text begins with the test's name; the mask must come somewhere
  // after it.
  EXPECT_EQ(run->results[0].error.value_or("").find("quotes: "), 0u) << run->results[0].error.value_or("");
  EXPECT_NE(run->results[0].error.value_or("").find("********"), std::string::npos);
  // The .invalid domain is reserved and never resolves, so both sends fail in the lookup with a
  // message that quotes the host. The long and the short secret must give the same masked text.
  for (std::size_t host = 1; host < 3; ++host) {
    EXPECT_EQ(run->results[host].outcome, CellOutcome::Error);
    EXPECT_NE(run->results[host].error.value_or("").find("DNS lookup failed for '********.invalid'"),
              std::string::npos)
        << run->results[host].error.value_or("");
  }
  EXPECT_EQ(run->results[3].outcome, CellOutcome::Fail);
  const std::string tests = run->results[3].error.value_or("");
  // This test has the short secret in its own name, so the mask is needed in the title as well as
  // in the assertion's message.
  EXPECT_TRUE(tests.starts_with("sent ********: ")) << tests;
  EXPECT_NE(tests.find("********/********"), std::string::npos) << tests;

  const std::vector<std::string> secrets{api_key, short_key};
  EXPECT_TRUE(testing::holds_no_secret(write_schedule_run_json(*run), secrets));
  // Joins the columns into one text, so a single search covers the whole stored row.
  const std::string stored = query_text("SELECT id || schedule_id || started_at || status || run_json "
                                        "FROM schedule_runs WHERE id = '" + run->id + "'");
  // Shows that the row was found and still names the failure; an empty text would pass the next
  // check without proving anything.
  EXPECT_NE(stored.find("********.invalid"), std::string::npos) << stored;
  EXPECT_TRUE(testing::holds_no_secret(stored, secrets));
  const auto finished = feed_->finished(schedule.id, 1, std::chrono::seconds(5));
  ASSERT_EQ(finished.size(), 1u);
  // The event is not searched itself. Being equal to the returned run, which was, extends that
  // result to it.
  EXPECT_EQ(finished[0].run, *run);
}

TEST_F(ScheduleRunTest, TargetsThatAreGoneGiveErrorRunsAndRefusalsSendNothing) {
  // Gives the collection a folder that holds no request, for the "empty folder" case.
  add_collection({{"grpc/folder.yaml", "name: Grpc\n"}});
  // A collection whose folder is gone (moved, or not on the checked-out branch) is listed
  // empty: its check says so, naming the folder, and not that it holds no request.
  const auto moved = dir.path() / "collections" / "moved-away";
  // The folder is never created, and registering it must succeed all the same: the missing folder
  // is reported by the check.
  ASSERT_TRUE(register_collection(*engine.collections, "col-moved", "ws-default", "Moved", moved, CollectionFormat::Yaml));
  const std::string moved_away = fmt::format(
      "The folder '{}' of the collection 'Moved' is not there (moved, renamed, or not on the checked-out branch)",
      moved.string());
  struct Case {
    std::string name;
    ScheduleTarget target;
    std::string message;
  };
  // The last but one case asks for a folder inside the missing collection and must still name the
  // collection's own folder, not claim that there is nothing to check.
  const std::vector<Case> cases = {
      {"no collection", ScheduleCollectionTarget{"col-gone", std::nullopt},
       "The collection of this schedule no longer exists."},
      {"empty folder", ScheduleCollectionTarget{"col-checks", "grpc"},
       "There are no HTTP requests to check in this collection / folder."},
      {"the collection's folder gone", ScheduleCollectionTarget{"col-moved", std::nullopt}, moved_away},
      {"a folder inside a collection whose folder is gone", ScheduleCollectionTarget{"col-moved", "api"}, moved_away},
      {"no flow", ScheduleFlowTarget{"flow-gone"}, "The flow of this schedule no longer exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Schedule schedule = saved(c.name, c.target, "0 0 1 1 *", false);  // a disabled one runs by hand
    const auto run = run_now(schedule.id);
    // A target that is gone does not refuse the run. It gives a run with the status Error and no
    // rows, and subscribers still get its finished event.
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, ScheduleRunStatus::Error);
    EXPECT_EQ(run->message, c.message);
    EXPECT_TRUE(run->results.empty());
    EXPECT_EQ(run->pass_rate, 0.0);
    EXPECT_EQ(feed_->finished(schedule.id, 1, std::chrono::seconds(5)).size(), 1u);
  }
  // An unknown schedule has no run to put the problem in, so the call itself fails.
  const auto unknown = run_now("x");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, CoreErrorKind::NotFound);
  EXPECT_EQ(unknown.error().message, "Schedule 'x' not found");

  const Schedule busy = saved("busy", ScheduleFlowTarget{"flow-gone"});
  {
    // Marks the schedule as running by hand, which makes it busy without a real check to time. The
    // inner block gives the lock back before run_now has to consult the same set.
    std::lock_guard lock(engine.schedules->running_mutex);
    engine.schedules->running.insert(busy.id);
  }
  const auto refused = run_now(busy.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "This check is already running.");
  // With a limit of zero this looks at what has already arrived: the refusal must not have
  // announced a finished run.
  EXPECT_TRUE(feed_->finished(busy.id, 1, std::chrono::milliseconds(0)).empty());
}

TEST_F(ScheduleRunTest, AFlowCheckGradesItsHttpNodes) {
  const auto node = [](std::string id, FlowNodeConfig config, std::string label = "") {
    return FlowNode{id, id, std::move(label), 0, 0, std::move(config)};
  };
  const auto http = [this](std::string rest) {
    FlowHttpConfig config;
    config.url = debug_url(rest);
    // Makes the 500 answer fail the node, which then leaves by its "error" output.
    config.fail_on_error_status = true;
    return FlowNodeConfig{std::move(config)};
  };
  struct Case {
    std::string name;
    std::vector<FlowNode> nodes;
    std::vector<FlowEdge> edges;
    ScheduleRunStatus status;
    std::string message;
    std::size_t rows;
  };
  const FlowNodeConfig start{FlowStartSettings{}};
  // In the first case the failed node's error wire leads on to "e", so the flow can continue, yet
  // the check still counts the node as 1 failed of 2. In the second a blank condition fails the
  // flow; there are no HTTP rows to count, so the flow's own message is used, led by the node's
  // label.
  const std::vector<Case> cases = {
      {"one of two failed on its error wire",
       {node("s", start), node("a", http("fast-ok"), "Ok"), node("b", http("fast-ok?status=500"), "Bad"),
        node("e", FlowNodeConfig{FlowDelaySettings{0}})},
       {FlowEdge{"sa", "s", "out", "a"}, FlowEdge{"ab", "a", "out", "b"}, FlowEdge{"be", "b", "error", "e"}},
       ScheduleRunStatus::Failed, "1 of 2 requests failed", 2},
      {"a flow failing without HTTP nodes",
       {node("s", start), node("c", FlowNodeConfig{FlowConditionSettings{" "}}, "Check")},
       {FlowEdge{"sc", "s", "out", "c"}}, ScheduleRunStatus::Failed, "Check: The condition is empty.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowDocument document;
    document.name = c.name;
    document.nodes = c.nodes;
    document.edges = c.edges;
    const auto flow = save_flow(engine, document);
    ASSERT_TRUE(flow) << flow.error().message;
    const Schedule schedule = saved(c.name, ScheduleFlowTarget{flow->id});
    const auto run = run_now(schedule.id);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, c.status);
    EXPECT_EQ(run->message, c.message);
    EXPECT_EQ(run->results.size(), c.rows);
    // Picks out the case with HTTP nodes. The first row's name is the node's label "Ok" and not
    // its id "a".
    if (c.rows == 2) {
      EXPECT_EQ(run->results[0].name, "Ok");
      EXPECT_EQ(run->results[0].status_code, 200);
      EXPECT_EQ(run->results[1].status_code, 500);
      EXPECT_EQ(run->results[1].error, "The server answered 500 Internal Server Error.");
    }
  }

  // A flow that is already running gives an error run.
  FlowDocument slow;
  slow.name = "Slow";
  slow.nodes = {node("s", start), node("d", FlowNodeConfig{FlowDelaySettings{60000}})};
  slow.edges = {FlowEdge{"sd", "s", "out", "d"}};
  const auto stored = save_flow(engine, slow);
  ASSERT_TRUE(stored);
  // The one-minute delay keeps this flow running while the check tries to start it again.
  ASSERT_TRUE(start_flow_run(engine, *stored, FlowTrigger::Manual));
  const Schedule busy = saved("busy flow", ScheduleFlowTarget{stored->id});
  const auto run = run_now(busy.id);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->status, ScheduleRunStatus::Error);
  EXPECT_EQ(run->message, "Invalid configuration: \"Slow\" is already running. Stop it first.");
  // Ends the delay now, so the flow does not run on for the rest of its minute.
  cancel_flow_run(*engine.flows, stored->id);
}

TEST_F(ScheduleRunTest, TimersFireEverySecondOnceTheSchedulerStarted) {
  add_collection({{"ok.yaml", fmt::format("id: r-ok\nname: Ok\nurl: '{}'\n", debug_url("fast-ok"))}});
  // Six fields, the first being seconds, so this comes due each second.
  const Schedule every_second = saved("tick", ScheduleCollectionTarget{"col-checks", std::nullopt}, "*/1 * * * * *");
  saved("off", ScheduleCollectionTarget{"col-checks", std::nullopt}, "*/1 * * * * *", false);
  EXPECT_EQ(armed_schedule_count(*engine.schedules), 0u);
  // The fallback of 99 turns a failed start into a mismatch instead of a plausible count. One
  // timer is armed of the two schedules, as the other is disabled.
  EXPECT_EQ(schedule_start(engine).value_or(99), 1u);
  EXPECT_EQ(schedule_start(engine).value_or(99), 1u);  // a second start arms nothing
  const auto finished = feed_->finished(every_second.id, 2, std::chrono::seconds(10));
  // At least two, since further runs may finish between the wait ending and the list being copied.
  ASSERT_GE(finished.size(), 2u);
  for (const auto& end : finished) {
    EXPECT_EQ(end.run.trigger, ScheduleRunTrigger::Schedule);
    EXPECT_EQ(end.run.status, ScheduleRunStatus::Passed);
  }
  // Deleting the schedule ends its timer: at most a run already under way still ends.
  ASSERT_TRUE(delete_schedule(engine, every_second.id).value_or(false));
  EXPECT_EQ(armed_schedule_count(*engine.schedules), 0u);
  // The count of 0 makes this return at once with the number of runs seen up to the deletion.
  const std::size_t after_delete = feed_->finished(every_second.id, 0, std::chrono::milliseconds(0)).size();
  // Asks for one run more than is allowed, so in the expected case the wait lasts its full 2.5
  // seconds, long enough for a surviving timer to fire twice.
  EXPECT_LE(feed_->finished(every_second.id, after_delete + 2, std::chrono::milliseconds(2500)).size(),
            after_delete + 1);
}

TEST_F(ScheduleRunTest, AClockSetForwardFiresEachMissedTimeAndThoseMeetingARunningCheckRunNothing) {
  // A listener that never accepts: the check's request waits on it until it is closed.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free one. The system completes connections to a listening
  // socket by itself, so the request connects and then waits for an answer.
  boost::asio::ip::tcp::acceptor holding(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  add_collection({{"held.yaml", fmt::format("id: r-held\nname: Held\nurl: 'http://127.0.0.1:{}/x'\n",
                                            holding.local_endpoint().port())}});
  constexpr std::int64_t kMinute = 1'800'000'000;  // a whole minute in every time zone
  // Starts half a minute in, so the first fire time is 30 seconds ahead, at kMinute + 60.
  auto clock = std::make_shared<testing::SetScheduleClock>(kMinute + 30);
  // The clock has to be in place before the scheduler starts, so that the timer takes its first
  // reading from it.
  engine.schedules->clock = clock;
  const Schedule schedule = saved("each minute", ScheduleCollectionTarget{"col-checks", std::nullopt}, "* * * * *");
  ASSERT_EQ(schedule_start(engine).value_or(0), 1u);
  // The clock may move only once the timer sleeps toward the first fire time. Moved earlier, the
  // timer could start from the later time and miss nothing.
  ASSERT_TRUE(testing::poll_until([&] { return clock->sleeping_toward() == kMinute + 60; }));

  // Past three fire times: the timer fires each of them without the clock moving on and
  // goes to sleep toward the fourth. The first starts the check, which holds; the two
  // that meet it start nothing and end.
  clock->set(kMinute + 3 * 60 + 30);
  // The clock now stands at kMinute + 210, past the fire times at 60, 120 and 180, so the next
  // sleep is toward 240. Waiting for two tasks as well makes sure the fires that met the running
  // check have ended.
  ASSERT_TRUE(testing::poll_until([&] {
    return clock->sleeping_toward() == kMinute + 4 * 60 && engine.schedules->tasks->size() == 2;  // timer + check
  }));
  // Start events come through the subscriber, so the count is polled. It must be one although
  // three fire times have passed.
  ASSERT_TRUE(testing::poll_until([&] { return runs_started(schedule.id) == 1; }));
  EXPECT_TRUE(schedule_run_in_progress(*engine.schedules, schedule.id));

  holding.close();  // the held request fails; its run ends
  const auto first = feed_->finished(schedule.id, 1, std::chrono::seconds(10));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].run.trigger, ScheduleRunTrigger::Schedule);
  // The held request still gives its row, as a request that failed.
  EXPECT_EQ(first[0].run.results.size(), 1u);
  // The fire times that met the running check leave no entry in the history. A failed query reads
  // as an empty list and so fails the comparison.
  EXPECT_EQ(list_schedule_runs(engine.storage, schedule.id, 10).value_or(std::vector<ScheduleRun>{}).size(), 1u);

  // The next fire time, with nothing running, starts the next run.
  clock->set(kMinute + 4 * 60 + 30);
  // At kMinute + 270 the fire time at 240 is past. The listener is closed by now, so this request
  // cannot be answered, but a run that fails still finishes and is counted.
  EXPECT_EQ(feed_->finished(schedule.id, 2, std::chrono::seconds(10)).size(), 2u);
  EXPECT_EQ(runs_started(schedule.id), 2u);
}

TEST_F(ScheduleRunTest, AnExpressionWithoutAFutureTimeEndsItsTimerWhichStillCounts) {
  add_collection({{"ok.yaml", fmt::format("id: r-ok\nname: Ok\nurl: '{}'\n", debug_url("fast-ok"))}});
  // Seven fields, the last a year: the only time this matches lies in 2020.
  saved("last year", ScheduleCollectionTarget{"col-checks", std::nullopt}, "0 0 0 1 1 * 2020");
  EXPECT_EQ(schedule_start(engine).value_or(0), 1u);
  // The timer's task finds no time to sleep toward and ends by itself.
  ASSERT_TRUE(testing::poll_until([&] { return engine.schedules->tasks->size() == 0; }));
  // The schedule stays armed although its task is gone, so the second start below finds it there
  // and has nothing to arm.
  EXPECT_EQ(armed_schedule_count(*engine.schedules), 1u);
  EXPECT_EQ(schedule_start(engine).value_or(0), 1u);
}

// Twenty timers firing every second, each check a task of its own, for the sanitizer
// builds to watch the running set, the subscriber list and the history writes.
TEST_F(ScheduleRunTest, ConcurrencyTwentySchedulesFiringEverySecond) {
  // The twenty schedules share one collection and one request, so their checks overlap on the same
  // files and the same server.
  add_collection({{"ok.yaml", fmt::format("id: r-ok\nname: Ok\nurl: '{}'\n", debug_url("fast-ok"))}});
  std::vector<Schedule> schedules;
  for (int i = 0; i < 20; ++i) {
    schedules.push_back(saved("tick " + std::to_string(i), ScheduleCollectionTarget{"col-checks", std::nullopt},
                              "*/1 * * * * *"));
  }
  ASSERT_EQ(schedule_start(engine).value_or(0), 20u);
  for (const Schedule& schedule : schedules) {
    SCOPED_TRACE(schedule.name);
    // The feed keeps the events of all schedules, so while one is waited for the others' runs are
    // collected too, and later turns of the loop may return at once.
    const auto finished = feed_->finished(schedule.id, 3, std::chrono::seconds(20));
    ASSERT_GE(finished.size(), 3u);
    for (const auto& end : finished) EXPECT_EQ(end.run.status, ScheduleRunStatus::Passed);
  }
  // Takes the timers away but leaves the schedules saved, unlike deleting them. A check already
  // under way is not waited for here.
  for (const Schedule& schedule : schedules) unarm_schedule(*engine.schedules, schedule.id);
  EXPECT_EQ(armed_schedule_count(*engine.schedules), 0u);
}

}  // namespace
}  // namespace corvanite
