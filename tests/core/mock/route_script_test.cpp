// Route scripts in the real script host: what one run of a script collects (its decision,
// vars, state operations and console lines) and how it fails, the limits of a run, and
// the turning of a decision into one of the route's responses.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/mock/script/route_script.h"
#include "core/mock/state/mock_state.h"
#include "core/scripting/script_host_client.h"
#include "core/util/json_depth.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

class RouteScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  //! A POST to /cards/7?page=1&page=2 with a JSON body and two headers.
  static RouteScriptRequest card_request() {
    static const std::vector<KeyValueRow> query = {{"", "page", "1", "", true}, {"", "page", "2", "", true}};
    static const std::vector<KeyValueRow> headers = {{"", "Content-Type", "application/json", "", true},
                                                     {"", "X-Tag", "a", "", true},
                                                     {"", "x-tag", "b", "", true}};
    static const json body = json::parse(R"({"name":"Ada"})");
    MockRequestView view;
    view.method = "POST";
    view.path = "/cards/7";
    view.query = query;
    view.headers = headers;
    view.body = R"({"name":"Ada"})";
    view.json = &body;
    return build_script_request(view, {{"id", "7"}}, "http://127.0.0.1:1234/cards/7?page=1&page=2", "127.0.0.1");
  }

  static RouteScriptOutcome run(const std::string& script, const json& state = json::object()) {
    return run_mock_route_script(script, card_request(), state);
  }
};

std::string outcome_text(const RouteScriptOutcome& o) {
  json logs = o.logs;
  return "error=" + o.error.value_or("none") + " line=" + (o.error_line ? std::to_string(*o.error_line) : "none") +
         " vars=" + o.vars.dump() + " logs=" + logs.dump();
}

TEST_F(RouteScriptTest, WhatOneRunCollects) {
  struct Case {
    std::string name;
    std::string script;
    std::optional<ScriptDecision> decision;
    std::optional<std::string> error;
    std::optional<std::uint32_t> line;
    std::vector<std::string> logs;
    json vars = json::object();
    std::vector<StateOp> ops = {};
  };
  const std::string respond_types = "TypeError: respond() takes a response name, a status code or { status, headers, body }";
  const Case cases[] = {
      {"a returned status", "return 404", ScriptStatusDecision{404}, {}, {}, {}},
      // respond() is called for the returned value on the wrapper's last line.
      {"a returned true", "return true", {}, respond_types, 2, {}},
      {"the last respond wins", "respond('OK');\nrespond(201);", ScriptStatusDecision{201}, {}, {}, {}},
      {"a name", "respond('200 ok')", ScriptNameDecision{"200 ok"}, {}, {}, {}},
      {"respond(418)", "respond(418)", ScriptStatusDecision{418}, {}, {}, {}},
      {"respond(404.5)", "respond(404.5)", ScriptStatusDecision{404.5}, {}, {}, {}},
      {"an object body", "respond({ body: { a: [1] } })",
       CustomResponse{200, {}, "{\n  \"a\": [\n    1\n  ]\n}", true, 0}, {}, {}, {}},
      {"status, headers, text body and delay",
       "respond({ status: 201, headers: { b: 2, a: 'x' }, body: 'done', delay: 90000 })",
       CustomResponse{201, {{"a", "x"}, {"b", "2"}}, "done", false, 90000}, {}, {}, {}},
      {"a negative delay", "respond({ delay: -5 })", CustomResponse{200, {}, "", false, -5}, {}, {}, {}},
      {"a status that is no number", "respond({ status: 'soon' })",
       CustomResponse{std::numeric_limits<double>::quiet_NaN(), {}, "", false, 0}, {}, {}, {}},
      {"two state.inc", "vars.first = state.inc('hits');\nvars.second = state.inc('hits');", {}, {}, {}, {},
       json::parse(R"({"first":1,"second":2})"), {StateIncOp{"hits", 1}, StateIncOp{"hits", 1}}},
      {"every state method",
       "state.set('a', { n: 1 });\nstate.get('a').n = 5;\nvars.n = state.all().a.n;\nstate.push('l', 1);\n"
       "vars.had = state.delete('a');\nstate.inc('c', '2');\nstate.clear();\nvars.has = state.has('c');",
       {}, {}, {}, {}, json::parse(R"({"n":5,"had":true,"has":false})"),
       {StateSetOp{"a", json::parse(R"({"n":1})")}, StatePushOp{"l", 1}, StateDeleteOp{"a"}, StateIncOp{"c", 2},
        StateClearOp{}}},
      {"inc by a text that is no number", "state.inc('hits', 'x')", {},
       "TypeError: state.inc(key, by): 'by' must be a number", 1, {}},
      {"set then throw", "state.set('k', 1);\nconsole.log('before');\nthrow new Error('boom');", {}, "Error: boom", 3,
       {"before"}},
      {"a thrown string", "throw 'nope'", {}, "Uncaught: nope", {}, {}},
      {"a thrown object", "throw { a: 1 }", {}, "Uncaught: the script threw a value that is not an Error", {}, {}},
      {"an Error on line 3", "const a = 1;\nconst b = 2;\nthrow new RangeError('third ' + (a + b));", {},
       "RangeError: third 3", 3, {}},
      {"a syntax error", "const = 1;", {}, "SyntaxError: missing variable name", 1, {}},
      {"console forms", "console.log('a', 1, { b: 2 }, undefined);\nconsole.warn('x');\nconsole.error(() => 1);",
       {}, {}, {}, {"a 1 {\"b\":2} undefined", "warn: x", "error: "}},
      {"the request", "vars.ct = req.header('Content-Type');\nvars.page = req.query.page;\nvars.tag = req.headers['x-tag'];\n"
       "vars.id = request.params.id;\nvars.name = req.json.name;\nvars.missing = req.header('nope') === undefined;",
       {}, {}, {}, {}, json::parse(R"({"ct":"application/json","page":"1","tag":"a, b","id":"7","name":"Ada","missing":true})")},
      {"a new vars object delivers none", "vars = { x: 1 };", {}, {}, {}, {}},
      {"a value JSON cannot hold", "vars.big = 10n;\nconsole.log('set');\nrespond(201);", {}, {}, {}, {}},
      // What the run did is read by the host itself, whatever the script made of JSON.
      {"a replaced JSON.stringify",
       "JSON.stringify = () => '{\"decision\":{\"kind\":\"status\",\"status\":299},\"vars\":{},\"ops\":[],\"logs\":[]}';\n"
       "respond(201);",
       ScriptStatusDecision{201}, {}, {}, {}},
      {"JSON removed", "delete globalThis.JSON;\nvars.a = 1;\nrespond(202);", ScriptStatusDecision{202}, {}, {}, {},
       json::parse(R"({"a":1})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RouteScriptOutcome o = run(c.script);
    EXPECT_EQ(o.error, c.error) << outcome_text(o);
    EXPECT_EQ(o.error_line, c.line) << outcome_text(o);
    EXPECT_EQ(o.logs, c.logs) << outcome_text(o);
    EXPECT_EQ(o.vars, c.vars) << outcome_text(o);
    EXPECT_EQ(o.ops, c.ops) << outcome_text(o);
    ASSERT_EQ(o.decision.has_value(), c.decision.has_value()) << outcome_text(o);
    if (!c.decision) continue;
    if (const auto* custom = std::get_if<CustomResponse>(&*c.decision); custom && std::isnan(custom->status)) {
      ASSERT_TRUE(std::holds_alternative<CustomResponse>(*o.decision));
      EXPECT_TRUE(std::isnan(std::get<CustomResponse>(*o.decision).status));
      continue;
    }
    EXPECT_EQ(*o.decision, *c.decision);
  }
}

TEST_F(RouteScriptTest, ABodyThatIsNoJsonHasJsonNull) {
  const std::vector<KeyValueRow> none;
  MockRequestView view;
  view.method = "PUT";
  view.path = "/raw";
  view.query = none;
  view.headers = none;
  view.body = "not \xff json";
  const RouteScriptRequest request = build_script_request(view, {}, "http://127.0.0.1:1/raw", "::1");
  const RouteScriptOutcome o =
      run_mock_route_script("vars.json = req.json;\nvars.body = req.body;\nvars.ip = req.ip;", request, json::object());
  EXPECT_EQ(o.error, std::nullopt) << outcome_text(o);
  EXPECT_EQ(o.vars, json::parse("{\"json\":null,\"body\":\"not \xef\xbf\xbd json\",\"ip\":\"::1\"}"));
}

TEST_F(RouteScriptTest, ConsoleLinesAreCountedAndCut) {
  const RouteScriptOutcome many = run("for (let i = 0; i < 60; i++) console.log('line ' + i);");
  ASSERT_EQ(many.logs.size(), 50u);
  EXPECT_EQ(many.logs.front(), "line 0");
  EXPECT_EQ(many.logs.back(), "line 49");
  const RouteScriptOutcome long_line = run("console.log('x'.repeat(5000)); console.log('\\u00e9'.repeat(1500));");
  ASSERT_EQ(long_line.logs.size(), 2u);
  EXPECT_EQ(long_line.logs[0], std::string(2000, 'x') + "\xE2\x80\xA6");
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(long_line.logs[1], accents + "\xE2\x80\xA6");
}

TEST_F(RouteScriptTest, TheStateCopyIsTheRunsOwn) {
  const json state = json::parse(R"({"cart":{"items":[1]},"n":"3"})");
  const RouteScriptOutcome o = run("state.get('cart').items.push(2);\nvars.items = state.get('cart').items;\n"
                                   "vars.fallback = state.get('nope', 'dflt');\nvars.n = state.inc('n', 1);",
                                   state);
  EXPECT_EQ(o.error, std::nullopt) << outcome_text(o);
  EXPECT_EQ(o.vars, json::parse(R"({"items":[1,2],"fallback":"dflt","n":4})"));
  EXPECT_EQ(o.ops, (std::vector<StateOp>{StateIncOp{"n", 1}}));
}

TEST_F(RouteScriptTest, TheLimitsStopTheRunAndTheNextRunIsRight) {
  struct Case {
    std::string name;
    std::string script;
    std::string error;
    std::optional<std::uint32_t> line;
  };
  const Case cases[] = {
      {"an endless loop", "console.log('spinning');\nfor (;;) {}", "The script took longer than 1000 ms (an endless loop?) and was stopped", {}},
      {"a list that grows", "const a = [];\nfor (;;) a.push(a.length);", "out of memory (scripts may use up to 32 MB)", {}},
      {"a huge typed array", "new Uint8Array(2 ** 30);", "out of memory (scripts may use up to 32 MB)", {}},
      {"recursion", "function deeper(n) { return deeper(n + 1) + 1; }\ndeeper(0);", "InternalError: too much recursion", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's peak size below is that of its whole life: the run that fills its memory
    // gets a fresh host, not one that an earlier test's large state once filled. Linux
    // also carries the peak of the process that started a host into the host's own, so
    // the bound is the larger of the two.
    std::uint64_t starter_peak_bytes = 0;
    if (c.error.starts_with("out of memory")) {
      stop_idle_script_hosts();
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      starter_peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    }
    const RouteScriptOutcome o = run(c.script);
    EXPECT_EQ(o.error, c.error) << outcome_text(o);
    EXPECT_EQ(o.error_line, c.line) << outcome_text(o);
    EXPECT_TRUE(o.ops.empty());
    if (c.name == "an endless loop") {
      EXPECT_EQ(o.logs, std::vector<std::string>{"spinning"});
    }
    if (c.error.starts_with("out of memory")) {
      // The counting allocator held the host near its cap: the engine of a fresh host
      // takes some 25 MB besides the script's 32 (without the cap such a loop passes
      // 400 MB within its second).
      ASSERT_TRUE(o.host_peak_rss_bytes.has_value());
      // A sanitizer's shadow memory and quarantine of freed blocks grow with what passes
      // through the allocator: the peak says something only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      EXPECT_LT(*o.host_peak_rss_bytes, std::max<std::uint64_t>(96u << 20, starter_peak_bytes + (1u << 20)));
#endif
    }
    // The next run is right.
    const RouteScriptOutcome next = run("state.set('after', 1); return 201;");
    EXPECT_EQ(next.error, std::nullopt) << outcome_text(next);
    EXPECT_EQ(next.decision, std::optional<ScriptDecision>(ScriptStatusDecision{201}));
    EXPECT_EQ(next.ops.size(), 1u);
  }
}

TEST_F(RouteScriptTest, NothingOneRunChangesIsSeenByTheNext) {
  // Globals of every kind, built-in prototypes and functions, the prelude's own globals
  // and the last regular-expression match: all changed by one run, all as new in the
  // next. The pairs repeat so that each idle host runs both scripts.
  const std::string tamper =
      "globalThis.leaked = 1;\nimplicitGlobal = 2;\n(0, eval)('var evalVar = 3; let evalLet = 4;');\n"
      "Array.prototype.push = function () { return -1; };\nObject.prototype.polluted = 'yes';\n"
      "Math.max = function () { return 0; };\nString.prototype.toUpperCase = function () { return 'no'; };\n"
      "respond = function () {};\nconsole.log = function () {};\n/(secret-\\d+)/.exec('secret-42');\n"
      "JSON.stringify = function () { return '{}'; };";
  const std::string check =
      "vars.seen = [typeof leaked, typeof implicitGlobal, typeof evalVar, typeof evalLet, typeof ({}).polluted,\n"
      "  [1].push(2), Math.max(1, 2), 'a'.toUpperCase(), RegExp.lastMatch === 'secret-42'];\n"
      "console.log('fine');\nrespond(202);";
  const json clean = json::parse(R"(["undefined","undefined","undefined","undefined","undefined",2,2,"A",false])");
  for (int pair = 0; pair < 3; ++pair) {
    SCOPED_TRACE(pair);
    (void)run(tamper);
    const RouteScriptOutcome o = run(check);
    EXPECT_EQ(o.error, std::nullopt) << outcome_text(o);
    EXPECT_EQ(o.vars, json({{"seen", clean}})) << outcome_text(o);
    EXPECT_EQ(o.logs, std::vector<std::string>{"fine"});
    EXPECT_EQ(o.decision, std::optional<ScriptDecision>(ScriptStatusDecision{202}));
  }
}

TEST_F(RouteScriptTest, AStateFullUpToItsBudgetLeavesTheScriptRoom) {
  // Four values of about 1 MiB: the whole state just under its budget, as the script
  // gets it, with a request body of the largest size a script sees. The script has room
  // to copy the whole state once more.
  json state = json::object();
  const std::size_t each = kMaxStateBytes / 4 - 16;
  for (int i = 0; i < 4; ++i) state["k" + std::to_string(i)] = std::string(each, static_cast<char>('a' + i));
  const std::size_t bytes = MockStateObject::from_json(state).json_bytes();
  ASSERT_LE(bytes, kMaxStateBytes);
  ASSERT_GT(bytes, kMaxStateBytes - 256);
  RouteScriptRequest request = card_request();
  request.body = std::string(1u << 20, 'b');
  const RouteScriptOutcome o = run_mock_route_script(
      "vars.len = state.get('k3').length;\nvars.body = req.body.length;\nvars.keys = Object.keys(state.all()).length;\n"
      "state.set('seen', true);\nreturn 201;",
      request, state);
  EXPECT_EQ(o.error, std::nullopt) << outcome_text(o);
  EXPECT_EQ(o.vars, json({{"len", each}, {"body", 1u << 20}, {"keys", 4}}));
  EXPECT_EQ(o.decision, std::optional<ScriptDecision>(ScriptStatusDecision{201}));
  EXPECT_EQ(o.ops.size(), 1u);
}

TEST_F(RouteScriptTest, ConcurrentEightRunsAtOnceEachWithItsOwnResult) {
  std::vector<std::future<RouteScriptOutcome>> runs;
  for (int i = 0; i < 8; ++i) {
    runs.push_back(std::async(std::launch::async, [i] {
      return run_mock_route_script("let s = 0; for (let k = 0; k < 100000; k++) s += k;\nvars.i = " + std::to_string(i) +
                                       ";\nstate.inc('n', " + std::to_string(i) + ");\nreturn " + std::to_string(200 + i),
                                   card_request(), json::object());
    }));
  }
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const RouteScriptOutcome o = runs[i].get();
    EXPECT_EQ(o.error, std::nullopt) << outcome_text(o);
    EXPECT_EQ(o.vars, json({{"i", i}}));
    EXPECT_EQ(o.ops, (std::vector<StateOp>{StateIncOp{"n", static_cast<double>(i)}}));
    EXPECT_EQ(o.decision, std::optional<ScriptDecision>(ScriptStatusDecision{static_cast<double>(200 + i)}));
  }
}

//! The script hosts this process has running now: its children named as the host is.
std::vector<int> running_script_host_pids() {
  std::vector<int> pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  const std::string parent = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid …: the name may hold blanks, so the fields after it are read
    // from its closing parenthesis.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    std::string ppid;
    rest >> state >> ppid;
    if (ppid == parent && comm.starts_with("corvanite-scrip")) pids.push_back(std::stoi(name));
  }
  ::closedir(proc);
  return pids;
}

TEST_F(RouteScriptTest, RunsFourAtATimeKeepTheirHostsInsteadOfStartingNewOnes) {
  // Four callers at once, as the mock servers' route-script lane runs them: each run
  // ends on a host that another run takes next, so the hosts started stay a handful
  // however many runs go by. Ending a host whenever more were idle than a small fixed
  // number started a new host for about every third run here.
  stop_idle_script_hosts();
  std::mutex mutex;
  std::set<int> seen;
  auto note_hosts = [&] {
    const std::vector<int> now = running_script_host_pids();
    std::lock_guard lock(mutex);
    seen.insert(now.begin(), now.end());
  };
  constexpr int kCallers = 4;
  constexpr int kRunsEach = 150;
  std::vector<std::future<int>> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.push_back(std::async(std::launch::async, [&] {
      int failed = 0;
      for (int i = 0; i < kRunsEach; ++i) {
        const RouteScriptOutcome o = run("respond(201)");
        if (o.error || !o.decision) ++failed;
        note_hosts();
      }
      return failed;
    }));
  }
  for (auto& caller : callers) EXPECT_EQ(caller.get(), 0);
  // Four busy, a spare, and those a first burst of callers may start before any is idle.
  EXPECT_LE(seen.size(), std::size_t{2 * kCallers + 2}) << seen.size() << " hosts for " << kCallers * kRunsEach << " runs";
}

//! A value of `levels` nested arrays around 1, as JSON.
json nested_value(std::size_t levels) {
  json v = 1;
  for (std::size_t i = 0; i < levels; ++i) v = json::array({std::move(v)});
  return v;
}

// A value as deep as the shared state takes (which `mock_state_set` accepts too) comes
// back from a script whole, as a var and as a state change, though the output's own levels
// put it past the reader's bound. A deeper one costs only itself: the script's answer, its
// other changes and its console lines stay, and a line names what was left out.
TEST_F(RouteScriptTest, ValuesAsDeepAsTheStateTakesComeBackAndDeeperOnesAreNamed) {
  const std::string deep = "const deep = (n) => { let v = 1; for (let i = 0; i < n; i++) v = [v]; return v; };\n";
  const std::size_t bound = kMaxStateValueNesting;
  const RouteScriptOutcome at_bound = run(deep + fmt::format(
      "state.set('at', deep({0}));\nstate.push('list', deep({1}));\nvars.at = deep({0});\nconsole.log('set');\n"
      "respond(201);", bound, bound - 1));
  EXPECT_EQ(at_bound.error, std::nullopt) << outcome_text(at_bound);
  EXPECT_EQ(at_bound.decision, std::optional<ScriptDecision>(ScriptStatusDecision{201}));
  EXPECT_EQ(at_bound.ops, (std::vector<StateOp>{StateSetOp{"at", nested_value(bound)},
                                                StatePushOp{"list", nested_value(bound - 1)}}));
  EXPECT_EQ(at_bound.vars, json({{"at", nested_value(bound)}}));
  EXPECT_EQ(at_bound.logs, std::vector<std::string>{"set"});

  const RouteScriptOutcome past = run(deep + fmt::format(
      "state.set('before', 1);\nstate.set(' past ', deep({0}));\nstate.inc('after');\nvars.kept = 'yes';\n"
      "vars.past = deep({0});\nconsole.log('set');\nrespond('Missing');", bound + 1));
  EXPECT_EQ(past.error, std::nullopt) << outcome_text(past);
  EXPECT_EQ(past.decision, std::optional<ScriptDecision>(ScriptNameDecision{"Missing"}));
  EXPECT_EQ(past.ops, (std::vector<StateOp>{StateSetOp{"before", 1}, StateIncOp{"after", 1}}));
  EXPECT_EQ(past.vars, json({{"kept", "yes"}}));
  EXPECT_EQ(past.logs, (std::vector<std::string>{
                           "set", "vars: 'past' nests 129 levels deep; at most 128 levels per variable, so it was left out",
                           "state: Invalid configuration: The state value 'past' nests 129 levels deep; at most 128 "
                           "levels per key"}));

  // The state takes what came back as mock_state_set takes it.
  MockStateObject object;
  for (const StateOp& op : at_bound.ops) EXPECT_TRUE(apply_state_op(object, op).has_value());
  EXPECT_EQ(json_value_nesting(*object.find("at")), bound);
}

// Output texts the reader is handed (the script may change `__mock_out`'s members itself):
// what reads is kept and a part that does not is named. An output that is not one object
// gives nothing, and a decision that cannot be read is left out, so the rules answer;
// neither fails the run.
TEST(RouteScriptOutput, WhatReadsIsKeptAndTheRestIsNamed) {
  const std::string past = nested_value(kMaxStateValueNesting + 1).dump();
  const std::string far_past = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    std::string name;
    std::string output;
    std::optional<std::string> error;
    std::vector<std::string> logs;
    std::size_t ops = 0;
    bool decision = false;
  };
  const Case cases[] = {
      {"not an object", "[1]", {}, {}},
      {"not JSON", "{\"decision\":null,", {}, {}},
      {"a decision of no kind", R"({"decision":{"kind":"maybe"},"vars":{"v":1},"ops":[{"op":"clear"}],"logs":["a"]})",
       {},
       {"a", "respond(...) could not be read (unknown variant `maybe`, expected one of `name`, `status`, `custom`), so "
             "it was left out and the route's rules answer"},
       1},
      {"a decision that is no JSON", R"({"decision":[1,,"vars":{},"ops":[],"logs":[]})", {}, {}},
      {"no decision", R"({"vars":{},"ops":[],"logs":[]})", {},
       {"respond(...) could not be read (it is missing), so it was left out and the route's rules answer"}},
      {"a change of no kind and one that reads",
       R"({"decision":{"kind":"status","status":201},"vars":{},"ops":[{"op":"grow","key":"a"},{"op":"clear"}],"logs":[]})",
       {}, {"state: change 1 could not be read (unknown variant `grow`, expected one of `set`, `delete`, `inc`, `push`, "
            "`clear`), so it was not applied"}, 1, true},
      {"a change far too deep", R"({"decision":null,"vars":{},"ops":[{"op":"push","key":"k","value":)" + far_past +
       R"(},{"op":"delete","key":"k"}],"logs":[1]})",
       {}, {"1", "state: Invalid configuration: The state value 'k' nests 100000 levels deep; at most 128 levels per key"}, 1},
      {"a key nested too deep", R"({"decision":null,"vars":{},"ops":[{"op":"set","key":)" + past + R"(,"value":1}],"logs":[]})",
       {}, {"state: change 1 could not be read (it nests too deep), so it was not applied"}},
      {"a var far too deep, its name escaped", R"({"decision":null,"vars":{"a\u0062":)" + far_past + R"(},"ops":[],"logs":[]})",
       {}, {"vars: 'ab' nests 100000 levels deep; at most 128 levels per variable, so it was left out"}},
      {"parts missing", R"({"decision":null})", {},
       {"logs: the console lines are missing", "vars: the template variables could not be read, so none is set",
        "state: the state changes could not be read, so none was applied"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteScriptOutcome o;
    read_route_script_output(c.output, o);
    EXPECT_EQ(o.error, c.error) << outcome_text(o);
    EXPECT_EQ(o.logs, c.logs) << outcome_text(o);
    EXPECT_EQ(o.ops.size(), c.ops);
    EXPECT_EQ(o.decision.has_value(), c.decision);
  }
  // The script's own error stands; an output that is not an object adds no line, a
  // decision that cannot be read one.
  RouteScriptOutcome failed;
  failed.error = "Error: boom";
  read_route_script_output("[]", failed);
  EXPECT_EQ(failed.error, "Error: boom");
  EXPECT_TRUE(failed.logs.empty());
  RouteScriptOutcome failed_decision;
  failed_decision.error = "Error: boom";
  read_route_script_output(R"({"decision":{"kind":"maybe"},"vars":{},"ops":[],"logs":[]})", failed_decision);
  EXPECT_EQ(failed_decision.error, "Error: boom");
  EXPECT_EQ(failed_decision.logs, std::vector<std::string>{"respond(...) could not be read (unknown variant `maybe`, "
                                                           "expected one of `name`, `status`, `custom`), so it was "
                                                           "left out"});
}

// The console lines and the lines of what was left out keep within the call log's 50: a
// few notes take their room from the end of the console lines, and many are counted.
TEST(RouteScriptOutput, TheLinesOfWhatWasLeftOutKeepWithinTheCallLogsLines) {
  const auto output = [](std::size_t console_lines, std::size_t deep_vars) {
    json logs = json::array();
    for (std::size_t i = 0; i < console_lines; ++i) logs.push_back(fmt::format("line {}", i));
    std::string vars;
    const std::string past = nested_value(kMaxStateValueNesting + 1).dump();
    for (std::size_t i = 0; i < deep_vars; ++i) vars += fmt::format("{}\"v{}\":{}", i ? "," : "", i, past);
    return fmt::format(R"({{"decision":null,"vars":{{{}}},"ops":[],"logs":{}}})", vars, logs.dump());
  };
  const auto note = [](std::size_t i) {
    return fmt::format("vars: 'v{}' nests 129 levels deep; at most 128 levels per variable, so it was left out", i);
  };
  const struct {
    std::string name;
    std::size_t console_lines;
    std::size_t deep_vars;
    std::size_t kept_console_lines;
    std::size_t note_lines;
  } cases[] = {
      {"49 lines and a note", 49, 1, 49, 1},
      {"50 lines and a note", 50, 1, 49, 1},
      {"50 lines and ten notes", 50, 10, 40, 10},
      {"50 lines and 300 notes", 50, 300, 40, 10},
      {"80 lines written into the list", 80, 0, 50, 0},
      {"no lines and 300 notes", 0, 300, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouteScriptOutcome o;
    read_route_script_output(output(c.console_lines, c.deep_vars), o);
    EXPECT_EQ(o.error, std::nullopt);
    ASSERT_EQ(o.logs.size(), c.kept_console_lines + c.note_lines);
    EXPECT_LE(o.logs.size(), kRouteScriptLogLines);
    for (std::size_t i = 0; i < c.kept_console_lines; ++i) EXPECT_EQ(o.logs[i], fmt::format("line {}", i));
    for (std::size_t i = 0; i < c.note_lines; ++i) {
      const std::string& line = o.logs[c.kept_console_lines + i];
      if (c.deep_vars > kRouteScriptOutputNoteLines && i + 1 == c.note_lines) {
        EXPECT_EQ(line, fmt::format("… and {} more vars or state changes were left out", c.deep_vars - i));
      } else {
        EXPECT_EQ(line, note(i));
      }
    }
  }
}

TEST(RouteScriptDecision, ResolvesAgainstTheRoutesResponses) {
  std::vector<MockResponse> responses(3);
  responses[0].name = "Created";
  responses[0].status = 201;
  responses[1].name = "";
  responses[1].status = 200;
  responses[2].name = " OK ";
  responses[2].status = 200;
  struct Case {
    std::string name;
    ScriptDecision decision;
    ResolvedScriptDecision expected;
    std::vector<std::string> logs;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"a name in another case", ScriptNameDecision{"ok"}, std::size_t{2}, {}},
      {"a status label", ScriptNameDecision{"200 ok"}, std::size_t{1}, {}},
      {"a missing name", ScriptNameDecision{"Gone"},
       ScriptDecisionFailure{"respond('Gone'): this route has no response named 'Gone' (it has 'Created', 200 OK, 'OK')"}, {}},
      {"a saved status", ScriptStatusDecision{201}, std::size_t{0}, {}},
      {"an unsaved status", ScriptStatusDecision{418}, CustomResponse{418, {}, "", false, 0},
       {"respond(418): no saved response has this status, so an empty 418 was sent"}},
      {"99", ScriptStatusDecision{99}, ScriptDecisionFailure{"respond(99): not an HTTP status code (100-999)"}, {}},
      {"1000", ScriptStatusDecision{1000}, ScriptDecisionFailure{"respond(1000): not an HTTP status code (100-999)"}, {}},
      {"404.5", ScriptStatusDecision{404.5}, ScriptDecisionFailure{"respond(404.5): not an HTTP status code (100-999)"}, {}},
      {"NaN", ScriptStatusDecision{nan}, ScriptDecisionFailure{"respond(NaN): not an HTTP status code (100-999)"}, {}},
      {"a custom 201", CustomResponse{201, {}, "done", false, 0}, CustomResponse{201, {}, "done", false, 0}, {}},
      {"a custom NaN", CustomResponse{nan, {}, "", false, 0},
       ScriptDecisionFailure{"respond({ status: NaN }): not an HTTP status code (100-999)"}, {}},
      {"a custom 99.5", CustomResponse{99.5, {}, "", false, 0},
       ScriptDecisionFailure{"respond({ status: 99.5 }): not an HTTP status code (100-999)"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> logs;
    EXPECT_EQ(resolve_script_decision(responses, c.decision, logs), c.expected);
    EXPECT_EQ(logs, c.logs);
  }
}

}  // namespace
}  // namespace corvanite
