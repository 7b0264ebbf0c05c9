// A load test from its start to its stored report, on a real engine against nginx: the
// success statuses, the events in their order (started before the answer, ticks, the
// final point, finished equal to the stored report), the configuration cleared of the
// tab's secrets, the slot freed before `finished` and on a failed start, and a run whose
// history write waits while the sqlite3 tool holds the database.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/commands.h"
#include "core/loadtest/run/finish.h"
#include "core/loadtest/run/running_slot.h"
#include "core/loadtest/start.h"
#include "core/loadtest/store.h"
#include "core/runtime/runtime.h"
#include "tests/core/loadtest/load_client_peers.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/secret_environment.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using testing::LoadNginx;

TEST(LoadSuccessStatuses, PiecesParseIntoRangesOrFailOnTheFirstBadPiece) {
  using Ranges = LoadSuccessRanges;
  struct Case {
    const char* text;
    Ranges ranges;
    const char* bad = nullptr;  //!< the quoted piece of the failure
  };
  const Case cases[] = {
      {"", {{100, 399}}},
      {" ,; ", {{100, 399}}},
      {"2xx", {{200, 299}}},
      {"0xx", {{0, 99}}},
      {"200-299, 304", {{200, 299}, {304, 304}}},
      {"+204", {{204, 204}}},
      {"304;200-299 304", {{304, 304}, {200, 299}, {304, 304}}},
      {"200 - 299", {}, "-"},
      {"299-200", {}, "299-200"},
      {"99", {}, "99"},
      {"1000", {}, "1000"},
      {"2XX", {}, "2XX"},
      {"20x", {}, "20x"},
      {"axx", {}, "axx"},
      {"200-", {}, "200-"},
      {"-5", {}, "-5"},
      {"65536", {}, "65536"},
      {"200,abc", {}, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_success_statuses(c.text);
    if (c.bad) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), std::string("'") + c.bad + "' is not a status code or range (e.g. 200-299, 304)");
    } else {
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(*parsed, c.ranges);
    }
  }
}

TEST(LoadStartTexts, DisplayNameAndProtocolLabel) {
  EXPECT_EQ(load_display_name("  Smoke \n", "GET /"), "Smoke");
  EXPECT_EQ(load_display_name(" \t", "GET /"), "GET /");
  auto endpoints = [](std::vector<bool> http2) {
    std::vector<std::unique_ptr<LoadEndpoint>> out;
    for (bool h2 : http2) {
      out.push_back(std::make_unique<LoadEndpoint>());
      out.back()->http2 = h2;
    }
    return out;
  };
  EXPECT_EQ(load_protocol_label(endpoints({false})), "HTTP/1.1");
  EXPECT_EQ(load_protocol_label(endpoints({true, true})), "HTTP/2");
  EXPECT_EQ(load_protocol_label(endpoints({false, true})), "HTTP/1.1 + HTTP/2");
}

RequestTabState tab_with_secrets(std::string url) {
  RequestTabState tab = new_request_tab("tab-7", "Checkout");
  tab.method = HttpMethod::Post;
  tab.url = std::move(url);
  tab.params = {KeyValueRow{"p1", "q", "1", "", false}};
  tab.headers = {KeyValueRow{"h1", "X-Token", "t0ken", "", true}};
  tab.body_mode = BodyMode::Raw;
  tab.raw_language = RawBodyLanguage::Json;
  tab.body = R"({"card":"4111"})";
  tab.url_encoded = {KeyValueRow{"u1", "a", "b", "", true}};
  tab.graphql_variables = R"({"v":1})";
  tab.auth.type = AuthType::Basic;
  tab.auth.basic = BasicAuth{"ada", "s3cret"};
  tab.pre_request_script = "pm.variables.set('x', 1)";
  tab.test_script = "pm.test('ok', () => {})";
  tab.network.client_cert_passphrase = "pass-phrase";
  tab.network.proxy_url = "http://proxyuser:proxypass@127.0.0.1:3128";
  tab.network.timeout_ms = 1234;
  return tab;
}

TEST(LoadUserLanes, UsersShareALaneInGroupsAndTheGroupsTakeTheLanesInTurn) {
  // Eight io threads give four send lanes; five groups wrap around onto the first lane.
  auto runtime = Runtime::make_shared(8, 1);
  auto next_user = load_user_lanes(runtime);
  std::vector<asio::any_io_executor> placed;
  for (std::size_t i = 0; i < 5 * kLoadUsersPerLane; ++i) placed.push_back(next_user());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    SCOPED_TRACE(i);
    const std::size_t group = i / kLoadUsersPerLane;
    EXPECT_TRUE(placed[i] == placed[group * kLoadUsersPerLane]) << "a group shares its lane";
    for (std::size_t other = 0; other < 4 && group < 4; ++other) {
      if (other != group) {
        EXPECT_FALSE(placed[i] == placed[other * kLoadUsersPerLane]) << "group " << other;
      }
    }
  }
  EXPECT_TRUE(placed[4 * kLoadUsersPerLane] == placed[0]);

  // One lane carries every user.
  auto small = Runtime::make_shared(2, 1);
  auto next_small = load_user_lanes(small);
  const asio::any_io_executor first = next_small();
  for (std::size_t i = 1; i < 3 * kLoadUsersPerLane; ++i) EXPECT_TRUE(next_small() == first) << i;
  runtime->shutdown();
  small->shutdown();
}

TEST(LoadStoredConfig, TabLosesItsSecretsAndContentsAndACollectionStaysAsItWas) {
  LoadTestConfig config;
  config.name = "Checkout";
  config.target = LoadRequestTarget{tab_with_secrets("http://127.0.0.1:1/pay")};
  const LoadTestConfig stored = stored_load_test_config(config);
  const RequestTabState& tab = std::get<LoadRequestTarget>(stored.target).tab;
  EXPECT_TRUE(tab.params.empty());
  EXPECT_TRUE(tab.headers.empty());
  EXPECT_EQ(tab.body, "");
  EXPECT_TRUE(tab.form_data.empty());
  EXPECT_TRUE(tab.url_encoded.empty());
  EXPECT_EQ(tab.graphql_variables, "");
  EXPECT_EQ(tab.auth, default_auth_config());
  EXPECT_EQ(tab.pre_request_script, "");
  EXPECT_EQ(tab.test_script, "");
  EXPECT_EQ(tab.network.client_cert_passphrase, "");
  EXPECT_EQ(tab.network.proxy_url, "http://proxyuser@127.0.0.1:3128");
  // Kept: who it is and where it goes.
  EXPECT_EQ(tab.id, "tab-7");
  EXPECT_EQ(tab.name, "Checkout");
  EXPECT_EQ(tab.method, HttpMethod::Post);
  EXPECT_EQ(tab.url, "http://127.0.0.1:1/pay");
  EXPECT_EQ(tab.body_mode, BodyMode::Raw);
  EXPECT_EQ(tab.network.timeout_ms, 1234u);
  EXPECT_EQ(stored.name, "Checkout");

  for (const char* proxy : {"", "http://127.0.0.1:3128", "http://user@127.0.0.1:3128"}) {
    LoadTestConfig plain = config;
    std::get<LoadRequestTarget>(plain.target).tab.network.proxy_url = proxy;
    EXPECT_EQ(std::get<LoadRequestTarget>(stored_load_test_config(plain).target).tab.network.proxy_url, proxy);
  }

  LoadTestConfig collection;
  collection.target = LoadCollectionTarget{"col-1", "api", {"r1", "r2"}};
  EXPECT_EQ(stored_load_test_config(collection), collection);
}

//! The events of one run, as the channel would deliver them.
struct LoadEventLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<LoadTestEvent> events;

  std::function<bool(const LoadTestEvent&)> sink() {
    return [this](const LoadTestEvent& event) {
      // Notified under the lock: a check that saw the last event may end and destroy the
      // log as soon as it can take the lock again.
      std::lock_guard hold(lock);
      events.push_back(event);
      changed.notify_all();
      return true;
    };
  }
  std::vector<LoadTestEvent> snapshot() {
    std::lock_guard hold(lock);
    return events;
  }
  //! Waits for `finished` (bounded); its report, or none.
  std::optional<LoadTestReport> finished(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock hold(lock);
    const bool came = changed.wait_for(hold, limit, [this] {
      return !events.empty() && std::holds_alternative<LoadTestFinishedEvent>(events.back());
    });
    if (!came) return std::nullopt;
    return std::get<LoadTestFinishedEvent>(events.back()).report;
  }
};

RequestTabState http_tab_for_start(std::string url) {
  RequestTabState tab = new_request_tab("tab-1", "Ping");
  tab.url = std::move(url);
  tab.auth.type = AuthType::None;
  return tab;
}

class LoadStartTest : public testing::EngineFixture {
 protected:
  static void SetUpTestSuite() { nginx = new LoadNginx(); }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }

  Result<std::string> start(LoadTestConfig config, LoadEventLog& log, std::size_t* events_at_answer = nullptr) {
    auto future = asio::co_spawn(engine.runtime->executor(), start_load_test(engine, std::move(config), log.sink()),
                                 asio::use_future);
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the start did not answer";
      std::abort();
    }
    if (events_at_answer) *events_at_answer = log.snapshot().size();
    return future.get();
  }

  static LoadTestConfig fixed_config(RequestTabState tab, std::uint32_t vus, std::uint32_t duration_ms) {
    LoadTestConfig config;
    config.target = LoadRequestTarget{std::move(tab)};
    config.profile.kind = LoadProfileKind::Fixed;
    config.profile.vus = vus;
    config.profile.duration_ms = duration_ms;
    return config;
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(nginx->port) + path; }

  static LoadNginx* nginx;
};
LoadNginx* LoadStartTest::nginx = nullptr;

TEST_F(LoadStartTest, ConcurrentRunStreamsStartedTicksAndFinishedAndIsStoredCleared) {
  LoadEventLog log;
  std::size_t events_at_answer = 0;
  LoadTestConfig config = fixed_config(tab_with_secrets(url("/ok")), 4, 1200);
  config.name = "  ";
  auto run_id = start(config, log, &events_at_answer);
  ASSERT_TRUE(run_id) << run_id.error().message;
  EXPECT_EQ(run_id->size(), 36u);
  EXPECT_GE(events_at_answer, 1u) << "started goes out before the answer";
  EXPECT_EQ(running_load_test_id(engine), *run_id);

  // A second start while it runs; a bad profile is refused for itself first.
  LoadEventLog other;
  auto second = start(fixed_config(http_tab_for_start(url("/ok")), 1, 1000), other);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(second.error().message, "A load test is already running. Stop it before starting another.");
  auto too_many = start(fixed_config(http_tab_for_start(url("/ok")), 5001, 1000), other);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().message, "At most 5000 virtual users are supported.");
  EXPECT_TRUE(other.snapshot().empty()) << "a refused start sends nothing";

  auto report = log.finished();
  ASSERT_TRUE(report) << "finished did not come";
  EXPECT_EQ(running_load_test_id(engine), std::nullopt) << "the slot is free when finished arrives";
  const auto events = log.snapshot();
  ASSERT_GE(events.size(), 4u);
  const auto& started = std::get<LoadTestStartedEvent>(events.front());
  EXPECT_EQ(started.run_id, *run_id);
  EXPECT_EQ(started.name, started.target_label) << "a blank name gives the target label";
  EXPECT_EQ(started.protocol, "HTTP/1.1");
  EXPECT_EQ(started.max_vus, 4u);
  EXPECT_EQ(started.planned_duration_ms, 1200u);
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_TRUE(std::holds_alternative<LoadTestTickEvent>(events[i])) << i;
  }
  EXPECT_EQ(std::get<LoadTestTickEvent>(events[events.size() - 2]).point.target_vus, 0u) << "the final point";

  EXPECT_EQ(report->run_id, *run_id);
  EXPECT_EQ(report->status, LoadTestStatus::Completed);
  EXPECT_GT(report->totals.requests, 0u);
  const RequestTabState& tab = std::get<LoadRequestTarget>(report->config.target).tab;
  EXPECT_EQ(tab.auth, default_auth_config());
  EXPECT_TRUE(tab.headers.empty());
  EXPECT_EQ(tab.body, "");
  EXPECT_EQ(tab.pre_request_script, "");
  EXPECT_EQ(tab.network.client_cert_passphrase, "");
  EXPECT_EQ(tab.network.proxy_url, "http://proxyuser@127.0.0.1:3128");
  EXPECT_EQ(tab.url, url("/ok"));
  EXPECT_EQ(tab.method, HttpMethod::Post);
  auto stored = read_load_test_report(engine.storage, *run_id);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, *report) << "the stored report is the one sent";
  EXPECT_EQ(query_text("SELECT report_json FROM load_test_runs").find("s3cret"), std::string::npos);
  EXPECT_EQ(query_text("SELECT report_json FROM load_test_runs").find("proxypass"), std::string::npos);

  // Right after finished, a new start goes ahead; cancelled, it is stored as such.
  LoadEventLog next;
  auto again = start(fixed_config(http_tab_for_start(url("/ok")), 2, 60000), next);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(cancel_load_test(engine, ""));
  EXPECT_FALSE(cancel_load_test(engine, *run_id)) << "another id";
  EXPECT_TRUE(cancel_load_test(engine, *again));
  EXPECT_TRUE(cancel_load_test(engine, *again)) << "again, until it has ended";
  auto cancelled = next.finished();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, LoadTestStatus::Cancelled);
  EXPECT_EQ(query_text("SELECT status FROM load_test_runs WHERE id = '" + *again + "'"), "cancelled");
  EXPECT_FALSE(cancel_load_test(engine, *again)) << "no run";
}

// A kept sample is masked as the send's other stored copies: an answer that echoes two
// long secrets the requests placed keeps neither, in the report nor in its stored row.
TEST_F(LoadStartTest, AKeptSampleHoldsNoSecretTheRequestsPlaced) {
  const std::string first = "4f2a9c1e7b3d5a6c8e0f1a2b";
  const std::string second = "second-secret-of-24-byte";
  ASSERT_TRUE(testing::activate_secret_environment(engine.storage, {{"k1", first}, {"k2", second}}));
  RequestTabState tab = http_tab_for_start(url("/echo-keys"));
  tab.headers = {{"h1", "X-A", "{{k1}}", "", true}, {"h2", "X-B", "{{k2}}", "", true}};
  LoadEventLog log;
  auto run_id = start(fixed_config(tab, 1, 1000), log);
  ASSERT_TRUE(run_id) << run_id.error().message;
  auto report = log.finished();
  ASSERT_TRUE(report) << "finished did not come";
  ASSERT_FALSE(report->samples.empty());
  const LoadSample& sample = report->samples.front();
  EXPECT_TRUE(sample.ok);
  EXPECT_EQ(sample.body, R"({"a":"********","b":"********"})");
  const std::string stored = query_text("SELECT report_json FROM load_test_runs WHERE id = '" + *run_id + "'");
  EXPECT_EQ(stored.find(first), std::string::npos);
  EXPECT_EQ(stored.find(second), std::string::npos);
}

// A secret echoed across the sample's cut is masked whole before the cut: none of it is
// left at the end of the sample, and the sample is still the answer's first 2,048 bytes.
TEST_F(LoadStartTest, ASecretAcrossTheSamplesCutLeavesNoneOfItsCharacters) {
  const std::string key = "k7Qm2vX9pL4sT8wZ1nB5cR3e";  // 24 bytes
  ASSERT_TRUE(testing::activate_secret_environment(engine.storage, {{"key", key}}));
  struct Case {
    std::size_t offset;
    std::string sample;
  };
  const std::string rest = "|the rest of the answer";
  for (const Case& c : {Case{2030, std::string(2030, 'a') + "********"}, Case{2040, std::string(2040, 'a') + "********"},
                        Case{2047, std::string(2047, 'a') + "*"}, Case{2048, std::string(2048, 'a')},
                        Case{100, std::string(100, 'a') + "********" + rest}}) {
    SCOPED_TRACE(c.offset);
    RequestTabState tab = http_tab_for_start(url("/echo-after?pad=" + std::string(c.offset, 'a')));
    tab.headers = {{"h1", "X-A", "{{key}}", "", true}};
    LoadEventLog log;
    auto run_id = start(fixed_config(tab, 1, 1000), log);
    ASSERT_TRUE(run_id) << run_id.error().message;
    auto report = log.finished();
    ASSERT_TRUE(report) << "finished did not come";
    ASSERT_FALSE(report->samples.empty());
    const LoadSample& sample = report->samples.front();
    EXPECT_TRUE(sample.ok);
    EXPECT_EQ(sample.body, c.sample);
    ASSERT_TRUE(testing::poll_until([&] {
      return query_int("SELECT count(*) FROM load_test_runs WHERE id = '" + *run_id + "'") == 1;
    }));
    const std::string stored = query_text("SELECT report_json FROM load_test_runs WHERE id = '" + *run_id + "'");
    for (std::size_t at = 0; at + 12 <= key.size(); ++at) {
      EXPECT_EQ(stored.find(key.substr(at, 12)), std::string::npos) << at;
      EXPECT_EQ(sample.body.find(key.substr(at, 12)), std::string::npos) << at;
    }
  }
}

TEST_F(LoadStartTest, UnreachableHostFailsTheStartAndFreesTheSlot) {
  LoadEventLog log;
  const std::uint16_t closed = testing::free_tcp_port();
  auto failed = start(fixed_config(http_tab_for_start("http://127.0.0.1:" + std::to_string(closed) + "/"), 1, 1000), log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError) << failed.error().message;
  EXPECT_TRUE(log.snapshot().empty());
  EXPECT_EQ(running_load_test_id(engine), std::nullopt);
  auto bad_statuses = fixed_config(http_tab_for_start(url("/ok")), 1, 1000);
  bad_statuses.success_statuses = "2XX";
  auto refused = start(bad_statuses, log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "'2XX' is not a status code or range (e.g. 200-299, 304)");
}

TEST_F(LoadStartTest, AHeldDatabaseDelaysTheHistoryEntryButNotTheReportOrTheSlot) {
  // The sqlite3 tool takes the database's write lock and keeps it for 7 s, past the
  // connection's 5 s busy timeout, then ends by itself. The run's record waits for the
  // database with the sends' rows and is stored once the tool let go.
  const auto db = (dir.path() / "corvanite.db").string();
  const auto marker = (dir.path() / "locked").string();
  const auto pid_file = (dir.path() / "holder.pid").string();
  const std::string holder = "printf 'BEGIN EXCLUSIVE;\\nSELECT 1;\\n.shell sleep 7\\n' | sqlite3 " +
                             testing::shell_quote(db) + " > " + testing::shell_quote(marker) + " 2>&1 & echo $! > " +
                             testing::shell_quote(pid_file);
  ASSERT_EQ(std::system(holder.c_str()), 0);
  ASSERT_TRUE(testing::poll_until([&] {
    std::ifstream in(marker);
    std::string line;
    return std::getline(in, line) && line == "1";
  }));

  LoadEventLog log;
  auto run_id = start(fixed_config(http_tab_for_start(url("/ok")), 2, 1000), log);
  ASSERT_TRUE(run_id) << run_id.error().message;
  // Reads beside the run's end, through its record's tries: none waits behind them.
  const auto began = std::chrono::steady_clock::now();
  const auto ended = [&] {
    const auto events = log.snapshot();
    return !events.empty() && std::holds_alternative<LoadTestFinishedEvent>(events.back());
  };
  while (!ended() && std::chrono::steady_clock::now() - began < std::chrono::seconds(30)) {
    const auto asked = std::chrono::steady_clock::now();
    auto listed = list_load_test_runs(engine.storage, 10);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500)) << "a read waited";
    std::unique_lock hold(log.lock);
    log.changed.wait_for(hold, std::chrono::milliseconds(100));
  }
  auto report = log.finished(std::chrono::seconds(30));
  ASSERT_TRUE(report) << "finished still comes";
  EXPECT_GT(report->totals.requests, 0u);
  EXPECT_FALSE(report->timeline.empty());
  EXPECT_EQ(running_load_test_id(engine), std::nullopt);

  std::string pid;
  std::ifstream(pid_file) >> pid;
  ASSERT_FALSE(pid.empty());
  ASSERT_TRUE(testing::poll_until([&] { return std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) != 0; },
                                  std::chrono::seconds(20)))
      << "the sqlite3 tool ends";
  ASSERT_TRUE(testing::poll_until([&] { return read_load_test_report(engine.storage, *run_id).has_value(); },
                                  std::chrono::seconds(20)))
      << "the record is stored once the database is free";
  auto stored = read_load_test_report(engine.storage, *run_id);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, *report);
}

}  // namespace
}  // namespace corvanite
