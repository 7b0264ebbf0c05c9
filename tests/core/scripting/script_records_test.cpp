// The documents between a send and its sandbox, the report's JSON form, the hint on a
// phase error and the phase clock.

#include <gtest/gtest.h>

#include "core/scripting/script_clock.h"
#include "core/scripting/script_outcome.h"
#include "core/models/script_records.h"
#include "core/http/script_report.h"

namespace corvanite {
namespace {

// Pins the text and values on both sides of a script run. ScriptInput is serialized into the
// document a script receives, and the document collected afterwards is parsed back under strict
// rules for fields and looser ones for variable values. Further checks cover the report's JSON,
// the hints added to engine errors, and a clock that separates the script's own time from wall
// time. Expected JSON is compared as exact text, so field order and null versus absent are part of
// what is fixed. The tests share no state, and the clock takes its instants as arguments, so
// nothing here sleeps.
TEST(ScriptDocuments, InputDocumentOfAPreRequestPhaseOutsideAnyCollection) {
  ScriptInput input;
  input.code = "ignored";
  input.response_body = "ignored";
  input.request = {"GET", "{{base}}/x", {{"Accept", "*/*", true}}, "none", "", {}, {}};
  input.request_name = "One";
  input.request_id = "req-1";
  // Inserted as b then a, but expected as a then b: the scope is written in key order, so the text
  // doesn't depend on insertion order.
  input.vars.environment = {{"b", "2"}, {"a", "1"}};
  // Neither "ignored" string appears in the expected text, so script code and response body stay
  // out of the document. The URL keeps {{base}} unresolved, and the unset response and names are
  // written as null rather than left out.
  EXPECT_EQ(script_input_document(input),
            R"({"phase":"pre_request","request":{"method":"GET","url":"{{base}}/x","headers":[{"key":"Accept","value":"*/*","disabled":true}],)"
            R"("body_mode":"none","body":"","urlencoded":[],"formdata":[]},"response":null,)"
            R"("vars":{"globals":{},"environment":{"a":"1","b":"2"},"collection":{},"data":{},"local":{}},)"
            R"("environment_name":null,"collection_name":null,)"
            R"("info":{"request_name":"One","request_id":"req-1","iteration":0,"iteration_count":1}})");
}

TEST(ScriptDocuments, TestPhaseDocumentCarriesTheResponseSummaryWithoutItsBody) {
  ScriptInput input;
  input.phase = ScriptPhase::Test;
  input.request = {"POST", "http://h/", {}, "raw", "b", {}, {}};
  // In order: code, status, headers, response time 12 ms, size 3 bytes, truncated flag, cookies.
  input.response = ScriptResponse{200, "OK", {{"A", "1", false}}, 12, 3, true, {{"sid", "v"}}};
  input.response_body = "abc";
  input.collection_name = "Shop";
  const std::string doc = script_input_document(input);
  EXPECT_NE(doc.find(R"("response":{"code":200,"status":"OK","headers":[{"key":"A","value":"1","disabled":false}],)"
                     R"("response_time_ms":12,"size_bytes":3,"body_truncated":true,"cookies":[{"name":"sid","value":"v"}]})"),
            std::string::npos)
      << doc;
  // Works because the request body is just "b"; "abc" could come from the response body alone.
  EXPECT_EQ(doc.find("abc"), std::string::npos);
  EXPECT_NE(doc.find(R"("collection_name":"Shop")"), std::string::npos);
}

TEST(ScriptDocuments, CollectDocumentReading) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::string request = R"("request":{"method":"GET","url":"u"})";
  // Each error is a fragment to be found in the message, not the full text. The two line values
  // lie just outside an unsigned 32-bit range: -1 is below zero and 4294967296 is 2^32. A repeated
  // `vars` field is an error, unlike a repeated variable name inside a scope.
  const std::vector<Case> cases{
      {"{" + request + R"(,"vars":{}})", ""},
      {R"({"vars":{}})", "missing field `request` at line 1 column 1"},
      {"{" + request + "}", "missing field `vars`"},
      {"{" + request + R"(,"vars":{},"vars":{}})", "duplicate field `vars`"},
      {"{" + request + R"(,"vars":{},"tests":[{"name":"t"}]})", "missing field `status`"},
      {"{" + request + R"(,"vars":{},"console":[{"level":"log"}]})", "missing field `message`"},
      {"{" + request + R"(,"vars":{},"error":{"message":"m","line":-1}})", "invalid value"},
      {"{" + request + R"(,"vars":{},"error":{"message":"m","line":4294967296}})", "invalid value"},
      {"{" + request + R"(,"vars":"x"})", "expected struct ScriptVars"},
      {R"({"request":{"method":"GET","url":"u","headers":[{"value":"v"}]},"vars":{}})", "missing field `key`"},
      {"{" + request + R"(,"vars":{"environment":[]}})", "invalid type"},
      {"{" + request + R"(,"vars":{}} x)", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto read = read_collected(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
    } else {
      // Has to be an ASSERT: the lines below call error(), which needs a failed read.
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_NE(read.error().message.find(c.error), std::string::npos) << c.text << ": " << read.error().message;
      // Checked for all failing cases, so errors found after parsing, such as a missing field,
      // must carry a position too.
      EXPECT_NE(read.error().message.find(" at line "), std::string::npos) << read.error().message;
    }
  }
}

TEST(ScriptDocuments, CollectDocumentDefaultsAndScopes) {
  auto read = read_collected(
      R"({"request":{"method":"GET","url":"u","headers":[{"key":"k"}]},)"
      R"("vars":{"environment":{"a":"x","b":5,"c":null,"d":{"z":[1,true],"a":"q"},"e":"1","e":"2"}},)"
      R"("tests":[{"name":"t","status":"passed"}],"next_request":"Other"})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // Scope values become strings: 5 turns into "5", an object into its compact JSON with z still
  // ahead of a, and null drops the variable, so c is gone. For the repeated e the last value wins.
  EXPECT_EQ(read->vars.environment,
            (ScriptVariableMap{{"a", "x"}, {"b", "5"}, {"d", R"({"z":[1,true],"a":"q"})"}, {"e", "2"}}));
  EXPECT_TRUE(read->vars.globals.empty());
  // A header needs just its key; the value defaults to empty and disabled to false.
  EXPECT_EQ(read->request.headers, (std::vector<ScriptKv>{{"k", "", false}}));
  EXPECT_TRUE(read->console.empty());
  EXPECT_EQ(read->tests, (std::vector<ScriptTestResult>{{"t", "passed", std::nullopt}}));
  EXPECT_FALSE(read->error.has_value());
  EXPECT_FALSE(read->main_done);
  EXPECT_FALSE(read->next_request_set);  // a target without the flag is no choice
}

TEST(ScriptDocuments, StoredTestResultsReadByTheSameRules) {
  // The status must be present but its text isn't checked, so "whatever" is kept as is.
  auto read = deserialize_script_test_results(R"([{"name":"a","status":"whatever"},{"name":"b","status":"failed","error":"e"}])");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (std::vector<ScriptTestResult>{{"a", "whatever", std::nullopt}, {"b", "failed", "e"}}));
  EXPECT_FALSE(deserialize_script_test_results(R"([{"status":"passed"}])").has_value());
}

TEST(ScriptReportJson, NextRequestIsLeftOutUntilAPhaseChoseOne) {
  ScriptReport report;
  report.phases.push_back({ScriptPhase::Test, 7, "E", std::nullopt, false});
  report.console.push_back({ScriptPhase::PreRequest, "log", "hi"});
  report.variable_changes.push_back({ScriptPhase::PreRequest, "local", "k", "unset", std::nullopt});
  EXPECT_EQ(reader::to_json_text(report),
            R"({"phases":[{"phase":"test","duration_ms":7,"error":"E","error_line":null,"timed_out":false}],)"
            R"("console":[{"phase":"pre_request","level":"log","message":"hi"}],"tests":[],)"
            R"("variable_changes":[{"phase":"pre_request","scope":"local","key":"k","change":"unset","value_preview":null}],)"
            R"("environment_changed":false})");
  // Two levels of optional: an unset next_request omits the field, while a chosen one with no
  // target writes "target":null. Merging them would lose the difference between no choice and a
  // choice of nothing.
  report.next_request = NextRequest{std::nullopt};
  EXPECT_NE(reader::to_json_text(report).find(R"("next_request":{"target":null})"), std::string::npos);
  EXPECT_EQ(reader::to_json(report)["next_request"], nlohmann::ordered_json({{"target", nullptr}}));
}

TEST(ScriptErrors, HintOnAPhaseError) {
  struct Case {
    std::string text;
    std::uint64_t limit;
    std::string expected;
  };
  // The limit is shown in whole MB, rounded down: 67,108,864 / 1,048,576 = 64, and one byte under
  // 3 MB gives 2. Matching is case-sensitive and finds the phrase anywhere in the text; when both
  // phrases occur, the memory hint wins and is the sole one added.
  const std::vector<Case> cases{
      {"out of memory", 67'108'864, "out of memory (scripts may use up to 64 MB)"},
      {"x out of memory stack overflow", 67'108'864, "x out of memory stack overflow (scripts may use up to 64 MB)"},
      {"InternalError: stack overflow", 67'108'864, "InternalError: stack overflow (too much recursion)"},
      {"Out of memory", 67'108'864, "Out of memory"},
      {"out of memory", 3 * 1'048'576 - 1, "out of memory (scripts may use up to 2 MB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(annotate_script_error(c.text, c.limit), c.expected) << c.text;
  EXPECT_EQ(script_failure_outcome({}, "boom").error,
            (ScriptErrorInfo{"The script engine stopped unexpectedly: boom", std::nullopt}));
}

// Only the time the script sits idle with a request in flight is left out: script code
// that runs while a request is in flight counts, and so does idling without one (a timer).
TEST(ScriptClockTest, IdleWaitsOnSendsDoNotCountAgainstTheLimit) {
  using namespace std::chrono;
  const auto t0 = steady_clock::time_point{} + hours(1);
  const auto at = [t0](int ms) { return t0 + milliseconds(ms); };
  ScriptClock clock(5000, t0);
  // An instant before the start gives zero, not a negative time.
  EXPECT_EQ(clock.active_script_elapsed(t0 - milliseconds(1)), milliseconds(0));
  clock.begin_wait(at(500));
  clock.begin_idle(at(500));
  clock.begin_wait(at(600));  // a second send in flight
  clock.end_idle(at(1000));   // a job runs meanwhile: its time counts
  clock.begin_idle(at(1500));
  // One of two sends ends, so the idle stretch begun at 1500 is still left out.
  clock.end_wait(at(2000));
  // Left out so far: 500 to 1000 and 1500 to 3000, 2000 ms together, so 3000 - 2000 = 1000.
  EXPECT_EQ(clock.active_script_elapsed(at(3000)), milliseconds(1000));  // still waiting
  clock.end_wait(at(3500));
  clock.end_idle(at(3500));
  // The second idle stretch closed at 3500, making 500 + 2000 = 2500 ms left out; 4000 - 2500 =
  // 1500.
  EXPECT_EQ(clock.active_script_elapsed(at(4000)), milliseconds(1500));
  EXPECT_EQ(clock.duration_ms(at(4000)), 4000u);  // the duration is wall time, waits included

  // A busy loop beside a send in flight runs on the script's own time.
  clock.begin_wait(at(4000));
  // 7500 - 2500 is exactly 5000, and reaching the limit is not yet past it; one more millisecond
  // is.
  EXPECT_FALSE(clock.clock_expired(at(7500)));  // 5000 ms of the script's own
  EXPECT_TRUE(clock.clock_expired(at(7501)));
  clock.end_wait(at(7600));
  // Idle without a send (a timer) counts; an end without its begin (a send settled twice)
  // leaves the clock running.
  clock.begin_idle(at(8000));
  clock.end_wait(at(8500));
  // Still 2500 ms left out, as neither the idling since 8000 nor the surplus end_wait changes it:
  // 9000 - 2500 = 6500.
  EXPECT_EQ(clock.active_script_elapsed(at(9000)), milliseconds(6500));
  clock.end_idle(at(9000));
  clock.disarm();
  // Far past the 5000 ms limit, yet a disarmed clock doesn't expire.
  EXPECT_FALSE(clock.clock_expired(t0 + hours(1)));

  ScriptClock zero(0, t0);
  // A limit of 0 is raised to 1 ms; it doesn't mean unlimited.
  EXPECT_EQ(zero.limit(), milliseconds(1));
  // 60 days are 5,184,000,000 ms, more than 32 bits hold, so the duration stops at the maximum
  // instead of wrapping round.
  EXPECT_EQ(ScriptClock(1, t0).duration_ms(t0 + hours(24 * 60)), 4'294'967'295u);
}

}  // namespace
}  // namespace corvanite
