// One script host process given run after run, as the engine's pool gives an idle host
// its next run: what a run leaves behind (globals, changed prelude and built-in objects,
// timers and jobs queued at its end, variables, console lines) is not seen by the next run
// on that host, and a run that ends at the time or memory limit leaves the host unfit, so
// that it ends instead of taking another.

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/child_process.h"
#include "core/scripting/script_host_protocol.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;

//! Longest a run of these tests may take to answer: its own limit plus a wide margin.
constexpr auto kAnswerWait = 20s;

//! A script host started by the test itself, so that every run goes to this one process.
class OneScriptHost {
 public:
  OneScriptHost() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    auto pid = spawn_child(CORVANITE_SCRIPT_HOST, {}, ChildStdio{pair[1], pair[1]});
    ::close(pair[1]);
    if (!pid) {
      ::close(pair[0]);
      return;
    }
    pid_ = *pid;
    fd_ = pair[0];
  }
  ~OneScriptHost() {
    if (fd_ >= 0) ::close(fd_);  // the host ends at the end of its input
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  OneScriptHost(const OneScriptHost&) = delete;
  OneScriptHost& operator=(const OneScriptHost&) = delete;

  bool started() const { return fd_ >= 0; }

  //! Runs one phase and reads its reply.
  Result<ScriptHostReply> run(const ScriptInput& in) {
    CORV_TRY(write_run_script_frame(fd_, in));
    const ScriptHostFrame frame = CORV_TRY(next_frame());
    if (frame.type != ScriptHostMessage::ScriptDone) {
      return make_error(CoreErrorKind::Internal, "the host sent message type " + std::to_string(int(frame.type)));
    }
    return reader::read_json_text<ScriptHostReply>(frame.payload, reader::ReadMode::Command);
  }

  //! True once the host has closed its end (it ended) rather than sending anything more.
  bool ended() {
    auto frame = next_frame();
    return !frame && frame.error().message == "end of stream";
  }

 private:
  Result<ScriptHostFrame> next_frame() {
    pollfd readable{fd_, POLLIN, 0};
    const int n = ::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kAnswerWait).count()));
    if (n <= 0) return make_error(CoreErrorKind::Internal, "the host did not answer in time");
    return read_script_host_frame(fd_);
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

ScriptInput test_phase(std::string code, std::uint64_t time_limit_ms = 5000) {
  ScriptInput in;
  in.code = std::move(code);
  in.phase = ScriptPhase::Test;
  in.request = {"GET", "http://127.0.0.1/items", {{"Accept", "application/json", false}}, "none", "", {}, {}};
  in.response = ScriptResponse{200, "OK", {{"Content-Type", "application/json", false}}, 3, 9, false, {}};
  in.response_body = R"({"n":[1]})";
  in.vars.environment = {{"env", "given"}};
  in.environment_name = "Dev";
  in.time_limit_ms = time_limit_ms;
  return in;
}

std::vector<std::string> failures_of(const ScriptOutcome& outcome) {
  std::vector<std::string> failed;
  if (outcome.error) failed.push_back("error: " + outcome.error->message);
  for (const auto& test : outcome.tests) {
    if (test.status != "passed") failed.push_back(test.name + ": " + test.error.value_or(test.status));
  }
  return failed;
}

TEST(ScriptHostReuse, NothingOfOneRunIsSeenByTheNextOnTheSameHost) {
  struct Case {
    std::string what;
    std::string leave;  //!< the first run's script
    std::string look;   //!< the next run's, whose tests fail when they find what the first left
  };
  // Replacing JSON.stringify reaches the prelude's own collection, which runs after the
  // script's jobs and timers: what it queues there is still waiting when the run ends.
  const std::string queue_at_collection =
      "const stringify = JSON.stringify;\n"
      "JSON.stringify = (v) => {\n"
      "  setTimeout(() => { globalThis.late = 'timer'; console.log('late timer'); }, 0);\n"
      "  Promise.resolve().then(() => { globalThis.lateJob = 'job'; console.log('late job'); });\n"
      "  return stringify(v);\n"
      "};";
  const std::vector<Case> cases{
      {"globals set in every way", "globalThis.left = 1; leaked = 2; this.also = 3; var local = 4;",
       "pm.test('no globals', () => { for (const n of ['left', 'leaked', 'also', 'local']) {\n"
       "  if (n in globalThis) throw new Error(n); } });"},
      {"pm and its scopes changed",
       "pm.extra = 1; pm.environment.set('env', 'changed'); pm.environment.set = () => {};\n"
       "pm.globals.set('g', 1); pm.variables.set('v', 1); pm.response.code = 500; pm.test = () => {};",
       "pm.test('pm as given', () => {\n"
       "  if ('extra' in pm || pm.environment.get('env') !== 'given' || pm.response.code !== 200) throw new Error('pm');\n"
       "  if (pm.globals.has('g') || pm.variables.has('v')) throw new Error('variables'); });"},
      {"JSON and the built-in prototypes changed",
       "JSON.parse = () => 42; Array.prototype.push = function () { return -1; }; Array.prototype.extra = 1;\n"
       "Object.prototype.polluted = true; Promise.prototype.then = function () { return this; };\n"
       "String.prototype.trim = () => 'no';",
       "pm.test('built-ins as new', async () => {\n"
       "  if (JSON.parse('[1]')[0] !== 1 || [].push(1) !== 1 || [].extra !== undefined || ({}).polluted) throw new Error('b');\n"
       "  if (' a '.trim() !== 'a' || (await Promise.resolve(5)) !== 5) throw new Error('p'); });"},
      {"the prelude's libraries changed",
       "_.chunk = () => 'mine'; _.extra = 1; CryptoJS.MD5 = () => 'mine'; crypto.md5 = () => 'mine';\n"
       "pm.expect(1).to.equal(1); Object.getPrototypeOf(pm.expect(1)).equal = function () { return this; };\n"
       "require('lodash').more = 1; require('chai').expect = null;",
       "pm.test('libraries as new', () => {\n"
       "  if (_.chunk([1, 2, 3], 2).length !== 2 || 'extra' in _ || 'more' in require('lodash')) throw new Error('_');\n"
       "  if (CryptoJS.MD5('a').toString() !== '0cc175b9c0f1b6a831c399e269772661') throw new Error('CryptoJS');\n"
       "  if (crypto.md5('a') !== '0cc175b9c0f1b6a831c399e269772661') throw new Error('crypto');\n"
       "  if (typeof require('chai').expect !== 'function') throw new Error('chai');\n"
       "  let threw = false; try { pm.expect(1).to.equal(2); } catch (e) { threw = true; }\n"
       "  if (!threw) throw new Error('expect'); });"},
      {"a timer and a job queued at the run's end", queue_at_collection,
       "await new Promise((r) => setTimeout(r, 20));\n"
       "pm.test('nothing late', () => { if ('late' in globalThis || 'lateJob' in globalThis) throw new Error('late'); });"},
      {"console lines beyond the limit", "for (let i = 0; i < 1100; i++) console.log(i);",
       "pm.test('console of its own', () => { console.log('mine'); });"},
  };
  OneScriptHost host;
  ASSERT_TRUE(host.started());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto left = host.run(test_phase("console.log('from the first run');\n" + c.leave));
    ASSERT_TRUE(left) << left.error().message;
    ASSERT_TRUE(left->host_reusable) << (left->outcome.error ? left->outcome.error->message : "");
    auto looked = host.run(test_phase(c.look));
    ASSERT_TRUE(looked) << looked.error().message;
    EXPECT_EQ(failures_of(looked->outcome), std::vector<std::string>{});
    EXPECT_EQ(looked->outcome.tests.size(), 1u);
    // Only the run's own console lines and the variables it was given.
    const bool logs = c.look.find("console.log") != std::string::npos;
    EXPECT_EQ(looked->outcome.console.size(), logs ? 1u : 0u);
    if (logs && !looked->outcome.console.empty()) {
      EXPECT_EQ(looked->outcome.console[0].message, "mine");
    }
    EXPECT_EQ(looked->outcome.vars, test_phase("").vars);
    EXPECT_TRUE(looked->host_reusable);
  }
}

TEST(ScriptHostReuse, ALimitReachedOnAUsedHostEndsItAndRecursionDoesNot) {
  struct Case {
    std::string code;
    std::uint64_t time_limit_ms;
    std::string message;  //!< what the phase's error says
    bool host_fit;
  };
  const std::string timed_out =
      "Script timed out after 300 ms. Time spent waiting for pm.sendRequest responses does not count.";
  const std::string out_of_memory = "out of memory";
  const std::vector<Case> cases{
      {"\nfunction f() { return f() + 1; }\nf();", 5000, "InternalError: too much recursion", true},
      {"for (;;) {}", 300, timed_out, false},
      {"setTimeout(() => { for (;;) {} }, 0);", 300, timed_out, false},
      {"const a = []; for (;;) a.push(a.length);", 5000, out_of_memory, false},
      {"let s = 'x'; for (;;) { s += s; s.indexOf('y'); }", 5000, out_of_memory, false},
      {"const m = new Map(); for (let i = 0; ; i++) m.set(i, 'v' + i);", 5000, out_of_memory, false},
      {"const l = []; for (;;) l.push(new ArrayBuffer(1 << 20));", 5000, out_of_memory, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    OneScriptHost host;
    ASSERT_TRUE(host.started());
    // The host has run a phase before, as a reused one has.
    auto first = host.run(test_phase("pm.test('first', () => { pm.expect(pm.response.json().n).to.eql([1]); });"));
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_EQ(failures_of(first->outcome), std::vector<std::string>{});

    const auto started = std::chrono::steady_clock::now();
    auto limited = host.run(test_phase(c.code, c.time_limit_ms));
    ASSERT_TRUE(limited) << limited.error().message;
    ASSERT_TRUE(limited->outcome.error.has_value());
    EXPECT_NE(limited->outcome.error->message.find(c.message), std::string::npos) << limited->outcome.error->message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(c.time_limit_ms) + 2s);
    EXPECT_EQ(limited->host_reusable, c.host_fit);
    if (c.host_fit) {
      auto next = host.run(test_phase("pm.test('next', () => {});"));
      ASSERT_TRUE(next) << next.error().message;
      EXPECT_EQ(failures_of(next->outcome), std::vector<std::string>{});
      EXPECT_EQ(next->outcome.tests.size(), 1u);
    } else {
      EXPECT_TRUE(host.ended());
      OneScriptHost replacement;
      ASSERT_TRUE(replacement.started());
      auto next = replacement.run(test_phase("pm.test('next', () => {});"));
      ASSERT_TRUE(next) << next.error().message;
      EXPECT_EQ(failures_of(next->outcome), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace corvanite
