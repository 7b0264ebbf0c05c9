// Virtual users against nginx and python3 peers: the request budget, the order of the
// target's requests, timeouts, stopping in every wait, the sample rules and many users
// recording at once.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/http/stored_result.h"
#include "core/loadtest/client/load_http2_slot.h"
#include "core/loadtest/client/load_sample_body.h"
#include "core/loadtest/run/virtual_user.h"
#include "tests/core/loadtest/load_client_peers.h"

namespace corvanite {
namespace {

namespace asio = boost::asio;
using testing::LoadClientRig;
using testing::LoadNginx;
using testing::PythonPeer;

//! Accepts every connection and reads what comes, never answering.
constexpr const char* kSilentPeer = R"(
import socket, threading
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(64)
print(s.getsockname()[1], flush=True)
def hold(c):
    while c.recv(65536): pass
while True:
    c, _ = s.accept()
    threading.Thread(target=hold, args=(c,), daemon=True).start()
)";

//! Answers the first ten requests of a connection at once, then reads on without answering.
constexpr const char* kTenThenSilentPeer = R"(
import socket, threading
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
def serve(c):
    data, answered = b'', 0
    while True:
        chunk = c.recv(65536)
        if not chunk: return
        data += chunk
        while answered < 10 and b'\r\n\r\n' in data:
            data = data.split(b'\r\n\r\n', 1)[1]
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')
            answered += 1
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

std::shared_ptr<LoadRunShared> new_run(std::uint16_t port, std::vector<std::string> paths, std::size_t shards = 4) {
  auto run = std::make_shared<LoadRunShared>();
  for (auto& path : paths) {
    PreparedLoadRequest p;
    p.name = path;
    p.method = "GET";
    p.url = "http://127.0.0.1:" + std::to_string(port) + path;
    auto made = build_load_request(std::move(p), 0, port);
    EXPECT_TRUE(made) << made.error();
    run->requests.push_back(std::move(*made));
  }
  run->endpoints.push_back(LoadClientRig::endpoint(port));
  for (std::size_t i = 0; i < shards; ++i) run->shards.push_back(new_load_stats_shard(run->requests.size()));
  run->sample_state.success_ranges = {{200, 299}};
  run->started = std::chrono::steady_clock::now();
  return run;
}

//! Starts `users` users, each on a strand of its own as the control loop starts them,
//! and counts those that ended.
struct UserPool {
  UserPool(LoadClientRig& rig, std::shared_ptr<LoadRunShared> run, std::uint32_t users) {
    for (std::uint32_t vu = 0; vu < users; ++vu) {
      asio::co_spawn(
          asio::make_strand(rig.io),
          [run, vu, this]() -> asio::awaitable<void> {
            co_await run_virtual_user(run, vu);
            ended.fetch_add(1);
          },
          asio::detached);
    }
  }
  bool all_ended(std::uint32_t users, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return testing::poll_until([&] { return ended.load() == users; }, limit);
  }
  std::atomic<std::uint32_t> ended{0};
};

struct Totals {
  std::uint64_t requests = 0, ok = 0, errors = 0;
  std::map<std::string, std::uint64_t> error_kinds;
  std::uint64_t max_latency_us = 0;
  std::uint64_t connections = 0;
};

Totals totals_of(LoadRunShared& run) {
  Totals t;
  for (auto& shard : run.shards) {
    std::lock_guard hold(shard->lock);
    t.requests += shard->requests;
    t.ok += shard->ok;
    t.errors += shard->errors;
    for (const auto& [kind, n] : shard->error_kinds.entries) t.error_kinds[kind] += n;
    if (shard->requests > 0) t.max_latency_us = std::max<std::uint64_t>(t.max_latency_us, shard->latency.max());
    t.connections += shard->connections_opened.load();
  }
  return t;
}

class VirtualUserNginxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nginx = new LoadNginx(); }
  static void TearDownTestSuite() {
    delete nginx;
    nginx = nullptr;
  }
  static LoadNginx* nginx;
  LoadClientRig rig;
};
LoadNginx* VirtualUserNginxTest::nginx = nullptr;

TEST_F(VirtualUserNginxTest, BudgetOfHundredWithFiftyUsersSendsExactlyHundred) {
  const std::size_t before = nginx->log().size();
  auto run = new_run(nginx->port, {"/ok?budget"});
  run->has_budget = true;
  run->request_budget = 100;
  run->wanted_vus.publish(50);
  UserPool pool(rig, run, 50);
  ASSERT_TRUE(pool.all_ended(50)) << "every user ends at its budget step";
  EXPECT_EQ(totals_of(*run).requests, 100u);
  EXPECT_EQ(totals_of(*run).ok, 100u);
  EXPECT_EQ(run->active_vus.load(), 0);
  ASSERT_TRUE(nginx->wait_for_log(before + 100));
  std::size_t lines = 0;
  for (const auto& line : nginx->log()) lines += line.uri == "/ok?budget";
  EXPECT_EQ(lines, 100u);
}

TEST_F(VirtualUserNginxTest, EachUserWalksTheTargetInOrderAndRejoinsWhereItLeft) {
  const std::size_t before = nginx->log().size();
  auto run = new_run(nginx->port, {"/ok?order=1", "/ok?order=2", "/ok?order=3"});
  run->think_time = std::chrono::milliseconds(20);
  run->wanted_vus.publish(1);
  UserPool pool(rig, run, 1);
  ASSERT_TRUE(testing::poll_until([&] { return totals_of(*run).requests >= 2; }));
  run->wanted_vus.publish(0);  // parked after the request it is sending, if any
  ASSERT_TRUE(testing::poll_until([&] { return run->active_vus.load() == 0; }));
  const std::uint64_t sent_before_parking = totals_of(*run).requests;
  run->has_budget = true;
  run->request_budget = 2;
  run->wanted_vus.publish(1);
  ASSERT_TRUE(pool.all_ended(1));
  EXPECT_EQ(totals_of(*run).requests, sent_before_parking + 2);
  ASSERT_TRUE(nginx->wait_for_log(before + sent_before_parking + 2));
  auto log = nginx->log();
  std::vector<std::string> order;
  for (std::size_t i = before; i < log.size(); ++i) order.push_back(log[i].uri.substr(log[i].uri.size() - 1));
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], std::to_string(i % 3 + 1)) << "request " << i;
}

TEST_F(VirtualUserNginxTest, SamplesKeepOneSuccessAndAtMostTenFailures) {
  auto run = new_run(nginx->port, {"/ok", "/missing"});
  run->has_budget = true;
  run->request_budget = 400;
  run->wanted_vus.publish(8);
  UserPool pool(rig, run, 8);
  ASSERT_TRUE(pool.all_ended(8));
  std::lock_guard hold(run->samples_lock);
  std::size_t successes = 0;
  for (const auto& sample : run->samples) {
    if (sample.ok) {
      ++successes;
      EXPECT_EQ(sample.status_code, 200);
      EXPECT_EQ(sample.body, "ok");
      EXPECT_EQ(sample.request, "GET /ok");
    } else {
      EXPECT_EQ(sample.status_code, 404);
      EXPECT_EQ(sample.body, "nope");
      EXPECT_FALSE(sample.error);
    }
  }
  EXPECT_EQ(successes, 1u);
  EXPECT_EQ(run->samples.size(), 11u);
}

TEST_F(VirtualUserNginxTest, StopEndsUsersWaitingForTheirThinkTimeOrARateSlotAtOnce) {
  struct Case {
    const char* what;
    bool unset_rate;
    std::chrono::milliseconds think;
  };
  for (const Case c : {Case{"think time", false, std::chrono::seconds(60)}, Case{"rate slot", true, {}}}) {
    SCOPED_TRACE(c.what);
    auto run = new_run(nginx->port, {"/ok"});
    run->think_time = c.think;
    if (c.unset_rate) {
      run->pacer = std::make_shared<LoadPacer>();
      run->pacer->start = run->started;
    }
    run->wanted_vus.publish(20);
    UserPool pool(rig, run, 20);
    ASSERT_TRUE(testing::poll_until([&] { return run->active_vus.load() == 20; }));
    if (!c.unset_rate) {
      ASSERT_TRUE(testing::poll_until([&] { return totals_of(*run).requests == 20; }));
    }
    run->stop.publish(true);
    // Well before the 60 s think time; an unset rate would wait for ever.
    ASSERT_TRUE(pool.all_ended(20, std::chrono::seconds(30)));
    EXPECT_EQ(totals_of(*run).requests, c.unset_rate ? 0u : 20u) << "an unset rate sends nothing";
    EXPECT_EQ(run->active_vus.load(), 0);
  }
}

class VirtualUserSilentPeerTest : public ::testing::Test {
 protected:
  PythonPeer peer{kSilentPeer};
  LoadClientRig rig;
};

TEST_F(VirtualUserSilentPeerTest, TimeoutIsAnErrorNearTheLimitAndTheNextRequestOpensANewConnection) {
  auto run = new_run(peer.port, {"/"}, 1);
  run->timeout = std::chrono::milliseconds(300);
  run->has_budget = true;
  run->request_budget = 2;
  run->wanted_vus.publish(1);
  UserPool pool(rig, run, 1);
  ASSERT_TRUE(pool.all_ended(1));
  Totals t = totals_of(*run);
  EXPECT_EQ(t.requests, 2u);
  EXPECT_EQ(t.errors, 2u);
  EXPECT_EQ(t.error_kinds["Timeout"], 2u);
  EXPECT_GE(t.max_latency_us, 300'000u);
  EXPECT_LT(t.max_latency_us, 2'000'000u);
  EXPECT_EQ(t.connections, 2u) << "the timed-out connection is closed";
  std::lock_guard hold(run->samples_lock);
  ASSERT_EQ(run->samples.size(), 2u);
  EXPECT_EQ(run->samples[0].error, "No response within 300 ms");
  EXPECT_EQ(run->samples[0].status_code, 0);
  EXPECT_EQ(run->samples[0].body, "");
  EXPECT_FALSE(run->samples[0].ok);
  EXPECT_EQ(load_timeout_message(kLoadDefaultTimeout), "No response within 30000 ms") << "timeout_ms 0";
}

TEST_F(VirtualUserSilentPeerTest, StopEndsUsersWaitingForAResponseAndLeavesNoCount) {
  auto run = new_run(peer.port, {"/"});
  run->wanted_vus.publish(10);
  UserPool pool(rig, run, 10);
  ASSERT_TRUE(testing::poll_until([&] { return totals_of(*run).connections == 10; }));
  run->stop.publish(true);
  ASSERT_TRUE(pool.all_ended(10, std::chrono::seconds(5)));
  EXPECT_EQ(totals_of(*run).requests, 0u);
  EXPECT_EQ(run->active_vus.load(), 0);
}

TEST(VirtualUserDeadline, ARequestThatHangsAfterQuickOnesGetsItsOwnFullTimeout) {
  // The ten answered requests, 20 ms apart, take about 200 ms; the eleventh hangs. Its
  // deadline runs from its own send, not from the first request's.
  PythonPeer peer{kTenThenSilentPeer};
  LoadClientRig rig;
  auto run = new_run(peer.port, {"/"}, 1);
  run->timeout = std::chrono::milliseconds(300);
  run->think_time = std::chrono::milliseconds(20);
  run->has_budget = true;
  run->request_budget = 11;
  run->wanted_vus.publish(1);
  UserPool pool(rig, run, 1);
  ASSERT_TRUE(pool.all_ended(1));
  Totals t = totals_of(*run);
  EXPECT_EQ(t.ok, 10u) << "no answered request is taken for a timeout";
  EXPECT_EQ(t.error_kinds["Timeout"], 1u);
  EXPECT_GE(t.max_latency_us, 300'000u);
  EXPECT_LT(t.max_latency_us, 2'000'000u);
}

TEST(VirtualUserHttp2Opening, StopEndsTheUserOpeningTheConnectionAndThoseWaitingForIt) {
  // Three users share one HTTP/2 connection whose connect hangs: one opens it, two wait.
  PythonPeer peer{testing::kFullBacklogPeer};
  LoadClientRig rig;
  auto run = new_run(peer.port, {"/"});
  run->endpoints[0] = LoadClientRig::endpoint(peer.port, std::nullopt, 1);
  // Far past the wait below: users that missed the stop would end only at this limit.
  run->endpoints[0]->connect_limit = std::chrono::seconds(120);
  run->wanted_vus.publish(3);
  UserPool pool(rig, run, 3);
  LoadHttp2Slot& slot = *run->endpoints[0]->http2_pool[0];
  ASSERT_TRUE(testing::poll_until([&] {
    std::lock_guard hold(slot.lock);
    return slot.opening && slot.waiters.size() == 2;
  }));
  run->stop.publish(true);
  ASSERT_TRUE(pool.all_ended(3, std::chrono::seconds(60)));
  EXPECT_EQ(totals_of(*run).requests, 0u);
}

TEST(VirtualUserThinkTime, FollowsFailuresToo) {
  LoadClientRig rig;
  const std::uint16_t closed_port = testing::free_tcp_port();
  auto run = new_run(closed_port, {"/"}, 1);
  run->think_time = std::chrono::milliseconds(200);
  run->has_budget = true;
  run->request_budget = 3;
  run->wanted_vus.publish(1);
  const auto start = std::chrono::steady_clock::now();
  UserPool pool(rig, run, 1);
  ASSERT_TRUE(pool.all_ended(1));
  Totals t = totals_of(*run);
  EXPECT_EQ(t.error_kinds["Connection refused"], 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600))
      << "a pause after each of the three refused requests";
}

TEST(VirtualUserSamples, BodiesAreCutAndDecodedLossily) {
  LoadRunShared run;
  run.sample_state.success_ranges = {{200, 299}};
  run.started = std::chrono::steady_clock::now();
  LoadRequestTemplate request;
  request.method = "GET";
  request.name = "List users";
  // A two-byte character across byte 2048: the kept 2048 bytes end in half of it.
  std::string straddling = std::string(2047, 'a') + "\xC3\xA9" + "tail";
  offer_load_sample(run, request, LoadOutcome::ok(200), 1234567, straddling.substr(0, kLoadKeptBodyBytes), {});
  offer_load_sample(run, request, LoadOutcome::ok(200), 1, std::string("second"), {});
  offer_load_sample(run, request, LoadOutcome::failed(500), 1, std::string(5000, 'x'), {});
  offer_load_sample(run, request, LoadOutcome::failed(500), 1, std::nullopt, {});  // no prefix: never a sample
  offer_load_sample(run, request, LoadOutcome::error("Connection refused"), 0, std::nullopt, "127.0.0.1:1: refused");
  ASSERT_EQ(run.samples.size(), 3u);
  EXPECT_EQ(run.samples[0].body, std::string(2047, 'a') + "\xEF\xBF\xBD");
  EXPECT_EQ(run.samples[0].request, "GET List users");
  EXPECT_DOUBLE_EQ(run.samples[0].duration_ms, 1234.57);
  EXPECT_EQ(run.samples[1].body, std::string(2048, 'x'));
  EXPECT_EQ(run.samples[2].status_code, 0);
  EXPECT_EQ(run.samples[2].body, "");
  EXPECT_FALSE(run.samples[2].ok);
  EXPECT_EQ(run.samples[2].error, "127.0.0.1:1: refused");
  EXPECT_DOUBLE_EQ(run.samples[2].duration_ms, 0.0);
  for (int i = 0; i < 20; ++i) offer_load_sample(run, request, LoadOutcome::failed(500), 1, std::string("x"), {});
  EXPECT_EQ(run.samples.size(), 11u) << "one success and ten failures or errors in all";
}

// A sample's body is the answer's first 2,048 bytes with the request's long secrets
// masked: one that starts before the cut is masked whole, and what the client kept past
// the cut is no part of the sample (a secret cut off at its end shows none of its bytes).
TEST(VirtualUserSamples, ASecretAcrossTheCutIsMaskedWholeAndNothingPastTheCutIsShown) {
  const std::string key = "k7Qm2vX9pL4sT8wZ1nB5cR3e";     // 24 bytes
  const std::string other = "0123456789abcdef0123";        // 20 bytes
  SendSecrets secrets;
  secrets.values = {key, other};
  const StorageMask mask(secrets, {});
  // Room for the longest form the mask looks for: the key's hex in UTF-16, 96 bytes.
  const std::size_t room = load_kept_body_bytes(&mask);
  ASSERT_EQ(room, 2048u + 4 * key.size() - 1);
  EXPECT_EQ(load_kept_body_bytes(nullptr), 2048u);
  SendSecrets short_only;
  short_only.values = {"short"};
  const StorageMask short_mask(short_only, {});
  EXPECT_EQ(load_kept_body_bytes(&short_mask), 2048u);
  // The answer as the client kept it: `at` bytes, the key, then more, cut at `room`.
  const auto kept = [&](std::size_t at, std::string after = std::string(100, 'z')) {
    return (std::string(at, 'a') + key + after).substr(0, room);
  };
  struct Case {
    const char* name;
    std::string kept;
    std::string sample;
  };
  const std::vector<Case> cases = {
      {"the key well before the cut", kept(100, std::string(3000, 'z')),
       std::string(100, 'a') + "********" + std::string(1924, 'z')},
      {"the key ending at the cut", kept(2024), std::string(2024, 'a') + "********"},
      {"the key across the cut", kept(2030), std::string(2030, 'a') + "********"},
      {"the key's last byte before the cut", kept(2047), std::string(2047, 'a') + "*"},
      {"the key just past the cut", kept(2048), std::string(2048, 'a')},
      {"another secret cut off where the client stopped keeping",
       (std::string(100, 'a') + key + std::string(room - 7 - 124, 'z') + other).substr(0, room),
       std::string(100, 'a') + "********" + std::string(1924, 'z')},
      {"a short answer", "ok " + key, "ok ********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sample = load_sample_body(c.kept, &mask);
    EXPECT_EQ(sample, c.sample);
    EXPECT_LE(sample.size(), kLoadKeptBodyBytes);
    for (std::size_t at = 0; at + 4 <= key.size(); ++at) EXPECT_EQ(sample.find(key.substr(at, 4)), std::string::npos);
    for (std::size_t at = 0; at + 4 <= other.size(); ++at) {
      EXPECT_EQ(sample.find(other.substr(at, 4)), std::string::npos);
    }
  }
  EXPECT_EQ(load_sample_body(std::string(3000, 'q'), nullptr), std::string(2048, 'q'));
}

// A sample keeps every byte outside the mask as the answer held it: a UTF-16 near-echo of
// a secret (its other byte order one byte in) stays as it came, and a Japanese secret's
// UTF-16 bytes in a UTF-8 answer get the mask in UTF-8, with no zero byte.
TEST(VirtualUserSamples, ASampleChangesNothingBesideTheMask) {
  const auto utf16le = [](std::u16string_view units) {
    std::string out;
    for (const char16_t unit : units) {
      out += static_cast<char>(unit & 0xFF);
      out += static_cast<char>(unit >> 8);
    }
    return out;
  };
  SendSecrets secrets;
  secrets.values = {"0123456789abcdef*", "\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc"};
  const StorageMask mask(secrets, {});
  const std::string near_echo = utf16le(u"x0123456789abcdef\u012a tail");
  EXPECT_EQ(load_sample_body(near_echo, &mask), near_echo);
  const std::string wide = utf16le(u"\u79d8\u5bc6\u306e\u9375-2024-\u30ad\u30fc");
  EXPECT_EQ(load_sample_body("seen: " + wide + " end", &mask), "seen: ******** end");
}

TEST_F(VirtualUserNginxTest, VirtualUserConcurrencyFiveHundredUsersOnBothProtocols) {
  auto run = new_run(nginx->h2c_port, {"/ok"});
  run->endpoints.front()->http2 = true;
  for (int i = 0; i < 8; ++i) run->endpoints.front()->http2_pool.push_back(std::make_unique<LoadHttp2Slot>());
  auto plain = new_run(nginx->port, {"/ok"});
  for (auto* r : {&run, &plain}) {
    (*r)->wanted_vus.publish(250);
  }
  UserPool h2(rig, run, 250);
  UserPool h1(rig, plain, 250);
  ASSERT_TRUE(testing::poll_until([&] { return run->active_vus.load() == 250 && plain->active_vus.load() == 250; }));
  // A few seconds of load: until both runs have finished a good number of requests.
  ASSERT_TRUE(testing::poll_until([&] { return totals_of(*run).requests >= 5000 && totals_of(*plain).requests >= 5000; },
                                  std::chrono::seconds(30)));
  run->stop.publish(true);
  plain->stop.publish(true);
  ASSERT_TRUE(h2.all_ended(250));
  ASSERT_TRUE(h1.all_ended(250));
  const Totals a = totals_of(*run);
  const Totals b = totals_of(*plain);
  EXPECT_GE(a.requests, 5000u);
  EXPECT_GE(b.requests, 5000u);
  EXPECT_EQ(a.errors, 0u);
  EXPECT_EQ(b.errors, 0u);
  EXPECT_EQ(a.connections, 8u);
  EXPECT_EQ(b.connections, 250u);
}

}  // namespace
}  // namespace corvanite
