// A matched route's answer on a real engine (its shared mock state, its blocking pool and
// the real script host): the order of choice (header, script, rules, default), the notes
// of the call log, the rendered stored responses, and the answers a script decides.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "core/mock/answer/mock_answer.h"
#include "core/mock/server/registry.h"
#include "core/mock/state/mock_state.h"
#include "core/runtime/runtime.h"
#include "core/util/json_depth.h"
#include "tests/support/engine_fixture.h"

namespace corvanite {
namespace {

using json = nlohmann::ordered_json;

// Sends hand-built requests through build_mock_answer and compares the finished answer: status,
// headers, body, delay, note and script log. The helpers here build routes, and the fixture's
// answer() compiles one, runs the coroutine on the engine's runtime and blocks until it ends.
// Shared state lives in the engine, not in the route, so a call sees what earlier calls of the
// same test left there, and several expected values depend on that order. The last test needs no
// engine and calls the header clean-up function directly.
MockResponse response(std::string id, std::string name, std::uint16_t status, std::string body,
                      std::vector<KeyValueRow> headers = {}) {
  MockResponse r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

MockRule rule(std::string name, MockPredicate condition, std::string response_id) {
  MockRule r;
  // Must come before the next line, which moves name away. An unnamed rule gets the id "rl-".
  r.id = "rl-" + name;
  r.name = std::move(name);
  r.conditions = {std::move(condition)};
  r.response_id = std::move(response_id);
  return r;
}

//! GET /users/:id with two responses: "Found" (200, the default) and "Missing" (404).
MockRoute users_route() {
  MockRoute route;
  route.id = "rt-users";
  route.method = "GET";
  route.path = "/users/:id";
  // No default_response_id is set; the tests expect "Found", the first of the two, to serve as the
  // default. Its body reads vars.user, which renders as empty text when no script has set it.
  route.responses = {response("r1", "Found", 200, R"({"id":"{{request.path.id}}","user":"{{vars.user}}"})"),
                     response("r2", "Missing", 404, "")};
  return route;
}

class MockAnswerTest : public testing::EngineFixture {
 protected:
  // Runs before the test body, so the path of the script host is in the environment before a test
  // runs its first script. The last argument replaces a value inherited from the shell.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  // No route matching takes place: the caller's path is taken as a match, and its last segment
  // becomes the id parameter, so "/users/7" gives "7". A test that wants another id passes another
  // path.
  MockAnswer answer(const MockRoute& route, std::vector<KeyValueRow> headers = {}, std::string path = "/users/7") {
    auto compiled = compile_mock_route(route);
    EXPECT_TRUE(compiled.has_value()) << compiled.error().message;
    // An ASSERT cannot be used in a function that returns a value, so a route that fails to
    // compile is recorded above and an empty answer goes back.
    if (!compiled) return {};
    const std::vector<KeyValueRow> query;
    MockRequestView view;
    view.method = "GET";
    view.path = path;
    view.query = query;
    view.headers = headers;
    MockPathParameters parameters = {{"id", path.substr(path.rfind('/') + 1)}};
    MockRequestFacts facts{"mk-1", "http://127.0.0.1:1/users/7", "", "127.0.0.1"};
    // The coroutine runs on the engine's io context while this thread waits. An exception thrown
    // inside it comes out of done.get().
    auto done = boost::asio::co_spawn(engine.runtime->io(),
                                      build_mock_answer(*engine.mock_state, **compiled, facts, view, parameters,
                                                        *engine.mocks->scripts),
                                      boost::asio::use_future);
    // Passing 30 seconds records a failure, but get() below still waits for the end. The function
    // therefore does not return, and its locals stay alive, while the coroutine may be running.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return done.get();
  }

  // Compares names exactly, letter case included, and gives the first match. "(none)" tells a
  // missing header from an empty one.
  static std::string header(const MockAnswer& a, std::string_view name) {
    for (const auto& [n, v] : a.headers()) {
      if (n == name) return v;
    }
    return "(none)";
  }
};

TEST_F(MockAnswerTest, TheChoiceAndItsNote) {
  MockRoute plain = users_route();
  // With a single response there is nothing to choose, so the expected note is empty.
  plain.responses.resize(1);
  MockRoute with_rules = users_route();
  with_rules.rules = {rule("", {MockPredicateTarget::Header, "x-none", MockPredicateOp::Equals, "1"}, "r2")};
  MockRoute third_vip = users_route();
  // The request's id is 7, so the first two rules fail and the third matches; the note counts
  // rules from 1.
  third_vip.rules = {rule("a", {MockPredicateTarget::Path, "id", MockPredicateOp::Equals, "1"}, "r2"),
                     rule("b", {MockPredicateTarget::Path, "id", MockPredicateOp::Equals, "2"}, "r2"),
                     rule("VIP", {MockPredicateTarget::Path, "id", MockPredicateOp::Equals, "7"}, "r2")};
  MockRoute third_unnamed = third_vip;
  third_unnamed.rules[2].name = "";
  MockRoute scripted = users_route();
  // The script logs 'ran', so the empty log expected in the x-mock-response-code row shows that it
  // never started.
  scripted.script = "console.log('ran'); respond('Missing');";
  MockRoute state_rule = users_route();
  state_rule.rules = {rule("", {MockPredicateTarget::State, "mode", MockPredicateOp::Equals, "off"}, "r2")};
  // Has to be set before the loop, since the state rule reads it when its row is answered. The
  // plain word off is accepted although it is not JSON text.
  ASSERT_TRUE(set_mock_state_value(*engine.mock_state, "mode", "off").has_value());

  struct Case {
    std::string name;
    MockRoute route;
    std::vector<KeyValueRow> headers;
    std::uint16_t status;
    std::string response_name;
    std::string note;
    std::vector<std::string> logs;
  };
  // Both headers are found whatever their letter case, and the name asked for is too: "missing"
  // picks "Missing". Rules that fail and a route without rules both end at the default, but their
  // notes differ.
  const Case cases[] = {
      {"a plain route", plain, {}, 200, "Found", "", {}},
      {"two responses, no rules", users_route(), {}, 200, "Found", "Default response 'Found'", {}},
      {"a rule that does not match", with_rules, {}, 200, "Found", "No rule matched: default response 'Found'", {}},
      {"the third rule, VIP", third_vip, {}, 404, "Missing", "Rule 3 'VIP' matched: 'Missing'", {}},
      {"the third rule, unnamed", third_unnamed, {}, 404, "Missing", "Rule 3 matched: 'Missing'", {}},
      {"x-mock-response-code skips the script", scripted, {{"", "X-Mock-Response-Code", "404", "", true}}, 404,
       "Missing", "Response 'Missing' asked for with x-mock-response-code", {}},
      {"x-mock-response-name", users_route(), {{"", "x-mock-response-name", "missing", "", true}}, 404, "Missing",
       "Response 'Missing' asked for with x-mock-response-name", {}},
      {"the script names a response", scripted, {}, 404, "Missing", "The route script responded with 'Missing'",
       {"ran"}},
      {"a state rule", state_rule, {}, 404, "Missing", "Rule 1 matched: 'Missing'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MockAnswer a = answer(c.route, c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.response_name, c.response_name);
    EXPECT_EQ(a.note, c.note);
    EXPECT_EQ(a.script_logs, c.logs);
    EXPECT_EQ(header(a, "X-Corvanite-Mock-Response"), c.response_name);
    EXPECT_EQ(header(a, "X-Corvanite-Mock-Route"), "GET /users/:id");
  }
}

TEST_F(MockAnswerTest, AStoredResponseIsRendered) {
  MockRoute route = users_route();
  // Sets a variable without calling respond, so the usual choice stands and the default response
  // is rendered with the new value.
  route.script = "vars.user = 'Ada';";
  // Three rows, one header: the first has its name trimmed and its value rendered, Content-Length
  // is dropped because the answer's real length may differ from a stored one, and the last row is
  // disabled.
  route.responses[0].headers = {{"", " X-Who ", "{{vars.user}}", "", true},
                                {"", "Content-Length", "5", "", true},
                                {"", "X-Off", "1", "", false}};
  route.responses[0].delay_ms = 90000;
  const MockAnswer a = answer(route);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"id":"7","user":"Ada"})");
  // The order counts in this comparison: the route's own headers, then the Content-Type worked out
  // from the body, then the two that name the route and the response.
  EXPECT_EQ(a.headers(), (VariablePairs{{"X-Who", "Ada"},
                                      {"Content-Type", "application/json"},
                                      {"X-Corvanite-Mock-Route", "GET /users/:id"},
                                      {"X-Corvanite-Mock-Response", "Found"}}));
  // The stored 90000 ms is cut to the one-minute ceiling.
  EXPECT_EQ(a.response_delay_ms, 60000u);

  // {{state.*}} reads the shared state, after this request's own script changes.
  MockRoute counted = users_route();
  counted.script = "state.inc('visits');";
  counted.responses[0].body = "visit {{state.visits}}";
  EXPECT_EQ(answer(counted).body, "visit 1");
  // Same route, same engine: the count carries over from the call above, so swapping or adding
  // calls changes the expected bodies.
  EXPECT_EQ(answer(counted).body, "visit 2");
  EXPECT_EQ(header(answer(counted), "Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(MockAnswerTest, TheAnswersAScriptDecides) {
  struct Case {
    std::string name;
    std::string script;
    std::uint16_t status;
    std::string response_name;
    std::string body;
    VariablePairs headers;
    std::uint32_t delay_ms;
    std::vector<std::string> logs_end;
  };
  // Custom headers come out trimmed and sorted by name, without the script's content-length. An
  // object body is written with an indent of two, while text is sent as given and typed by whether
  // it parses as JSON, so '[1]' is JSON and 'done' is plain text. Delays are held between 0 and
  // 60000: 90000.7 gives 60000 and -5 gives 0. A status left out means 200.
  const Case cases[] = {
      {"respond(201) without a 201", "respond(201)", 201, "Built by the script", "",
       {{"X-Corvanite-Mock-Route", "GET /users/:id"}, {"X-Corvanite-Mock-Response", "script"}}, 0,
       {"respond(201): no saved response has this status, so an empty 201 was sent"}},
      {"an object body", "respond({ body: { ok: true }, headers: { 'Z-Last': '1', ' A-First ': 'x', 'content-length': '9' } })",
       200, "Built by the script", "{\n  \"ok\": true\n}",
       {{"A-First", "x"}, {"Z-Last", "1"}, {"Content-Type", "application/json"},
        {"X-Corvanite-Mock-Route", "GET /users/:id"}, {"X-Corvanite-Mock-Response", "script"}}, 0, {}},
      {"a text body and a long delay", "respond({ status: 201, body: 'done', delay: 90000.7 })", 201,
       "Built by the script", "done",
       {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Corvanite-Mock-Route", "GET /users/:id"},
        {"X-Corvanite-Mock-Response", "script"}}, 60000, {}},
      {"a negative delay", "respond({ body: '[1]', delay: -5 })", 200, "Built by the script", "[1]",
       {{"Content-Type", "application/json"}, {"X-Corvanite-Mock-Route", "GET /users/:id"},
        {"X-Corvanite-Mock-Response", "script"}}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MockRoute route = users_route();
    route.script = c.script;
    const MockAnswer a = answer(route);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.response_name, c.response_name);
    EXPECT_EQ(a.body, c.body);
    EXPECT_EQ(a.headers(), c.headers);
    EXPECT_EQ(a.response_delay_ms, c.delay_ms);
    EXPECT_EQ(a.script_logs, c.logs_end);
  }
}

TEST_F(MockAnswerTest, AFailedScriptAnswersWithItsMessageAndLineAndChangesNoState) {
  MockRoute route = users_route();
  route.script = "state.set('touched', true);\nconsole.log('before');\nthrow new Error('bad\\nvalue ' + 'x'.repeat(300));";
  const MockAnswer a = answer(route);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.response_name, "Script error");
  const std::string message = "Error: bad\nvalue " + std::string(300, 'x');
  EXPECT_EQ(a.note, "Route script failed: " + message + " (line 3)");
  // Both sides are dumped from ordered JSON, so the order of the keys is checked along with their
  // values.
  const json body = json::parse(a.body);
  EXPECT_EQ(body.dump(), json({{"error", "The mock route script failed"},
                               {"message", message},
                               {"line", 3},
                               {"route", "GET /users/:id"},
                               {"hint", "Fix the script in Corvanite \u2192 Mock Servers \u2192 this route \u2192 "
                                        "Script. The call log shows its console output."}})
                             .dump());
  const std::string header_value = header(a, "X-Corvanite-Mock-Script-Error");
  // The line break is removed, not replaced by a space, which joins "bad" and "value". The cut
  // comes after that: "Error: badvalue " takes 16 characters, leaving room for 184 of the 300 x.
  EXPECT_EQ(header_value, ("Error: badvalue " + std::string(300, 'x')).substr(0, 200));
  // A line break inside a header value would end the field early and spoil the head of the
  // response.
  EXPECT_EQ(header_value.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(header(a, "Content-Type"), "application/json");
  // Console lines printed before the throw are kept, and the error follows them.
  EXPECT_EQ(a.script_logs, (std::vector<std::string>{"before", "error: " + message + " (line 3)"}));
  // state.set ran before the throw, yet nothing is stored: a script's changes reach the shared
  // state after it has succeeded.
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state), json::object());

  // A decision the route cannot follow fails the same way, without a line.
  route.script = "respond(1000)";
  const MockAnswer refused = answer(route);
  EXPECT_EQ(refused.status, 500);
  // The script itself ran to its end and the engine turned its decision down, so there is no
  // script line to report.
  EXPECT_EQ(json::parse(refused.body)["line"], nullptr);
  EXPECT_EQ(refused.note, "Route script failed: respond(1000): not an HTTP status code (100-999)");
  route.script = "respond({ status: NaN })";
  EXPECT_EQ(json::parse(answer(route).body)["message"], "respond({ status: NaN }): not an HTTP status code (100-999)");

  // The operations of a script that succeeds apply, and a failing one adds its line.
  route.script = "state.set('a', 1);\nstate.set('  ', 2);\nstate.inc('a');";
  const MockAnswer applied = answer(route);
  EXPECT_EQ(applied.status, 200);
  // The blank key is refused alone. The operations on either side of it still apply, 1 and then
  // one more, which gives the 2 below.
  EXPECT_EQ(applied.script_logs, std::vector<std::string>{"state: Invalid configuration: A state key cannot be empty"});
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state), json::parse(R"({"a":2})"));
}

// An output the engine cannot read fails no request. A decision it cannot read is left
// out, so the route's rules answer, with the script's vars and state changes, and the call
// log says what was left out; an output it cannot read at all gives nothing of the
// script's, and no line.
TEST_F(MockAnswerTest, AnOutputTheEngineCannotReadLetsTheRulesAnswer) {
  MockRoute ruled = users_route();
  ruled.rules = {rule("", {MockPredicateTarget::Path, "id", MockPredicateOp::Equals, "7"}, "r2")};
  const std::string unread_decision = "respond(...) could not be read (unknown variant `maybe`, expected one of "
                                      "`name`, `status`, `custom`), so it was left out and the route's rules answer";
  // respond(201) records a decision and lets the script go on, so the text a row appends can
  // replace that decision or spoil the whole output afterwards.
  const std::string decided = "vars.user = 'Ada';\nstate.inc('runs');\nconsole.log('ran');\nrespond(201);\n";
  const struct {
    std::string name;
    MockRoute route;
    std::string script;
    std::uint16_t status;
    std::string note;
    std::string user;
    std::vector<std::string> logs;
    // A running total over the rows, not a count for one. The first two outputs are readable
    // enough to apply state.inc, giving 1 and 2; the last two are lost whole, so it stays at 2.
    // Reordering the rows breaks these numbers.
    int runs;
  } cases[] = {
      {"a decision of no kind, the default answers", users_route(), decided + "__mock_out.decision = { kind: 'maybe' };",
       200, "Default response 'Found'", "Ada", {"ran", unread_decision}, 1},
      {"a decision of no kind, a rule answers", ruled, decided + "__mock_out.decision = { kind: 'maybe' };", 404,
       "Rule 1 matched: 'Missing'", "", {"ran", unread_decision}, 2},
      {"an output that is not an object", users_route(), decided + "__mock_out.toJSON = () => [1];", 200,
       "Default response 'Found'", "", {}, 2},
      {"a value JSON cannot hold", users_route(), decided + "vars.big = 10n;", 200, "Default response 'Found'", "", {},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MockRoute route = c.route;
    route.script = c.script;
    const MockAnswer a = answer(route);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.note, c.note);
    EXPECT_EQ(a.script_logs, c.logs);
    // "Missing" has an empty body, which json::parse would throw on, so user is compared in the
    // 200 rows alone.
    if (c.status == 200) {
      EXPECT_EQ(json::parse(a.body)["user"], c.user);
    }
    EXPECT_EQ(mock_state_snapshot(*engine.mock_state)["runs"], c.runs);
  }
}

// A state.set of a value 128 levels deep, which mock_state_set takes as well, reaches the
// shared state; one of 129 is refused as the state refuses it, and the script's answer,
// its other changes and its console lines stay, the refusal in the call log.
TEST_F(MockAnswerTest, AStateValueAsDeepAsTheStateTakesIsStoredAndADeeperOneIsNamed) {
  MockRoute route = users_route();
  route.script =
      "const deep = (n) => { let v = 1; for (let i = 0; i < n; i++) v = [v]; return v; };\n"
      "state.set('at', deep(128));\nstate.set('past', deep(129));\nstate.inc('runs');\nconsole.log('set');\n"
      "respond('Missing');";
  const MockAnswer a = answer(route);
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.note, "The route script responded with 'Missing'");
  // The refusal follows "set" although the script called state.set earlier, because the state
  // operations are applied after the script has finished.
  EXPECT_EQ(a.script_logs, (std::vector<std::string>{"set", "state: Invalid configuration: The state value 'past' nests "
                                                            "129 levels deep; at most 128 levels per key"}));
  const json state = mock_state_snapshot(*engine.mock_state);
  // Stops the test when the key is absent: state is const, and reading a missing key of a const
  // object with [] is undefined.
  ASSERT_TRUE(state.contains("at"));
  EXPECT_EQ(json_value_nesting(state["at"]), 128u);
  EXPECT_FALSE(state.contains("past"));
  EXPECT_EQ(state["runs"], 1);
  // The same value through the State tab's command is taken too.
  EXPECT_TRUE(set_mock_state_value(*engine.mock_state, "typed", state["at"].dump()).has_value());
}

TEST_F(MockAnswerTest, AScriptThatFillsTheSharedStateIsToldSoAndTheOthersGoOn) {
  // Each request stores a value of 1000 KB under a key of its own: the fifth would take
  // the state past its budget. It is refused with a line in the call log, the answer
  // goes out as the script chose, and the scripts after it run on the state as it is.
  MockRoute filling = users_route();
  // 1024000 characters are 1000 KB, so four values take about 4000 of the 4096 KB and a fifth
  // would need about 5000. Returning a name picks a response, as respond does.
  filling.script = "state.set('k' + req.params.id, 'x'.repeat(1024000));\nreturn 'Missing';";
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    // The path's last segment gives the id, so the five calls write k1 to k5 and none overwrites
    // another.
    const MockAnswer a = answer(filling, {}, "/users/" + std::to_string(i));
    EXPECT_EQ(a.status, 404);
    if (i < 5) {
      // The streamed front() is evaluated when the check fails, which means the log then has an
      // entry to show.
      EXPECT_TRUE(a.script_logs.empty()) << a.script_logs.front();
    } else {
      ASSERT_EQ(a.script_logs.size(), 1u);
      // The message goes on with the total size, which is left out of the comparison.
      EXPECT_TRUE(a.script_logs[0].starts_with(
          "state: Invalid configuration: The shared state can hold at most 4096 KB in all; 'k5' would make it "))
          << a.script_logs[0];
    }
  }
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state).size(), 4u);
  MockRoute reading = users_route();
  // The keys are counted before hits is added, so the script sees the four that were stored.
  reading.script = "vars.user = String(Object.keys(state.all()).length);\nstate.inc('hits');";
  const MockAnswer read = answer(reading);
  EXPECT_EQ(read.status, 200);
  EXPECT_TRUE(read.script_logs.empty());
  EXPECT_EQ(json::parse(read.body)["user"], "4");
  // A full state is no locked state: a small value still fits under the budget after the refusal.
  EXPECT_EQ(mock_state_snapshot(*engine.mock_state)["hits"], 1);
}

TEST(MockScriptErrorHeader, ControlCharactersGoAndTheValueIsCut) {
  const std::string c1 = "\xC2\x85";  // U+0085, a C1 control
  // Tab, CR, LF, DEL and the C1 control are taken out, while the two-byte é stays whole. c1 is
  // kept apart from the "d" because a hex escape takes in all the hex digits after it, and "\x85d"
  // would be read as one number.
  EXPECT_EQ(script_error_header_value("a\tb\r\nc\x7F" + c1 + "d\xC3\xA9"), "abcd\xC3\xA9");
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "\xC3\xA9";
  // The limit counts characters, not bytes: 200 of the 250 accents remain, at two bytes each,
  // which makes 400 bytes. A cut at 200 bytes would leave half as many.
  EXPECT_EQ(script_error_header_value(accents), accents.substr(0, 400));
}

}  // namespace
}  // namespace corvanite
