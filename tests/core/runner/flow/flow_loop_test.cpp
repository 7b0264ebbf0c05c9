// For Each and Set Variables nodes driven through the executor over documents of their
// own: what a loop refuses to loop over, how items run one after another with their loop
// context, how failed items are counted or stop the loop, what the body leaves in the
// context of its scope, and how assignments are checked, ordered and previewed.

#include <chrono>
#include <numeric>

#include <gtest/gtest.h>

#include "core/runner/flow/flow_node_variables.h"
#include "tests/core/runner/flow/flow_executor_run.h"

namespace corvanite {
namespace {

using ojson = nlohmann::ordered_json;
using namespace flow_test;

// Each test builds a small FlowDocument, runs it through ExecutorRun and checks two traces of the
// same run: the updates each node reported, and the context and failure in the returned
// FlowScopeEnd. The index lists handed to run() are positions in document.nodes and
// document.edges: the nodes of the outer scope, then the wires that enter it from Start. Nodes
// behind a loop's `each` wire are left out of that list, since the loop runs them itself, once per
// item. Adding or reordering nodes or wires in a document therefore means adjusting those numbers,
// and the ones given to result(), too.
FlowAssignment assign(std::string name, std::string expression, bool enabled = true) {
  return FlowAssignment{std::move(name), std::move(expression), enabled};
}

//! Start wired to the loop `l`; `l` runs alone, fed `input` through its wire.
struct LoopAlone {
  explicit LoopAlone(FlowNodeConfig loop) {
    // The loop has to stay node 1 and its wire edge 0, because the tests that use this document
    // call run() with {1} and {0}.
    document.nodes = {executor_node("s", start_config()), executor_node("l", std::move(loop))};
    document.edges = {executor_wire("sl", "s", "out", "l")};
  }
  FlowDocument document;
};

// Runs the loop once per row and checks a refusal in three places: the failure of the scope, the
// error of the node's last update, and the value stored under the node's key.
TEST(FlowForEachTest, WhatIsNotAListOrTooLongIsRefused) {
  struct Case {
    std::string items;
    ojson input;
    std::uint32_t max_iterations;
    std::string error;  //!< empty: the loop runs
  };
  FlowContextValues context;
  // A real list, so the first case shows that the double braces turn it into text: `{{list}}` is
  // refused although the variable itself could be looped over.
  context["list"] = ojson::array({1, 2});
  // A path with a wildcard gives the match itself when there is just one, so `$.body[*].id` over
  // one row is the number 7 and not a list of one; no match at all has its own message. A limit of
  // 0 counts as 1: two items are refused with "the limit of 1", while one item runs. A list
  // exactly as long as the limit runs too, as 2 items with limit 2 show.
  const std::vector<Case> cases = {
      {"{{list}}", ojson::object(), 1000, "`{{list}}` is text, not a list."},
      {"$.body", {{"body", "[1,2]"}}, 1000, "`$.body` is text, not a list."},
      {"$.body[*].id", ojson::parse(R"({"body":[{"id":7}]})"), 1000, "`$.body[*].id` is a number, not a list."},
      {"$.body[*].id", ojson::parse(R"({"body":[]})"), 1000,
       "`$.body[*].id` matched nothing, so there is no list to loop over."},
      {"$.body", ojson::parse(R"({"body":{"a":[1]}})"), 1000, "`$.body` is an object, not a list."},
      {"$.body", ojson::parse(R"({"body":false})"), 1000, "`$.body` is true / false, not a list."},
      {"$.body", ojson::parse(R"({"body":[1,2]})"), 0,
       "The list has 2 items, more than the limit of 1. Raise Max iterations to loop over all of them."},
      {"$.body", ojson::parse(R"({"body":[1,2,3]})"), 2,
       "The list has 3 items, more than the limit of 2. Raise Max iterations to loop over all of them."},
      {"$.body", ojson::parse(R"({"body":[1]})"), 0, ""},
      {"$.body", ojson::parse(R"({"body":[1,2]})"), 2, ""},
      {"   ", ojson::object(), 1000, "The expression is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    LoopAlone flow(loop_config(c.items, c.max_iterations));
    ExecutorRun run(flow.document);
    const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, c.input, std::nullopt, context);
    const auto updates = run.updates_of("l");
    // Stops the test here if nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(updates.empty());
    if (c.error.empty()) {
      EXPECT_FALSE(end.failure.has_value()) << *end.failure;
      EXPECT_EQ(updates.back().port, "done");
      continue;
    }
    // The scope's failure puts the node's label before the message, here the kind and the key
    // because the node has no title; the node's own error below goes without it.
    EXPECT_EQ(end.failure, "For Each (l): " + c.error);
    EXPECT_EQ(updates.size(), 2u);  // no item updates
    EXPECT_EQ(updates.back().error, c.error);
    // A refused loop still stores something under its key: an object with only `error`, without
    // the count and items of a finished loop.
    EXPECT_EQ(end.context.at("l"), ojson({{"error", c.error}}));
  }
}

// With no `each` wire there is nothing to run per item, yet the loop still reports every item and
// finishes on `done`; an empty list goes straight from running to success.
TEST(FlowForEachTest, EmptyListsAndLoopsWithoutABody) {
  struct Case {
    ojson list;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {ojson::array(), {"node l running ", "node l success 0 items"}},
      {ojson::array({"a", "b", "c"}),
       {"node l running ", "node l running Item 1 of 3", "node l running Item 2 of 3", "node l running Item 3 of 3",
        "node l success 3 items"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.dump());
    LoopAlone flow(loop_config("$.list"));
    ExecutorRun run(flow.document);
    const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, ojson{{"list", c.list}});
    EXPECT_FALSE(end.failure.has_value());
    auto lines = run.lines();
    lines.erase(lines.begin());  // the entry wire
    EXPECT_EQ(lines, c.lines);
    // Without a body each item is its own result, so `items` equals the list that went in: for a,
    // b, c the count is 3, none failed and `errors` is an empty list rather than missing.
    const ojson summary = {{"count", c.list.size()}, {"failed", 0}, {"items", c.list}, {"errors", ojson::array()}};
    EXPECT_EQ(end.context.at("l"), summary);
    EXPECT_EQ(run.result(1).executions, 1u);  // item updates are not executions
    EXPECT_EQ(run.updates_of("l").back().port, "done");
  }
}

//! Start → Users (each → Fetch, a For Each over its item: fails on an item that is text)
//! and Users done → After.
FlowDocument users_flow(bool continue_on_error) {
  FlowDocument document;
  // Fetch loops over `$`, which inside the body is the current item. That makes the data decide
  // which item fails: [1] is a list and passes, "x" is text and is refused. Fetch is node 2 and
  // After is node 3, the positions the test below relies on.
  document.nodes = {executor_node("s", start_config()), executor_node("users", loop_config("$.rows", 1000, continue_on_error), "Users"),
                    executor_node("fetch", loop_config("$"), "Fetch"), executor_node("after", delay_config(0))};
  document.edges = {executor_wire("su", "s", "out", "users"), executor_wire("uf", "users", "each", "fetch"),
                    executor_wire("ua", "users", "done", "after")};
  return document;
}

// The same flow is run twice, first with continue_on_error off and then on, so the only
// differences are the flag and the rows.
TEST(FlowForEachTest, AFailedItemStopsTheLoopOrIsCounted) {
  const std::string text_error = "Fetch: `$` is text, not a list.";
  {
    ExecutorRun run(users_flow(false));
    const FlowScopeEnd end =
        run.run(std::vector<std::size_t>{1, 3}, {0}, ojson::parse(R"({"rows":[[1],"x",[2],[3],[4]]})"));
    // People read a position counted from 1, the stored errors hold an index counted from 0: the
    // "x" in second place is "item 2 of 5" here and index 1 in the summary.
    EXPECT_EQ(end.failure, "Users: item 2 of 5: " + text_error);
    const ojson& summary = end.context.at("users");
    // The count is the length of the list, not the number of items that ran: it says 5 although
    // the loop stopped after the second.
    EXPECT_EQ(summary["count"], 5);
    EXPECT_EQ(summary["failed"], 1);
    EXPECT_EQ(summary["errors"], ojson::parse(R"([{"index":1,"error":")" + text_error + R"("}])"));
    EXPECT_EQ(run.result(2).executions, 2u);  // items 3 to 5 never ran
    EXPECT_EQ(run.updates_of("users").back().error, "item 2 of 5: " + text_error);
    // After hangs on `done`, which a stopped loop doesn't fire, yet it still gets a closing update
    // that says why it didn't run.
    EXPECT_EQ(run.updates_of("after").back().detail, "Not run (the flow stopped)");
    // The body's updates carry their item's index, the loop's own none.
    for (const FlowNodeUpdate& update : run.updates_of("users")) EXPECT_FALSE(update.iteration.has_value());
    std::vector<std::optional<std::uint32_t>> iterations;
    for (const FlowNodeUpdate& update : run.updates_of("fetch")) iterations.push_back(update.iteration);
    // Item 1: running, its own item update (none), final; item 2: running, final.
    EXPECT_EQ(iterations, (std::vector<std::optional<std::uint32_t>>{0, std::nullopt, 0, 1, 1}));
  }
  {
    ExecutorRun run(users_flow(true));
    const FlowScopeEnd end =
        run.run(std::vector<std::size_t>{1, 3}, {0}, ojson::parse(R"({"rows":[[1],"x",[2],"y",[3]]})"));
    // With the flag on, failed items don't fail the scope: items 2 and 4 are text, the loop ends
    // in success with both recorded at indexes 1 and 3, and After runs.
    EXPECT_FALSE(end.failure.has_value());
    const FlowNodeUpdate last = run.updates_of("users").back();
    EXPECT_EQ(last.state, FlowNodeState::Success);
    EXPECT_EQ(last.detail, "5 items · 2 failed");
    EXPECT_EQ(end.context.at("users")["errors"],
              ojson::parse(R"([{"index":1,"error":")" + text_error + R"("},{"index":3,"error":")" + text_error + R"("}])"));
    // Failed runs of the body count as executions too, so all five items show up here and not just
    // the three that passed.
    EXPECT_EQ(run.result(2).executions, 5u);
    EXPECT_EQ(run.updates_of("after").back().detail, "Waited 0 ms");
  }
}

// The body node copies what a loop offers its body into variables of its own, which makes those
// values visible both in its output per item and in the context after the loop.
TEST(FlowForEachTest, TheBodyReadsItsItemAndKeepsOnlyItsVariables) {
  FlowDocument document;
  document.nodes = {executor_node("s", start_config()), executor_node("l", loop_config("$.list")),
                    executor_node("seen", variables_config({assign("i", "item"), assign("ix", "index"),
                                                            assign("first", "loop.first"), assign("last", "loop.last"),
                                                            assign("dollar", "$")}))};
  document.edges = {executor_wire("sl", "s", "out", "l"), executor_wire("le", "l", "each", "seen")};
  ExecutorRun run(document);
  const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, ojson{{"list", {"a", "b", "c"}}});
  ASSERT_FALSE(end.failure.has_value()) << *end.failure;
  std::vector<ojson> seen;
  for (const FlowNodeUpdate& update : run.updates_of("seen")) {
    // Only the success update of each item is parsed, as that is the one whose output holds the
    // assigned values; the running updates are skipped.
    if (update.state == FlowNodeState::Success) seen.push_back(ojson::parse(*update.output));
  }
  EXPECT_EQ(seen, (std::vector<ojson>{
                      ojson::parse(R"({"i":"a","ix":0,"first":true,"last":false,"dollar":"a"})"),
                      ojson::parse(R"({"i":"b","ix":1,"first":false,"last":false,"dollar":"b"})"),
                      ojson::parse(R"({"i":"c","ix":2,"first":false,"last":true,"dollar":"c"})"),
                  }));
  for (const char* gone : {"item", "index", "loop"}) EXPECT_FALSE(end.context.contains(gone)) << gone;
  // What the body sets outlives the loop, with the last item winning: the values of "c" at index 2
  // are found under `vars`, under their bare names and under the node's key.
  EXPECT_EQ(end.context.at("vars")["i"], "c");
  EXPECT_EQ(end.context.at("ix"), 2);
  EXPECT_EQ(end.context.at("seen")["i"], "c");
}

// Three rows of four cells give 12 runs of the inner body and 3 of the inner loop. An update
// carries the index of the loop directly around its node, so the cell numbers start again at 0 for
// each row.
TEST(FlowForEachTest, NestedLoopsRunEveryInnerItemWithItsOwnIndex) {
  FlowDocument document;
  document.nodes = {executor_node("s", start_config()), executor_node("rows", loop_config("$.rows")),
                    executor_node("cells", loop_config("$")), executor_node("cell", delay_config(0))};
  document.edges = {executor_wire("sr", "s", "out", "rows"), executor_wire("rc", "rows", "each", "cells"),
                    executor_wire("cc", "cells", "each", "cell")};
  ExecutorRun run(document);
  const ojson rows = ojson::parse(R"({"rows":[[1,2,3,4],[5,6,7,8],[9,10,11,12]]})");
  const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, rows);
  ASSERT_FALSE(end.failure.has_value()) << *end.failure;
  EXPECT_EQ(run.result(3).executions, 12u);
  EXPECT_EQ(run.result(2).executions, 3u);
  std::vector<std::uint32_t> cell_iterations;
  for (const FlowNodeUpdate& update : run.updates_of("cell")) {
    // 99 is no index in this data, so an update without an iteration makes the comparison below
    // fail instead of passing as item 0.
    if (update.state == FlowNodeState::Success) cell_iterations.push_back(update.iteration.value_or(99));
  }
  EXPECT_EQ(cell_iterations, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
  std::vector<std::uint32_t> inner_loop_iterations;
  for (const FlowNodeUpdate& update : run.updates_of("cells")) {
    // The inner loop's success updates carry the row index. Its per-item updates are in the
    // running state, so the check on the state keeps them out.
    if (update.state == FlowNodeState::Success) inner_loop_iterations.push_back(update.iteration.value_or(99));
  }
  EXPECT_EQ(inner_loop_iterations, (std::vector<std::uint32_t>{0, 1, 2}));
  // Each pass of the inner loop overwrites the summary of the one before, so what remains is that
  // of the last row: 4 cells, not 12.
  EXPECT_EQ(end.context.at("cells")["count"], 4);
}

// Start → Users (each → Fetch, slower) beside Start → Token; Report after both reads the
// token that was set while the loop ran and the output of the loop's body.
TEST(FlowForEachTest, ALoopKeepsWhatAParallelBranchStoredWhileItRan) {
  FlowDocument document;
  document.nodes = {executor_node("s", start_config()), executor_node("users", loop_config("$.rows"), "Users"),
                    executor_node("fetch", delay_config(30), "Fetch"),
                    executor_node("tok", variables_config({assign("token", "'abc'")})),
                    executor_node("report", variables_config({assign("t", "{{vars.token}}"),
                                                              assign("w", "{{fetch.waited_ms}}")}))};
  document.edges = {executor_wire("su", "s", "out", "users"), executor_wire("uf", "users", "each", "fetch"),
                    executor_wire("st", "s", "out", "tok"), executor_wire("ur", "users", "done", "report"),
                    executor_wire("tr", "tok", "out", "report")};
  ExecutorRun run(document);
  // Two wires leave Start here, edges 0 and 2, and both are entries of the scope. Fetch, node 2,
  // is missing from the node list because it belongs to the loop's body.
  const FlowScopeEnd end = run.run(std::vector<std::size_t>{1, 3, 4}, {0, 2}, ojson{{"rows", {1, 2}}});
  ASSERT_FALSE(end.failure.has_value()) << *end.failure;
  // `w` is the text "30" and not a number, since double braces turn the value into text.
  EXPECT_EQ(end.context.at("report"), ojson({{"t", "abc"}, {"w", "30"}}));
  // The token would be missing if the loop, on finishing, put back the context it had started with
  // instead of adding its body's changes to the current one.
  EXPECT_EQ(end.context.at("vars"), ojson({{"token", "abc"}, {"t", "abc"}, {"w", "30"}}));
  EXPECT_EQ(end.context.at("tok"), ojson({{"token", "abc"}}));
}

TEST(FlowForEachTest, AThousandItemsAddUpTheirBodyRuns) {
  FlowDocument document;
  document.nodes = {executor_node("s", start_config()), executor_node("l", loop_config("$.list")),
                    executor_node("d", delay_config(0))};
  document.edges = {executor_wire("sl", "s", "out", "l"), executor_wire("ld", "l", "each", "d")};
  ExecutorRun run(document);
  ojson list = ojson::array();
  for (int i = 0; i < 1000; ++i) list.push_back(i);
  const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, ojson{{"list", list}});
  ASSERT_FALSE(end.failure.has_value());
  EXPECT_EQ(run.result(2).executions, 1000u);
  double summed = 0;
  // Updates without a duration add 0, so the sum is that of the finished runs. The node's result
  // has to add up the same durations, within a small tolerance for rounding.
  for (const FlowNodeUpdate& update : run.updates_of("d")) summed += update.duration_ms.value_or(0);
  EXPECT_NEAR(run.result(2).duration_ms, summed, 0.01);
  EXPECT_EQ(run.updates_of("l").back().detail, "1000 items");
  EXPECT_EQ(end.context.size(), 3u);  // vars, l, d and nothing of the loop
}

// Covers the node from both sides: through the executor for messages, context and preview, then by
// a direct call for the number of pairs it hands back.
TEST(FlowSetVariablesTest, AssignmentsAreCheckedOrderedAndPreviewed) {
  struct Case {
    std::string name;
    std::vector<FlowAssignment> assignments;
    std::string error;  //!< empty: success
    ojson output = ojson::object();
    std::string detail = "";
    // Counts the assignments that were applied, which can be more than the members of `output`
    // when a name is repeated.
    std::size_t pairs = 0;
  };
  const std::string reserved_tail =
      "' cannot be a variable name: use letters, digits and _ (and not a reserved word like input or item).";
  // Names are trimmed, then compared with case, so `Item` is allowed and `item` is not.
  // Assignments run in order and see earlier ones: a is 1, then `vars.a + 1` makes it 2, which
  // gives one member but "2 variables set". A preview is cut after 40 characters: 45 times e shows
  // as 40 and an ellipsis. When the third of three fails, the first two are dropped as well.
  const std::vector<Case> cases = {
      {"all disabled or blank", {assign("a", "1", false), assign("   ", "2")}, "", ojson::object(), "No variables"},
      {"trimmed name", {assign(" token ", "'abc'")}, "", {{"token", "abc"}}, "token = abc", 1},
      {"Item is not item", {assign("Item", "1")}, "", {{"Item", 1}}, "Item = 1", 1},
      {"item", {assign("item", "1")}, "'item" + reserved_tail},
      {"loop", {assign("loop", "1")}, "'loop" + reserved_tail},
      {"jsonpath", {assign("jsonpath", "1")}, "'jsonpath" + reserved_tail},
      {"not a key", {assign("9lives", "1")}, "'9lives" + reserved_tail},
      {"node key", {assign("s", "1")}, "'s' is already a node key; pick another variable name."},
      {"repeated name", {assign("a", "1"), assign("a", "vars.a + 1")}, "", {{"a", 2}}, "2 variables set", 2},
      {"long text", {assign("x", "'" + std::string(45, 'e') + "'")}, "", {{"x", std::string(45, 'e')}},
       "x = " + std::string(40, 'e') + "…", 1},
      {"object", {assign("o", "{'k': [1]}")}, "", {{"o", {{"k", {1}}}}}, R"(o = {"k":[1]})", 1},
      {"third fails", {assign("a", "1"), assign("b", "2"), assign("c", "1 +")}, "c: Cannot read the expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowDocument document;
    document.nodes = {executor_node("s", start_config()), executor_node("v", variables_config(c.assignments))};
    document.edges = {executor_wire("sv", "s", "out", "v")};
    ExecutorRun run(document);
    const FlowScopeEnd end = run.run(std::vector<std::size_t>{1}, {0}, ojson::object());
    const FlowNodeUpdate last = run.updates_of("v").back();
    if (!c.error.empty()) {
      ASSERT_TRUE(last.error.has_value());
      // Only the start is compared, because the message for an unreadable expression goes on with
      // details of its own.
      EXPECT_TRUE(last.error->starts_with(c.error)) << *last.error;
      EXPECT_EQ(end.context.at("vars"), ojson::object());  // nothing took effect
      EXPECT_FALSE(end.context.contains("a"));
      continue;
    }
    EXPECT_FALSE(end.failure.has_value()) << *end.failure;
    EXPECT_EQ(end.context.at("v"), c.output);
    EXPECT_EQ(last.detail, c.detail);
    EXPECT_EQ(last.port, "out");
    EXPECT_EQ(end.context.at("vars"), c.output);
    // Each variable can be read by its bare name as well as through `vars`.
    for (const auto& [name, value] : c.output.items()) EXPECT_EQ(end.context.at(name), value);
    // Every applied assignment is one pair, a repeated name too.
    const NodeOutcome direct = run_set_variables(document, FlowTransformSettings{c.assignments}, ojson::object(),
                                                 std::make_shared<const FlowContextValues>());
    EXPECT_EQ(direct.variables.size(), c.pairs);
  }
}

}  // namespace
}  // namespace corvanite
