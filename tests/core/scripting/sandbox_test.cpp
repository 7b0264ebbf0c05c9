// Script phases run in the real script host (SpiderMonkey under its limits): the outcome
// texts and lines, time and memory limits, what the sandbox hides, a killed host, and
// phases running side by side while the runtime stays responsive.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "core/runtime/runtime.h"
#include "core/scripting/run_script.h"
#include "core/scripting/script_host_client.h"

#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fixed end of the timeout message. TimeLimits compares the whole text, so this must change
// together with the message.
const std::string kTimeoutText = "Time spent waiting for pm.sendRequest responses does not count.";

// Runs scripts through the real host process and checks the outcome of good and bad endings alike.
// Hosts can stay idle between runs and serve a later one, so several tests follow a failure with
// an ordinary script to show that the damage did not carry over. Failed runs are held against
// their own input by expect_unchanged().
class Sandbox : public ::testing::Test {
 protected:
  // Must run before every test, and must overwrite: AHostThatCannotStartIsReported leaves the
  // variable pointing at a path that does not exist.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  // The URL ending in "original" and the variable "env" holding "before" are markers: scripts
  // overwrite them, and the tests then see whether the change was kept or dropped.
  static ScriptInput input(std::string code, std::uint64_t time_limit_ms = 5000, ScriptPhase phase = ScriptPhase::Test) {
    ScriptInput in;
    in.code = std::move(code);
    in.phase = phase;
    in.request = {"GET", "http://127.0.0.1/original", {{"A", "1", false}}, "none", "", {}, {}};
    in.vars.environment = {{"env", "before"}};
    in.environment_name = "Dev";
    in.time_limit_ms = time_limit_ms;
    return in;
  }

  static ScriptOutcome run(const ScriptInput& in) { return run_in_script_host(in).outcome; }

  static std::vector<std::string> console_messages(const ScriptOutcome& outcome) {
    std::vector<std::string> out;
    for (const auto& line : outcome.console) out.push_back(line.message);
    return out;
  }

  // A run that did not finish must hand back the request and the variables exactly as they went
  // in, so that no half-made change is applied.
  static void expect_unchanged(const ScriptOutcome& outcome, const ScriptInput& in) {
    EXPECT_EQ(outcome.request, in.request);
    EXPECT_EQ(outcome.vars, in.vars);
  }
};

TEST_F(Sandbox, OutcomesOfOrdinaryScripts) {
  struct Case {
    std::string code;
    std::optional<ScriptErrorInfo> error;
    std::vector<std::string> tests;
  };
  const std::vector<Case> cases{
      {"", std::nullopt, {}},
      {"pm.test('a', () => {}) // the wrapper's closing brace stands on its own line", std::nullopt, {"a"}},
      {"let a = 1;\nlet b = 2;\nlet = = 3;", ScriptErrorInfo{"SyntaxError: expected expression, got '='", 3}, {}},
      {"await new Promise(() => {});", ScriptErrorInfo{std::string(kScriptDidNotFinish), std::nullopt}, {}},
      {"\n\nthrow new TypeError('bad')", ScriptErrorInfo{"TypeError: bad", 3}, {}},
      // Errors that escape the prelude reach the host's own record.
      {"globalThis.__corvanite_collect = () => { throw 42; };",
       ScriptErrorInfo{"Could not read the script results: Uncaught Int(42)", std::nullopt}, {}},
      {"globalThis.__corvanite_collect = () => { throw 'no'; };",
       ScriptErrorInfo{"Could not read the script results: Uncaught no", std::nullopt}, {}},
      {"globalThis.__corvanite_collect = () => '{}';",
       ScriptErrorInfo{"Could not read the script results: missing field `request` at line 1 column 1", std::nullopt}, {}},
      {"globalThis.__corvanite_collect = () => '{\"request\":{\"method\":\"GET\",\"url\":1},\"vars\":{}}';",
       ScriptErrorInfo{"Could not read the script results: invalid type: integer `1`, expected a string at line 1 column 34",
                       std::nullopt},
       {}},
  };
  for (const auto& c : cases) {
    const ScriptInput in = input(c.code);
    const ScriptOutcome outcome = run(in);
    // A missing line number is printed as 0 in the failure text.
    EXPECT_EQ(outcome.error, c.error) << c.code << "\n  got: " << (outcome.error ? outcome.error->message + " line " + std::to_string(outcome.error->line.value_or(0)) : "none");
    std::vector<std::string> tests;
    for (const auto& t : outcome.tests) tests.push_back(t.name);
    EXPECT_EQ(tests, c.tests) << c.code;
    EXPECT_FALSE(outcome.timed_out) << c.code;
    // Code that does not parse has run no statement at all, so its input must come back untouched.
    // The other failing rows are not held to this here.
    if (c.error && c.error->message.starts_with("SyntaxError")) expect_unchanged(outcome, in);
  }
}

TEST_F(Sandbox, ChangesComeBackFromAFinishedScript) {
  // console.log joins its arguments with a space, giving "one 2", and an object is written as JSON
  // indented by two spaces. The request change and the variable change both come back because the
  // script reached its end.
  const ScriptOutcome outcome = run(input("pm.request.url = 'http://changed/';\npm.environment.set('env', 'after');\n"
                                          "console.log('one', 2); console.warn({a: 1});",
                                          5000, ScriptPhase::PreRequest));
  EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
  EXPECT_EQ(outcome.request.url, "http://changed/");
  EXPECT_EQ(outcome.vars.environment.at("env"), "after");
  EXPECT_EQ(outcome.console, (std::vector<CollectedConsole>{{"log", "one 2"}, {"warn", "{\n  \"a\": 1\n}"}}));
}

TEST_F(Sandbox, TimeLimits) {
  struct Case {
    std::string what;
    std::string code;
    std::uint64_t limit_ms;
  };
  // The loops sit in the places where script code can be entered: the body, a timer callback and a
  // promise reaction. The limit has to interrupt each of them. The last row does nothing but wait:
  // a pending timer keeps the run open even though no one awaits it.
  const std::vector<Case> cases{
      {"limit 0 acts as 1 ms", "for (;;) {}", 0},
      {"endless loop in the body", "for (;;) {}", 200},
      {"endless loop in a timer callback", "setTimeout(() => { for (;;) {} }, 0);", 200},
      {"endless loop in a promise reaction", "Promise.resolve().then(() => { for (;;) {} });", 200},
      {"a timer beyond the limit, not awaited", "setTimeout(() => {}, 10000);", 200},
  };
  for (const auto& c : cases) {
    const ScriptInput in = input(c.code, c.limit_ms);
    const auto started = Clock::now();
    const ScriptOutcome outcome = run(in);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(outcome.error.has_value()) << c.what;
    // A limit of 0 is raised to 1, and the message names the raised value: "Script timed out after
    // 1 ms."
    EXPECT_EQ(outcome.error->message,
              "Script timed out after " + std::to_string(std::max<std::uint64_t>(c.limit_ms, 1)) + " ms. " + kTimeoutText)
        << c.what;
    EXPECT_FALSE(outcome.error->line.has_value()) << c.what;
    EXPECT_TRUE(outcome.timed_out) << c.what;
    // Far below the 10 s of the unawaited timer, so the run was cut off and did not wait for it.
    EXPECT_LT(took, 3s) << c.what;
  }
}

TEST_F(Sandbox, ATimedOutRunKeepsConsoleAndTestsAndDropsItsChanges) {
  // Everything before the await has finished when the clock runs out, so the log line and the test
  // result exist, and so do the two changes that must be dropped.
  const ScriptInput in = input(
      "console.log('before');\npm.test('t', () => {});\npm.request.url = 'http://changed/';\n"
      "pm.environment.set('env', 'after');\nawait new Promise((r) => setTimeout(r, 10000));",
      200);
  const auto started = Clock::now();
  const ScriptOutcome outcome = run(in);
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_EQ(console_messages(outcome), std::vector<std::string>{"before"});
  ASSERT_EQ(outcome.tests.size(), 1u);
  EXPECT_EQ(outcome.tests[0].status, "passed");
  // Logs and test results tell the user how far the script came, so they are kept, while the new
  // URL and the value "after" are not.
  expect_unchanged(outcome, in);
  // The run cannot have been stopped before its limit of 200 ms was used up.
  EXPECT_GE(outcome.duration_ms, 200u);
}

TEST_F(Sandbox, RecursionIsACatchableInternalError) {
  const ScriptOutcome uncaught = run(input("\nfunction f() { return f() + 1; }\nf();"));
  EXPECT_EQ(uncaught.error, (ScriptErrorInfo{"InternalError: too much recursion", 2}));

  // Once caught, the error is over: the script goes on, and the test after the try still
  // registers.
  const ScriptOutcome caught = run(input(
      "function f() { return f() + 1; }\ntry { f(); } catch (e) { console.log(String(e)); }\npm.test('after', () => {});"));
  EXPECT_FALSE(caught.error.has_value()) << caught.error->message;
  EXPECT_EQ(console_messages(caught), std::vector<std::string>{"InternalError: too much recursion"});
  ASSERT_EQ(caught.tests.size(), 1u);
}

TEST_F(Sandbox, WhatTheSandboxHides) {
  // typeof gives "undefined" for a name that does not exist instead of throwing, so one line can
  // ask for all ten names. The import is awaited inside a try because it fails as a rejected
  // promise, which the script can catch.
  const ScriptOutcome outcome = run(input(
      "console.log([typeof os, typeof read, typeof load, typeof print, typeof Debugger, typeof WebAssembly,\n"
      "  typeof process, typeof __native, typeof __input_json, typeof __response_body].join(','));\n"
      "try { await import('fs'); console.log('imported'); } catch (e) { console.log('import rejected: ' + e.message); }"));
  EXPECT_FALSE(outcome.error.has_value()) << outcome.error->message;
  EXPECT_EQ(console_messages(outcome),
            (std::vector<std::string>{
                "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined",
                "import rejected: import() is not available in scripts"}));
}

TEST_F(Sandbox, MemoryLimitEndsEachAllocationLoopWithItsHint) {
  // The loops fill memory in different ways: array slots, ever longer strings, map entries, and
  // binary buffers. The last row asks for 2 ** 30 bytes at once, sixteen times the 64 MB limit,
  // and must fail the same way without any gradual growth.
  const std::vector<std::string> loops{
      "const a = []; for (;;) a.push(a.length);",
      "let s = 'x'; for (;;) { s += s; s.indexOf('y'); }",
      "const m = new Map(); for (let i = 0; ; i++) m.set(i, 'v' + i);",
      "const l = []; for (;;) l.push(new ArrayBuffer(1 << 20));",
      "new Uint8Array(2 ** 30);",
  };
  const std::string hint = " (scripts may use up to 64 MB)";
  // The memory limit, not the clock, ends each loop: the wall-time limit is far beyond what
  // any loop needs even on a loaded machine, so only a loop the memory limit missed reaches it.
  constexpr std::uint64_t kFarTimeLimitMs = 120'000;
  for (const auto& code : loops) {
    const ScriptInput in = input(code, kFarTimeLimitMs);
    // Called directly and not through run(), which drops the host's peak memory.
    const ScriptHostRun result = run_in_script_host(in);
    ASSERT_TRUE(result.outcome.error.has_value()) << code;
    const std::string& message = result.outcome.error->message;
    EXPECT_NE(message.find("out of memory"), std::string::npos) << code << ": " << message;
    EXPECT_TRUE(message.ends_with(hint)) << code << ": " << message;
    // find() gives the first place of the hint. That this is also the very end of the message
    // shows that the hint was added only once.
    EXPECT_EQ(message.find(hint), message.size() - hint.size()) << code << ": " << message;
    EXPECT_FALSE(result.outcome.timed_out) << code;
    // The bound below, 160 << 20, is 167,772,160 bytes. It lies above the script's 64 MB because
    // the figure covers the whole host process and not just the script's heap.
    ASSERT_TRUE(result.host_peak_rss_bytes.has_value()) << code << ": " << message;
    // A sanitizer's shadow memory and quarantine of freed blocks grow with what passes
    // through the allocator: the peak says something only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(*result.host_peak_rss_bytes, 160u << 20) << code;
#endif

    // An ordinary script after each loop shows that running out of memory does not spoil the run
    // that follows.
    const ScriptOutcome next = run(input("pm.test('next', () => {});"));
    EXPECT_FALSE(next.error.has_value()) << code << ": " << next.error->message;
    EXPECT_EQ(next.tests.size(), 1u) << code;
  }
}

//! Kills every script host this process started.
//! True once every thread of the child has exited (its sockets are closed then), without
//! reaping it: the host pool still waits for it. A child already reaped counts as gone.
bool child_has_exited(int pid) {
  // Must start zeroed: with WNOHANG, waitid() also returns 0 when the child is still running, and
  // si_pid then stays 0 and does not match the pid.
  siginfo_t info{};
  // WNOWAIT leaves the exit status in place for whoever waits next. A failing call, as for a child
  // already reaped, is taken as gone.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) return true;
  return info.si_pid == pid;
}

// Finds the hosts by walking /proc for processes with the host's name and this process as parent,
// kills them and waits for their end. Gives the number of hosts signalled, idle ones included.
int kill_script_hosts() {
  int killed = 0;
  std::vector<int> pids;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    // atoi() gives 0 for entries such as "self" or "meminfo", so the check below leaves only the
    // process directories.
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // A process may end between the directory listing and this read. The line then stays empty, no
    // ")" is found and the entry is skipped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name is in parentheses and may itself contain spaces or a ")", so the fields
    // after it are counted from the last one.
    const auto close = line.rfind(')');
    // The kernel keeps only 15 characters of a command name, so "corvanite-script-host" appears as
    // "corvanite-scrip".
    if (close == std::string::npos || line.find("(corvanite-scrip") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // Skips the ")" and the space: from "123 (corvanite-scrip) S 77" this reads the state S and
    // the parent 77.
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> ppid;
    // The parent check spares the hosts of other test processes running at the same time.
    if (ppid == ::getpid() && ::kill(pid, SIGKILL) == 0) {
      ++killed;
      pids.push_back(pid);
    }
  }
  closedir(proc);
  // kill() returns before the host has exited, and its main thread shows as a zombie while
  // its other threads still hold its sockets: wait until the whole host is gone, so the
  // next run cannot hand its script to a host that is still dying.
  for (const int pid : pids) {
    corvanite::testing::poll_until([&] { return child_has_exited(pid); }, std::chrono::seconds(5));
  }
  return killed;
}

TEST_F(Sandbox, AnEngineThatCannotStartOrSetUpIsReported) {
  struct Case {
    std::uint64_t memory_limit;
    std::string prefix;
  };
  // Too little memory for the global object, and then for the prelude.
  const std::vector<Case> cases{{1, "The script engine failed to start: "},
                                {16'384, "The script engine failed to start: "}};
  for (const auto& c : cases) {
    ScriptInput in = input("console.log('x'); pm.test('a', () => {});");
    in.memory_limit_bytes = c.memory_limit;
    const ScriptOutcome outcome = run(in);
    ASSERT_TRUE(outcome.error.has_value()) << c.memory_limit;
    EXPECT_TRUE(outcome.error->message.starts_with(c.prefix)) << outcome.error->message;
    // The hint about the script's memory limit belongs to scripts that use too much. Here no
    // script has run, so the message must not blame one, although memory is what is lacking.
    EXPECT_EQ(outcome.error->message.find("(scripts may use"), std::string::npos) << outcome.error->message;
    EXPECT_TRUE(outcome.console.empty());
    EXPECT_TRUE(outcome.tests.empty());
    expect_unchanged(outcome, in);
  }
  // With the usual limit the next script runs again, so the failed start left nothing behind.
  EXPECT_FALSE(run(input("pm.test('a', () => {});")).error.has_value());
}

TEST_F(Sandbox, AKilledHostIsReportedAndTheNextRunWorks) {
  const ScriptInput in = input("pm.request.url = 'http://changed/'; console.log('x'); for (;;) {}", 5000);
  // run() blocks until the host answers, so it needs its own thread while this one does the
  // killing.
  auto running = std::async(std::launch::async, [&] { return run(in); });
  // Gives the script time to reach its endless loop. The wait is well below the 5000 ms limit, so
  // the kill ends the run and not the clock.
  std::this_thread::sleep_for(400ms);
  // At least one, because idle hosts left over from earlier runs are killed too.
  EXPECT_GE(kill_script_hosts(), 1);
  const ScriptOutcome outcome = running.get();
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->message.starts_with("The script engine stopped unexpectedly: ")) << outcome.error->message;
  EXPECT_NE(outcome.error->message.find("signal 9"), std::string::npos) << outcome.error->message;
  EXPECT_FALSE(outcome.error->line.has_value());
  // Unlike a timed-out run, a killed host could not hand over its record, so even the line logged
  // before the loop is lost.
  EXPECT_TRUE(outcome.console.empty());
  expect_unchanged(outcome, in);

  const ScriptOutcome next = run(input("pm.test('next', () => {});"));
  EXPECT_FALSE(next.error.has_value()) << next.error->message;
}

TEST_F(Sandbox, AHostThatCannotStartIsReported) {
  ::setenv("CORVANITE_SCRIPT_HOST", "/nonexistent/corvanite-script-host", 1);
  // An idle host started under the earlier path would otherwise take the script and the run would
  // succeed, so the pool is emptied after the path is changed.
  stop_idle_script_hosts();
  const ScriptInput in = input("pm.test('a', () => {});");
  const ScriptOutcome outcome = run(in);
  ASSERT_TRUE(outcome.error.has_value());
  EXPECT_TRUE(outcome.error->message.starts_with("The script engine stopped unexpectedly: could not start"))
      << outcome.error->message;
  expect_unchanged(outcome, in);
  // No script ever ran, so no time is counted.
  EXPECT_EQ(outcome.duration_ms, 0u);
}

TEST_F(Sandbox, PhasesRunSideBySideWhileTheRuntimeAnswers) {
  Runtime runtime(2, 4);
  // Each script sleeps 3000 ms within its limit of 5000 ms. One after the other they would need at
  // least 6000 ms, which the bound of 5500 ms at the end rules out.
  const ScriptInput in = input("await new Promise((r) => setTimeout(r, 3000)); pm.test('slept', () => {});", 5000);
  std::promise<ScriptOutcome> first, second;
  const auto started = Clock::now();
  boost::asio::co_spawn(runtime.io(), run_script(runtime, in), [&](std::exception_ptr, ScriptOutcome o) { first.set_value(o); });
  boost::asio::co_spawn(runtime.io(), run_script(runtime, in), [&](std::exception_ptr, ScriptOutcome o) { second.set_value(o); });
  // Meanwhile the io threads answer at once.
  for (int i = 0; i < 10; ++i) {
    // Ten rounds of 200 ms make about 2 s, which falls within the 3 s both scripts sleep, so the
    // runtime is asked while the phases are still in progress.
    std::this_thread::sleep_for(200ms);
    std::promise<void> answered;
    const auto asked = Clock::now();
    boost::asio::post(runtime.io(), [&] { answered.set_value(); });
    ASSERT_EQ(answered.get_future().wait_for(1s), std::future_status::ready);
    EXPECT_LT(Clock::now() - asked, 100ms);
  }
  const ScriptOutcome a = first.get_future().get();
  const ScriptOutcome b = second.get_future().get();
  const auto took = Clock::now() - started;
  EXPECT_FALSE(a.error.has_value()) << a.error->message;
  EXPECT_FALSE(b.error.has_value()) << b.error->message;
  EXPECT_EQ(a.tests.size(), 1u);
  EXPECT_EQ(b.tests.size(), 1u);
  EXPECT_LT(took, 5500ms);  // side by side, not one after the other
}

TEST_F(Sandbox, ARunWhoseCallerStopsWaitingIsStopped) {
  // The signal and the promise outlive the runtime: its io threads may still be inside
  // emit() when the answer has reached this thread.
  boost::asio::cancellation_signal cancel;
  std::promise<ScriptOutcome> done;
  Runtime runtime(2, 2);
  const auto started = Clock::now();
  // The slot is bound to the completion handler, which is how co_spawn connects the caller's
  // signal to the coroutine it starts.
  boost::asio::co_spawn(runtime.io(), run_script(runtime, input("for (;;) {}", 5000)),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, ScriptOutcome o) {
                          done.set_value(o);
                        }));
  std::this_thread::sleep_for(300ms);
  // The signal is emitted on an io thread and not from this one. A spawned coroutine reacts by
  // default only to terminal cancellation, so another type would be ignored.
  boost::asio::post(runtime.io(), [&] { cancel.emit(boost::asio::cancellation_type::terminal); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
  // Well under the script's own limit of 5000 ms, so the cancellation ended the loop and not the
  // timeout.
  EXPECT_LT(Clock::now() - started, 2s);
  const ScriptOutcome outcome = future.get();
  ASSERT_TRUE(outcome.error.has_value());
  // The same opening words as for a killed host: a cancelled run is not reported as a timeout.
  EXPECT_TRUE(outcome.error->message.starts_with("The script engine stopped unexpectedly: ")) << outcome.error->message;
}

}  // namespace
}  // namespace corvanite
