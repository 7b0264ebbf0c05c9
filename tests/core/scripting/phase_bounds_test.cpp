// A script phase of a send: what its pm.sendRequest calls wait does not count toward the
// phase's limit, each such wait is bounded by its request's own timeout (30 s when the
// settings give none), and the whole phase by a wall-clock bound, which ends a phase that
// sends in a loop with the sends it has in flight; cancel_http_request ends a running
// phase (pre-request or test) with its sends. Whole sends through the chaining run, the
// real script host, the built-in test server and real loopback peers.

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/http/engine.h"
#include "core/pipeline/chain_run.h"
#include "core/engine.h"
#include "core/scripting/script_outcome.h"
#include "core/storage/global_network_settings.h"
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
//! The phases' wall-clock bound in these checks, in place of the engine's 10 minutes:
//! above their limit, so that only the waits on sends can reach it.
constexpr auto kRunBound = 4000ms;

std::string bounded_phase_answer() {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
}

std::string peer_url(const LoopbackServer& peer) { return fmt::format("http://127.0.0.1:{}/", peer.port()); }

class BoundedPhase : public testing::EngineFixture {
 protected:
  void SetUp() override {
    ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1);
    engine.script_time_limit = kPhaseLimit;
    engine.script_run_bound = kRunBound;
  }

  void set_send_timeout(std::uint32_t timeout_ms) {
    NetworkSettings global;
    global.timeout_ms = timeout_ms;
    ASSERT_TRUE(set_global_network_settings(engine.storage, global));
  }

  RequestTabState tab_to(const LoopbackServer& peer) {
    RequestTabState tab = new_request_tab("req-bounded", "Bounded");
    tab.url = peer_url(peer);
    return tab;
  }

  LoopbackServer answering_{ServerMode::Respond, bounded_phase_answer()};
};

// The listed case of the limit: a pre-request script whose send is answered after 8 s,
// under the send path's own limit of 5000 ms, is not timed out, and the send goes on.
TEST_F(BoundedPhase, AnEightSecondSendUnderTheDefaultLimitIsNotTimedOut) {
  engine.script_time_limit.reset();
  engine.script_run_bound.reset();
  RequestTabState tab = tab_to(answering_);
  tab.pre_request_script =
      "const r = await pm.sendRequest('corvanite://debug/fast-ok?delay_ms=8000');\n"
      "pm.request.headers.add({key: 'X-Slow-Code', value: String(r.code)});";
  const auto started = PhaseClock::now();
  auto sent = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_GE(PhaseClock::now() - started, 8s);
  const auto requests = answering_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("x-slow-code: 200\r\n"), std::string::npos) << requests[0];
}

// Each wait is bounded by its request's own timeout, and a script that goes on sending by
// the phase's wall-clock bound, which has an error text of its own.
TEST_F(BoundedPhase, WaitsOnSendsAreBoundedByTheirTimeoutAndThePhaseByItsRunBound) {
  LoopbackServer holding(ServerMode::ReadThenHold);
  engine.script_send_timeout = 800ms;
  const std::string bounded = script_run_bound_message(4000);
  struct Case {
    const char* what;
    std::uint32_t settings_timeout_ms;  //!< the global network timeout; 0: none
    std::string script;
    std::string error;                  //!< the send's error ("" when it succeeds)
    std::size_t held_sends;             //!< sends to the peer that never answers, closed by the end
    std::chrono::milliseconds at_least;
  };
  const std::string held = fmt::format("'{}'", peer_url(holding));
  const auto log_failure = [](const std::string& call) {
    return "try { await " + call + "; } catch (e) { pm.request.headers.add({key: 'X-Failed', value: e.message}); }";
  };
  const Case cases[] = {
      {"a send never answered, its own timeout", 700, log_failure("pm.sendRequest(" + held + ")"), "", 1, 700ms},
      {"a send never answered, with no timeout of its own", 0, log_failure("pm.sendRequest(" + held + ")"), "", 1,
       800ms},
      {"a loop of answered sends", 0, fmt::format("for (;;) await pm.sendRequest('{}');", peer_url(answering_)),
       bounded, 0, kRunBound},
      {"a send whose timeout is past the run bound", 60000, "await pm.sendRequest(" + held + ");", bounded, 1,
       kRunBound},
      {"sends started and never awaited", 60000,
       "for (let i = 0; i < 3; i++) pm.sendRequest(" + held + "); await new Promise(() => {});", bounded, 3,
       kRunBound},
  };
  std::size_t held_so_far = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_send_timeout(c.settings_timeout_ms);
    const std::size_t answered_before = answering_.requests().size();
    RequestTabState tab = tab_to(answering_);
    tab.pre_request_script = c.script;
    const auto started = PhaseClock::now();
    auto sent = testing::run_sync(*engine.runtime, run_chained_request(engine, default_exec_scope(), std::move(tab), {}));
    const auto took = PhaseClock::now() - started;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.at_least + kPastLimit);
    if (c.error.empty()) {
      // The wait ended at the send's timeout; the script went on and the request was sent.
      ASSERT_TRUE(sent) << sent.error().message;
      const auto requests = answering_.requests();
      ASSERT_EQ(requests.size(), answered_before + 1);
      EXPECT_NE(requests.back().find(fmt::format("x-failed: Network / HTTP engine error: Request timed out after {} ms",
                                                 c.settings_timeout_ms == 0 ? 800 : c.settings_timeout_ms)),
                std::string::npos)
          << requests.back();
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().kind, CoreErrorKind::ScriptError);
      EXPECT_EQ(sent.error().message, "Pre-request script failed: " + c.error);
    }
    if (c.held_sends == 0) {
      // The loop went round again and again until the bound.
      EXPECT_GT(answering_.requests().size(), answered_before + 1);
    } else {
      // Every send in flight when its wait or the phase ended is closed.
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
