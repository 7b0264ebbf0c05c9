// A script phase of a send is bounded by wall time: what its pm.sendRequest calls take
// counts toward the phase's limit, a phase that sends in a loop ends at that limit with
// the sends it has in flight, and cancel_http_request ends a running phase (pre-request
// or test) with its sends. Whole sends through the chaining run, the real script host and
// real loopback peers.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/http/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using testing::LoopbackServer;
using testing::ServerMode;
using namespace std::chrono_literals;
using PhaseClock = std::chrono::steady_clock;

//! The phases' limit in these checks: long enough for a host to start under a sanitizer,
//! short enough that a phase which ends at it ends soon.
constexpr auto kPhaseLimit = 1500ms;
//! How far past its limit a phase may end: the host's collection and exit, well short of
//! the engine's watchdog (the limit and 3 s).
constexpr auto kPastLimit = 2500ms;

std::string bounded_phase_answer() {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
}

std::string peer_url(const LoopbackServer& peer) { return fmt::format("http://127.0.0.1:{}/", peer.port()); }

class BoundedPhase : public testing::EngineFixture {
 protected:
  void SetUp() override {
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
    engine.script_time_limit = kPhaseLimit;
  }

  RequestTabState tab_to(const LoopbackServer& peer) {
    RequestTabState tab = new_request_tab("req-bounded", "Bounded");
    tab.url = peer_url(peer);
    return tab;
  }

  LoopbackServer answering_{ServerMode::Respond, bounded_phase_answer()};
};

TEST_F(BoundedPhase, SendsCountTowardThePhaseLimit) {
  LoopbackServer holding(ServerMode::ReadThenHold);
  struct Case {
    const char* what;
    std::string script;
    std::size_t held_sends;  //!< sends to the peer that never answers, in flight at the limit
  };
  const Case cases[] = {
      {"a loop of answered sends", fmt::format("for (;;) await pm.sendRequest('{}');", peer_url(answering_)), 0},
      {"a send that is never answered", fmt::format("await pm.sendRequest('{}');", peer_url(holding)), 1},
      {"sends started and never awaited",
       fmt::format("for (let i = 0; i < 3; i++) pm.sendRequest('{}'); await new Promise(() => {{}});", peer_url(holding)),
       3},
  };
  std::size_t held_so_far = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t answered_before = answering_.requests().size();
    RequestTabState tab = tab_to(answering_);
    tab.pre_request_script = c.script;
    const auto started = PhaseClock::now();
    auto sent = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
    const auto took = PhaseClock::now() - started;
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, CoreErrorKind::ScriptError);
    EXPECT_TRUE(sent.error().message.starts_with("Pre-request script failed: Script timed out after 1500 ms. "))
        << sent.error().message;
    EXPECT_GE(took, kPhaseLimit);
    EXPECT_LT(took, kPhaseLimit + kPastLimit);
    if (c.held_sends == 0) {
      // The loop went round again and again until the limit.
      EXPECT_GT(answering_.requests().size(), answered_before + 1);
    } else {
      // Every send in flight when the phase ended is closed with it.
      held_so_far += c.held_sends;
      EXPECT_TRUE(holding.wait_for_closes(held_so_far)) << holding.closes() << " of " << held_so_far << " closed";
    }
  }
}

TEST_F(BoundedPhase, CancelEndsARunningPhaseWithItsSends) {
  // A limit far longer than the check: only the cancel can end the phase in time.
  engine.script_time_limit = 60s;
  const char* phases[] = {"pre_request", "test"};
  for (const std::string phase : phases) {
    SCOPED_TRACE(phase);
    LoopbackServer holding(ServerMode::ReadThenHold);
    RequestTabState tab = tab_to(answering_);
    const std::string script = fmt::format("for (;;) await pm.sendRequest('{}');", peer_url(holding));
    (phase == "test" ? tab.test_script : tab.pre_request_script) = script;
    const std::string key = tab.id;
    auto sending = testing::start(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
    ASSERT_TRUE(holding.wait_for_requests(1)) << "the script's send did not arrive";
    const auto cancelled_at = PhaseClock::now();
    EXPECT_TRUE(cancel_in_flight_request(engine.http, key));
    auto sent = testing::finish(sending);
    EXPECT_LT(PhaseClock::now() - cancelled_at, 5s);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, CoreErrorKind::Cancelled);
    EXPECT_EQ(sent.error().message, kRequestCancelledText);
    // The script's send in flight is closed, and nothing runs under the key any more.
    EXPECT_TRUE(holding.wait_for_closes(1));
    EXPECT_EQ(holding.requests().size(), 1u);
    EXPECT_FALSE(cancel_in_flight_request(engine.http, key));
  }
}

}  // namespace
}  // namespace corvanite
