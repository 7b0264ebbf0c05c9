// The flow executor driven over documents of its own, on an io_context run by the test's
// thread, with a run context whose sink records every event: which nodes run side by
// side, which wires fire or are cut, what is skipped, and how a failure stops the scope.
// Also the node results that updates fold into, the capped JSON texts and the merging of
// assigned variables.

#include <chrono>
#include <mutex>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/runner/flow/flow_executor.h"
#include "core/runner/flow/flow_graph.h"
#include "core/runner/flow/flow_node_run.h"
#include "core/runtime/task_group.h"
#include "tests/core/runner/flow/flow_executor_run.h"

namespace corvanite {
namespace {

using ojson = nlohmann::ordered_json;
using namespace flow_test;

// A diamond: s feeds a and b, and both feed c. The two Delays wait equally long, so the order in
// which they finish is not fixed, and after the first six lines the test compares positions
// instead of a full list.
TEST(FlowExecutorTest, ParallelBranchesRunSideBySideAndJoinOnceBothAreDecided) {
  FlowDocument document;
  document.nodes = {executor_node("s", start_config()), executor_node("a", delay_config(200)),
                    executor_node("b", delay_config(200)), executor_node("c", condition_config("$.run_id"))};
  document.edges = {executor_wire("sa", "s", "out", "a"), executor_wire("sb", "s", "out", "b"),
                    executor_wire("ac", "a", "out", "c"), executor_wire("bc", "b", "out", "c")};
  ExecutorRun run(document);
  const FlowScopeEnd end = run.run();
  EXPECT_FALSE(end.failure.has_value());
  const auto lines = run.lines();
  const auto at = [&](const std::string& line) { return line_position(lines, line); };
  // Both wires fire and both Delays report running before either wait ends; one after the other
  // would put a's final update among these lines.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{"node s running ", "node s success Started", "edge sa fired", "edge sb fired",
                                      "node a running Waiting 200 ms", "node b running Waiting 200 ms"}));
  // Each wire after its source's final update; C once both have finished.
  EXPECT_LT(at("node a success Waited 200 ms"), at("edge ac fired"));
  EXPECT_LT(at("node b success Waited 200 ms"), at("edge bc fired"));
  // The later of the two wires decides when c may start.
  EXPECT_LT(std::max(at("edge ac fired"), at("edge bc fired")), at("node c running "));
  EXPECT_EQ(lines.back(), "node c success true");
  // Two updates for each of the four nodes and one line for each of the four wires: 8 + 4 = 12. A
  // second run of c would add to this.
  EXPECT_EQ(lines.size(), 12u);
  // C is handed the input the Delays passed on: Start's output.
  EXPECT_EQ(end.context.at("c"), ojson({{"result", true}, {"expression", "$.run_id"}}));
  // The run id here is the non-empty text "run-1", which is why the condition `$.run_id` came out
  // true.
  EXPECT_EQ(end.context.at("s")["run_id"], "run-1");
  EXPECT_EQ(end.context.at("a"), ojson({{"waited_ms", 200}}));
  EXPECT_EQ(run.result(3).executions, 1u);
  EXPECT_EQ(run.result(3).port, "true");

  // An empty scope ends at once and says nothing.
  ExecutorRun empty(document);
  // The empty vector is passed explicitly; leaving the argument out would run the whole top level.
  const FlowScopeEnd nothing = empty.run(std::vector<std::size_t>{});
  EXPECT_FALSE(nothing.failure.has_value());
  EXPECT_TRUE(empty.lines().empty());
  // This entry comes from run() itself, which adds vars before the executor starts.
  EXPECT_EQ(nothing.context.at("vars"), ojson::object());
}

// A started node run takes its first steps at once, up to its first wait (its running
// update); the executor skips the rest of the untaken branch before it waits itself.
TEST(FlowExecutorTest, UntakenBranchesAreSkippedBeforeAnythingWaits) {
  // The condition is false, so c cuts the wire to a and fires the one to f. The cut travels on
  // through a and b to x, which has a second way in from f. Node u has no wire leading to it and
  // lies outside the default scope.
  FlowDocument document;
  document.nodes = {executor_node("s", start_config()),       executor_node("c", condition_config("1 === 2")),
                    executor_node("a", delay_config(0)),      executor_node("b", delay_config(0)),
                    executor_node("f", delay_config(30)),     executor_node("x", delay_config(0)),
                    executor_node("u", delay_config(0))};
  document.edges = {executor_wire("sc", "s", "out", "c"), executor_wire("ca", "c", "true", "a"),
                    executor_wire("ab", "a", "out", "b"), executor_wire("cf", "c", "false", "f"),
                    executor_wire("fx", "f", "out", "x"), executor_wire("bx", "b", "out", "x"),
                    executor_wire("ux", "u", "out", "x")};
  ExecutorRun run(document);
  const FlowScopeEnd end = run.run();
  EXPECT_FALSE(end.failure.has_value());
  // x starts although bx was cut: one fired wire is enough once the others are decided. The wire
  // ux never appears and does not hold x back, because its source u is not part of the scope.
  EXPECT_EQ(run.lines(), (std::vector<std::string>{
                             "node s running ", "node s success Started", "edge sc fired", "node c running ",
                             "node c success false", "edge ca cut", "edge cf fired", "node a skipped Branch not taken",
                             "edge ab cut", "node f running Waiting 30 ms", "node b skipped Branch not taken",
                             "edge bx cut", "node f success Waited 30 ms", "edge fx fired", "node x running Waiting 0 ms",
                             "node x success Waited 0 ms"}));
  // Neither a skipped node nor one outside the scope leaves an entry in the context, so
  // expressions find no value under its id.
  EXPECT_FALSE(end.context.contains("a"));
  EXPECT_FALSE(end.context.contains("u"));
  EXPECT_EQ(run.result(2).state, FlowNodeState::Skipped);
  EXPECT_EQ(run.result(6).state, FlowNodeState::Idle);  // the run task's to settle
}

// d is waiting when k fails. The failure has to end that wait, start nothing more and mark the
// nodes that had not begun as skipped, including q, which is two wires away from the waiting
// Delay.
TEST(FlowExecutorTest, AFailureStopsTheScopeAndAbandonsWhatWaits) {
  FlowDocument document;
  // The 5000 ms wait is longer than the 4000 ms limit checked at the end, so a wait that ran its
  // full length would fail the test.
  document.nodes = {executor_node("s", start_config()), executor_node("d", delay_config(5000)),
                    executor_node("k", condition_config("   "), " Check "), executor_node("z", delay_config(0)),
                    executor_node("p", delay_config(0)), executor_node("q", delay_config(0))};
  document.edges = {executor_wire("sd", "s", "out", "d"), executor_wire("sk", "s", "out", "k"),
                    executor_wire("kz", "k", "true", "z"), executor_wire("dp", "d", "out", "p"),
                    executor_wire("pq", "p", "out", "q")};
  ExecutorRun run(document);
  const FlowScopeEnd end = run.run();
  // The message is the node's label, trimmed from " Check ", then a colon and the node's own
  // error.
  EXPECT_EQ(end.failure, "Check: The condition is empty.");
  // There is no final update for d and no line for the wires kz, dp and pq: after the failure,
  // wires are neither fired nor cut.
  EXPECT_EQ(run.lines(), (std::vector<std::string>{
                             "node s running ", "node s success Started", "edge sd fired", "edge sk fired",
                             "node d running Waiting 5000 ms", "node k running ", "node k failed Failed",
                             "node z skipped Not run (the flow stopped)", "node p skipped Not run (the flow stopped)",
                             "node q skipped Not run (the flow stopped)"}));
  // A failed node still gets a context entry, holding its error, whereas the abandoned d gets
  // none.
  EXPECT_EQ(end.context.at("k"), ojson({{"error", "The condition is empty."}}));
  EXPECT_FALSE(end.context.contains("d"));
  EXPECT_EQ(run.result(1).state, FlowNodeState::Running);  // abandoned at its wait
  EXPECT_EQ(run.result(2).error, "The condition is empty.");
  // The Delay's wait was ended, not waited out: the io_context ran out of work at once.
  EXPECT_LT(run.elapsed, std::chrono::milliseconds(4000));
}

// Truth depends on the kind of value: 0, an empty array and a path without a match are false,
// while any non-empty text is true, even "no". Blank or unreadable expressions fail the node
// instead of choosing a port.
TEST(FlowExecutorTest, ConditionTruthAndItsTexts) {
  struct Case {
    std::string expression;
    ojson input;
    std::string port;  //!< empty: the node fails
    std::string error_start = "";
  };
  const std::vector<Case> cases = {
      {"$.ok", {{"ok", 0}}, "false"},
      {"$.ok", {{"ok", "no"}}, "true"},
      {"$.items", {{"items", ojson::array()}}, "false"},
      {" $.ok ", {{"ok", 1}}, "true"},
      {"$.missing", {{"ok", 1}}, "false"},
      {"$.ok === 1 && !$.no", {{"ok", 1}}, "true"},
      {"$..[", {{"ok", 1}}, "", "Cannot read the expression `$..[`"},
      {"\t", {{"ok", 1}}, "", "The condition is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    FlowDocument document;
    document.nodes = {executor_node("s", start_config()), executor_node("c", condition_config(c.expression))};
    document.edges = {executor_wire("sc", "s", "out", "c")};
    ExecutorRun run(document);
    // Only the Condition runs, fed through its wire as a loop body's first node is.
    const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, c.input, 4);
    const auto events = run.events();
    // Exactly three events: the entry wire sc firing, then c running, then c's final update. The
    // indexes used below depend on this, so the count is asserted.
    ASSERT_EQ(events.size(), 3u);
    // The iteration number passed to run() must be stamped on the entry wire as well as on the
    // node's updates.
    EXPECT_EQ(std::get<FlowEdgeEvent>(events[0]).iteration, 4u);
    const FlowNodeUpdate& last = std::get<FlowNodeEvent>(events[2]).update;
    EXPECT_EQ(last.iteration, 4u);
    if (c.port.empty()) {
      EXPECT_EQ(last.state, FlowNodeState::Failed);
      ASSERT_TRUE(last.error.has_value());
      EXPECT_TRUE(last.error->starts_with(c.error_start)) << *last.error;
      // Without a label the prefix is built from kind and id, here "Condition (c)".
      EXPECT_EQ(end.failure, "Condition (c): " + *last.error);
      continue;
    }
    EXPECT_EQ(last.port, c.port);
    EXPECT_EQ(last.detail, c.port);
    // The expression is reported as it was written: for " $.ok " the surrounding spaces stay,
    // although evaluation ignores them.
    EXPECT_EQ(end.context.at("c"), ojson({{"result", c.port == "true"}, {"expression", c.expression}}));
    // The update carries the same value as the context, but as text indented by two spaces.
    EXPECT_EQ(last.output, end.context.at("c").dump(2));
  }
}

// Feeds hand-made updates straight into record_node_update, without an executor, to pin down how a
// sequence of them folds into one result and that each update is also passed to the sink.
TEST(FlowRunResults, UpdatesFoldIntoTheNodeResult) {
  FlowDocument document;
  document.nodes = {executor_node("n", delay_config(1))};
  FlowRunContext context;
  context.run_id = "r";
  context.flow_id = "f";
  context.results = initial_flow_results(document);
  context.node_index = flow_node_index(document);
  std::vector<FlowNodeUpdate> sent;
  // std::get throws for any other kind of event, so this sink also asserts that only node events
  // are sent.
  context.emit = [&sent](FlowEvent event) { sent.push_back(std::get<FlowNodeEvent>(event).update); };
  const auto update = [](FlowNodeState state, std::string detail) {
    FlowNodeUpdate u;
    u.node_id = "n";
    u.state = state;
    u.detail = std::move(detail);
    return u;
  };
  // A reference into the context, so each check below sees the state after the latest update.
  const FlowNodeResult& result = context.results[0];
  EXPECT_EQ(result.title, "Delay (n)");
  EXPECT_EQ(result.kind, "delay");

  // Running counts an execution and changes nothing but the state and line.
  FlowNodeUpdate failed = update(FlowNodeState::Failed, "Failed");
  failed.error = "boom";
  failed.output = "{}";
  failed.duration_ms = 1.5;
  failed.iteration = 0;
  record_node_update(context, update(FlowNodeState::Running, "go"));
  record_node_update(context, failed);
  EXPECT_EQ(result.executions, 1u);
  EXPECT_EQ(result.state, FlowNodeState::Failed);
  EXPECT_EQ(result.error, "boom");
  // Starting again changes the state, yet the error and output of the previous execution stay
  // until a final update replaces them.
  record_node_update(context, update(FlowNodeState::Running, "again"));
  EXPECT_EQ(result.state, FlowNodeState::Running);
  EXPECT_EQ(result.error, "boom");
  EXPECT_EQ(result.output, "{}");
  // A success inside a loop does not hide an earlier failure; durations add up.
  FlowNodeUpdate looped = update(FlowNodeState::Success, "ok");
  looped.iteration = 1;
  looped.duration_ms = 2.25;
  looped.port = "out";
  record_node_update(context, looped);
  EXPECT_EQ(result.state, FlowNodeState::Success);  // the last execution decides
  // 1.5 ms from the failed execution plus 2.25 ms from this one make 3.75 ms.
  EXPECT_EQ(result.duration_ms, 3.75);
  EXPECT_EQ(result.port, "out");
  EXPECT_EQ(result.error, std::nullopt);  // no error on the update and the state is not failed
  // This time no running update comes between the two, so the success meets a state that is still
  // failed. State and error then stay as the failure left them, unlike above, where running had
  // replaced the state first.
  record_node_update(context, failed);
  record_node_update(context, looped);
  EXPECT_EQ(result.state, FlowNodeState::Failed);
  EXPECT_EQ(result.error, "boom");
  // A skip after executions leaves the result, but the event is still sent.
  const FlowNodeResult before = result;
  const std::size_t sent_before = sent.size();
  record_node_update(context, update(FlowNodeState::Skipped, "Branch not taken"));
  EXPECT_EQ(result, before);
  EXPECT_EQ(sent.size(), sent_before + 1);
  // An unknown node only emits.
  FlowNodeUpdate stranger = update(FlowNodeState::Success, "?");
  stranger.node_id = "nobody";
  record_node_update(context, stranger);
  EXPECT_EQ(result, before);
  EXPECT_EQ(sent.back().node_id, "nobody");
  EXPECT_EQ(sent.size(), sent_before + 2);
  // A skip before any execution does take effect.
  FlowRunContext fresh;
  fresh.results = initial_flow_results(document);
  fresh.node_index = flow_node_index(document);
  record_node_update(fresh, update(FlowNodeState::Skipped, "Not connected to Start"));
  EXPECT_EQ(fresh.results[0].state, FlowNodeState::Skipped);
  EXPECT_EQ(fresh.results[0].detail, "Not connected to Start");
}

TEST(FlowRunResults, CappedTextsAndMergedVariables) {
  // 70,000 bytes of variables: at most 65,536 bytes, then the mark.
  ojson vars = ojson::object();
  vars["text"] = std::string(70000, 'x');
  const CappedJsonText capped = pretty_json_capped(vars);
  EXPECT_TRUE(capped.truncated);
  // The ellipsis takes three bytes in UTF-8; the sizes below count bytes, and the mark comes on
  // top of the limit.
  const std::string mark = "\n… (cut at 64 KB)";
  ASSERT_TRUE(capped.text.ends_with(mark));
  EXPECT_EQ(capped.text.size(), 65536 + mark.size());
  EXPECT_TRUE(capped.text.starts_with("{\n  \"text\": \"xxx"));
  // A two-byte character across byte 65,536 is dropped whole.
  const std::string prefix = "\"";  // the string's opening quote
  // The opening quote and 65,534 letters fill 65,535 bytes. The two bytes of the accented letter
  // would be the 65,536th and 65,537th, so a plain cut at the limit would split it.
  std::string straddling(65535 - prefix.size(), 'y');
  straddling += "\xC3\xA9tail";
  const CappedJsonText cut = pretty_json_capped(ojson(straddling));
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.text.size(), 65535 + mark.size());
  // Index 65,534 is the last byte kept, so the text ends in a whole letter before the mark.
  EXPECT_EQ(cut.text.substr(65534, 1), "y");
  // Small values are whole and laid out.
  EXPECT_EQ(pretty_json_capped(ojson::parse(R"({"a":[1,{}],"b":[]})")).text, "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
  EXPECT_FALSE(pretty_json_capped(nullptr).truncated);
  EXPECT_EQ(pretty_json_capped(nullptr).text, "null");
  // The byte 0xFF is not valid UTF-8, which the JSON library refuses to write; the result is an
  // empty text, not an exception.
  EXPECT_EQ(pretty_json_capped(ojson(std::string("\xFF"))).text, "");

  FlowContextValues context;
  // Each assignment is written twice, under vars and as a top-level name. With a name given twice
  // the later value wins in both places.
  merge_flow_vars(context, {{"a", 1}, {"a", 2}});
  EXPECT_EQ(context.at("vars").dump(), R"({"a":2})");
  EXPECT_EQ(context.at("a"), 2);
  FlowContextValues untouched;
  // Without assignments the context is left alone; not even an empty vars object is added.
  merge_flow_vars(untouched, {});
  EXPECT_FALSE(untouched.contains("vars"));
  FlowContextValues numbered;
  numbered["vars"] = 5;
  numbered["keep"] = true;
  // A vars entry that is not an object, here 5, is replaced by a new object, while unrelated
  // entries stay.
  merge_flow_vars(numbered, {{"z", "x"}, {"b", ojson::array()}});
  EXPECT_EQ(numbered.at("vars").dump(), R"({"z":"x","b":[]})");
  EXPECT_EQ(numbered.at("keep"), true);
  FlowContextValues ordered;
  ordered["vars"] = ojson::parse(R"({"m":1,"a":1})");
  // Overwritten names keep their place and new ones go to the end: m and a stay first and second
  // with new values, c follows. The comparison is on dumped text so that order counts.
  merge_flow_vars(ordered, {{"a", 3}, {"c", 4}, {"m", 5}});
  EXPECT_EQ(ordered.at("vars").dump(), R"({"m":5,"a":3,"c":4})");

  EXPECT_EQ(value_preview(ojson("plain")), "plain");
  EXPECT_EQ(value_preview(ojson::parse(R"({"a":1})")), R"({"a":1})");
  // Previews hold at most 40 characters before the ellipsis; texts appear without quotes, other
  // values as compact JSON.
  EXPECT_EQ(value_preview(ojson(std::string(45, 'e'))), std::string(40, 'e') + "…");
  std::string accents;
  for (int i = 0; i < 41; ++i) accents += "\xC3\xA9";
  // The limit counts characters, not bytes: 41 two-byte letters are 82 bytes, and the 40 that are
  // kept take 80.
  EXPECT_EQ(value_preview(ojson(accents)), accents.substr(0, 80) + "…");
  EXPECT_EQ(value_preview(ojson(std::string(40, 'e'))), std::string(40, 'e'));
  // The failed node's input is passed on unchanged as the next input, separate from the output,
  // which holds the error. No port is chosen.
  const NodeOutcome failed = failed_outcome("boom", ojson{{"in", 1}});
  EXPECT_EQ(failed.output, ojson({{"error", "boom"}}));
  EXPECT_EQ(failed.next_input, ojson({{"in", 1}}));
  EXPECT_EQ(failed.detail, "Failed");
  EXPECT_FALSE(failed.port.has_value());
  EXPECT_TRUE(failed.failed);

  // Times are rounded to a tenth of a millisecond: 49,000 ns are 0.049 ms, which gives 0.0.
  EXPECT_EQ(flow_elapsed_ms(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(1000)),
                            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(50000))),
            0.0);
  // Exactly 1.25 ms is a tie and rounds up to 1.3.
  EXPECT_EQ(flow_elapsed_ms(std::chrono::steady_clock::time_point{},
                            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(1250000))),
            1.3);
  // An end before the start gives zero, never a negative duration.
  EXPECT_EQ(flow_elapsed_ms(std::chrono::steady_clock::time_point(std::chrono::seconds(2)),
                            std::chrono::steady_clock::time_point(std::chrono::seconds(1))),
            0.0);
}

TEST(FlowExecutorConcurrencyTest, FanOutOf5000DelaysStartsEveryOneInTheFirstScan) {
  FlowDocument document;
  document.nodes.push_back(executor_node("s", start_config()));
  for (int i = 0; i < 5000; ++i) {
    const std::string id = "d" + std::to_string(i);
    document.nodes.push_back(executor_node(id, delay_config(20)));
    document.edges.push_back(executor_wire("w" + std::to_string(i), "s", "out", id));
  }
  ExecutorRun run(document);
  const FlowScopeEnd end = run.run();
  EXPECT_FALSE(end.failure.has_value());
  const auto events = run.events();
  std::size_t last_running = 0;
  // Starts past the last index so that the first success found always lowers it.
  std::size_t first_final = events.size();
  std::size_t finals = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto* node = std::get_if<FlowNodeEvent>(&events[i]);
    // Start is left out because its own success necessarily comes before any Delay begins.
    if (node == nullptr || node->update.node_id == "s") continue;
    if (node->update.state == FlowNodeState::Running) last_running = i;
    if (node->update.state == FlowNodeState::Success) {
      first_final = std::min(first_final, i);
      ++finals;
    }
  }
  EXPECT_EQ(finals, 5000u);
  // Should a 20 ms wait run out while Delays are still being started, its final update must still
  // come after the last running update.
  EXPECT_LT(last_running, first_final);
  EXPECT_EQ(end.context.size(), 5002u);  // vars, s and every Delay
}

}  // namespace
}  // namespace corvanite
