// Flow runs through the dispatcher on a real engine, followed on a page's flow feed: what
// a run announces, how it is refused, cancelled and stopped, what the history keeps (read
// back with Debian's sqlite3), and many runs at once.

#include <set>

#include <gtest/gtest.h>

#include "core/runner/flow/flow_runtime.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/desktop/commands/flow_feed_page.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

// Starts small flows with flow_run and judges them by the messages on a subscribed page, by the
// summary in the run's last message and by rows that a separate sqlite3 process reads from the
// database. Each test subscribes its page before the first run, waits for run_finished, and picks
// the run's events out of a snapshot by run id. By the time that message arrives the run has left
// the registry and the history of a saved flow is written, so what follows the wait can check both
// at once.
json run_flow_doc(std::string id, std::string name, json nodes, json edges = json::array()) {
  return {{"id", id},       {"name", name},  {"description", ""}, {"nodes", nodes}, {"edges", edges},
          {"viewport", {{"x", 0}, {"y", 0}, {"zoom", 1}}},          {"created_at", ""}, {"updated_at", ""}};
}

// The id doubles as the key. Messages name a node by its label when it has one, as in "Check: The
// condition is empty."; without one the title is made from kind and key, as in "Start (s)".
json run_node(std::string id, json config, std::string label = "") {
  return {{"id", id}, {"key", id}, {"label", label}, {"x", 0}, {"y", 0}, {"config", config}};
}

// The port is the source's output that the wire leaves from: "out" for Start and Delay nodes,
// "true" for one side of a condition.
json run_wire(std::string id, std::string source, std::string port, std::string target) {
  return {{"id", id}, {"source", source}, {"source_port", port}, {"target", target}};
}

const json kRunStart = {{"kind", "start"}};
json run_delay(int ms) { return {{"kind", "delay"}, {"ms", ms}}; }

// The query runs in another process on the database file, so it sees what the engine has committed
// and not what it merely holds in memory.
std::string run_sqlite(const CoreEngine& engine, const std::string& sql) {
  std::string out = testing::shell_output("sqlite3 " + testing::shell_quote(engine.storage.db_path.string()) + " " +
                                          testing::shell_quote(sql));
  // sqlite3 ends its output with a line break; without it a count compares directly with text such
  // as "30".
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

//! The messages of one run, in order.
std::vector<json> events_of_run(const std::vector<json>& messages, const std::string& run_id) {
  std::vector<json> out;
  for (const auto& m : messages) {
    // The feed may carry messages without a run_id, and reading a missing member of a const json
    // is not allowed, so contains has to come first.
    if (m.contains("run_id") && m["run_id"] == run_id) out.push_back(m);
  }
  return out;
}

bool is_finish_of(const json& message, const std::string& run_id) {
  // The type is tested first, so run_id is read just from messages that are run_finished and have
  // one.
  return message["type"] == "run_finished" && message["run_id"] == run_id;
}

// Returns a pointer into summary, or null when no node has that id. The summary has to outlive the
// pointer, which is why callers keep it in a named variable or refer to one that stays in scope.
const json* node_result(const json& summary, const std::string& node_id) {
  for (const auto& n : summary["nodes"]) {
    if (n["node_id"] == node_id) return &n;
  }
  return nullptr;
}

TEST_F(CommandRepliesTest, FlowRunsOneStartNodeRunsAndFinishes) {
  auto page = std::make_shared<testing::FlowFeedPage>();
  // Subscribing comes before the run, or its first messages could pass before the page listens.
  ASSERT_TRUE(testing::subscribe_flow_feed(engine, app_, page, 21).contains("ok"));
  const json reply = call("flow_run", {{"flow", run_flow_doc("solo", "Solo", {run_node("s", kRunStart)})}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const std::string run_id = reply["ok"];
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, run_id); }));
  const auto events = events_of_run(page->snapshot(), run_id);
  // One node and no wire give four messages: the run's start, the node running, the node's success
  // and the run's finish.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["type"], "run_started");
  EXPECT_EQ(events[0]["flow_id"], "solo");
  EXPECT_EQ(events[0]["flow_name"], "Solo");
  EXPECT_EQ(events[0]["trigger"], "manual");
  EXPECT_EQ(events[1]["update"]["state"], "running");
  // Iteration and duration are present but null while the node is still running.
  EXPECT_EQ(events[1]["update"]["iteration"], nullptr);
  EXPECT_EQ(events[1]["update"]["duration_ms"], nullptr);
  EXPECT_EQ(events[2]["update"]["state"], "success");
  EXPECT_EQ(events[2]["update"]["port"], "out");
  // The output travels as JSON text inside a string, so it is parsed before comparing. Member
  // order counts in the comparison.
  const json output = json::parse(events[2]["update"]["output"].get<std::string>());
  EXPECT_EQ(output, json({{"trigger", "manual"}, {"scheduled", false}, {"started_at", events[0]["started_at"]},
                          {"run_id", run_id}}));
  const json& summary = events[3]["summary"];
  EXPECT_EQ(summary["status"], "success");
  EXPECT_EQ(summary["error"], nullptr);
  EXPECT_EQ(summary["succeeded"], 1);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["skipped"], 0);
  // Variables are JSON text too: "{}" is the string for an empty object.
  EXPECT_EQ(summary["variables"], "{}");
  EXPECT_EQ(summary["started_at"], events[0]["started_at"]);
  EXPECT_EQ((*node_result(summary, "s"))["executions"], 1);
  EXPECT_EQ((*node_result(summary, "s"))["title"], "Start (s)");
  // A flow that was never saved leaves no history.
  EXPECT_EQ(run_sqlite(engine, "SELECT count(*) FROM flow_runs"), "0");
  EXPECT_EQ(call("flow_run_detail", {{"runId", run_id}}),
            json({{"error", {{"kind", "NotFound"}, {"message", "Run '" + run_id + "' is not in the history"}}}}));
  // No wait is needed here, as the run leaves the registry before it announces its finish. The
  // tests that start the same flow again right after run_finished depend on that order.
  EXPECT_FALSE(is_flow_running(*engine.flows, "solo"));
}

TEST_F(CommandRepliesTest, FlowRunsRefusalsComeBeforeTheRunIsRegistered) {
  auto page = std::make_shared<testing::FlowFeedPage>();
  ASSERT_TRUE(testing::subscribe_flow_feed(engine, app_, page, 22).contains("ok"));
  EXPECT_EQ(call("flow_run", {{"flow", run_flow_doc("x", "X", json::array())}}),
            json({{"error",
                   {{"kind", "InvalidConfig"},
                    {"message", "This flow cannot run yet: Add a Start node: a run begins there."}}}}));
  // Seven issues show five and the count of the rest; five show no count.
  for (const int bad : {7, 5}) {
    SCOPED_TRACE(bad);
    json nodes = json::array({run_node("s", kRunStart)});
    // The extra Delays are wired to nothing, and each gives one issue; the size check below makes
    // sure of that before the message is put together.
    for (int i = 0; i < bad; ++i) nodes.push_back(run_node(std::to_string(i) + "x", run_delay(0)));
    const json flow = run_flow_doc("bad", "Bad", nodes);
    // The expected refusal is built from flow_validate's own messages, so the test fixes that both
    // commands agree and how the list is shortened, not the wording of the issues.
    const json issues = call("flow_validate", {{"flow", flow}})["ok"];
    ASSERT_EQ(issues.size(), static_cast<std::size_t>(bad));
    std::string expected = "This flow cannot run yet:";
    for (int i = 0; i < 5; ++i) expected += " " + issues[i]["message"].get<std::string>();
    // Seven issues minus the five shown leave 2.
    if (bad == 7) expected += " … and 2 more";
    EXPECT_EQ(call("flow_run", {{"flow", flow}}),
              json({{"error", {{"kind", "InvalidConfig"}, {"message", expected}}}}));
  }

  // Nightly waits in a Delay: a second start is refused, an unrunnable one is told why first.
  const json nightly = run_flow_doc("nightly", "Nightly", {run_node("s", kRunStart), run_node("d", run_delay(300))},
                                    {run_wire("w", "s", "out", "d")});
  // The 300 ms Delay keeps this run registered while the next calls try to start the flow again.
  const json first = call("flow_run", {{"flow", nightly}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const json already = json(
      {{"error", {{"kind", "InvalidConfig"}, {"message", "\"Nightly\" is already running. Stop it first."}}}});
  EXPECT_EQ(call("flow_run", {{"flow", nightly}}), already);
  // broken keeps the id "nightly", which is running at this moment. That it is told about the
  // Start node shows that the document is checked before the registry.
  json broken = nightly;
  broken["nodes"] = json::array();
  broken["edges"] = json::array();
  EXPECT_EQ(call("flow_run", {{"flow", broken}})["error"]["message"],
            "This flow cannot run yet: Add a Start node: a run begins there.");
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, first["ok"]); }));
  // Once the finish is announced the id is free again, and the new run gets a run id of its own.
  const json second = call("flow_run", {{"flow", nightly}});
  ASSERT_TRUE(second.contains("ok")) << second.dump();
  EXPECT_NE(second["ok"], first["ok"]);
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, second["ok"]); }));

  // Two unsaved documents share the empty id, and so one registry key.
  const json one = run_flow_doc("", "One", {run_node("s", kRunStart), run_node("d", run_delay(300))},
                                {run_wire("w", "s", "out", "d")});
  const json other = run_flow_doc("", "Other", {run_node("s", kRunStart)});
  const json running = call("flow_run", {{"flow", one}});
  ASSERT_TRUE(running.contains("ok"));
  // The message names the document that was refused, "Other", although the run in its way is
  // "One".
  EXPECT_EQ(call("flow_run", {{"flow", other}})["error"]["message"], "\"Other\" is already running. Stop it first.");
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, running["ok"]); }));
  // No refused start announced anything.
  std::set<std::string> started;
  for (const auto& m : page->snapshot()) {
    if (m["type"] == "run_started") started.insert(m["run_id"].get<std::string>());
  }
  // Three starts were accepted, and their ids are the whole set; a refused start that announced a
  // run would add a fourth.
  EXPECT_EQ(started, (std::set<std::string>{first["ok"], second["ok"], running["ok"]}));
  EXPECT_TRUE(call("flow_run", {{"flow", "no"}}).contains("refused"));
}

TEST_F(CommandRepliesTest, FlowRunsCancelEndsARunWhereverItWaits) {
  auto page = std::make_shared<testing::FlowFeedPage>();
  ASSERT_TRUE(testing::subscribe_flow_feed(engine, app_, page, 23).contains("ok"));
  // Cancelling a flow that is not running is an ok reply with false, not an error.
  EXPECT_EQ(call("flow_cancel", {{"flowId", "idle"}}), json({{"ok", false}}));
  // The nodes cover the ways to be left out: d is cancelled while it waits, after stands behind d
  // and is never reached, and u has no wire at all.
  const json flow = run_flow_doc("long", "Long",
                                 {run_node("s", kRunStart), run_node("d", run_delay(10000)), run_node("after", run_delay(0)),
                                  run_node("u", run_delay(0))},
                                 {run_wire("sd", "s", "out", "d"), run_wire("da", "d", "out", "after")});
  const auto began = std::chrono::steady_clock::now();
  const json reply = call("flow_run", {{"flow", flow}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const std::string run_id = reply["ok"];
  // The cancel has to meet the Delay while it waits, so the test holds back until d reports
  // running; sooner, it might catch the run before d had started.
  ASSERT_TRUE(page->wait_for_message(
      [&](const json& m) { return m["type"] == "node" && m["update"]["node_id"] == "d" && m["update"]["state"] == "running"; }));
  {
    // The run records its summary under the database lock before it leaves the registry:
    // held here, it keeps the cancelled run registered.
    auto held = lock_db(engine.storage);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(call("flow_cancel", {{"flowId", "long"}}), json({{"ok", true}}));
    // The run is still registered, so a second cancel also finds it and answers true, and a new
    // start is still refused.
    EXPECT_EQ(call("flow_cancel", {{"flowId", "long"}}), json({{"ok", true}}));
    EXPECT_EQ(call("flow_run", {{"flow", flow}}),
              json({{"error", {{"kind", "InvalidConfig"}, {"message", "\"Long\" is already running. Stop it first."}}}}));
  }
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, run_id); }));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));  // long before the Delay's 10 s
  const auto events = events_of_run(page->snapshot(), run_id);
  const json& summary = events.back()["summary"];
  EXPECT_EQ(summary["status"], "cancelled");
  EXPECT_EQ(summary["error"], "Cancelled");
  // A cancelled run has the text "null" here, where a failed or successful one has "{}".
  EXPECT_EQ(summary["variables"], "null");
  EXPECT_EQ((*node_result(summary, "d"))["state"], "skipped");
  EXPECT_EQ((*node_result(summary, "d"))["detail"], "Cancelled");
  EXPECT_EQ((*node_result(summary, "after"))["detail"], "Not run");
  EXPECT_EQ((*node_result(summary, "u"))["detail"], "Not connected to Start");
  // Start is the one that succeeded; d, after and u make the three skipped.
  EXPECT_EQ(summary["succeeded"], 1);
  EXPECT_EQ(summary["skipped"], 3);
  // Nothing of the Delay reports after the cancel.
  for (const auto& m : events) {
    if (m["type"] == "node" && m["update"]["node_id"] == "d") {
      EXPECT_EQ(m["update"]["state"], "running");
    }
  }
  // The run is finished and gone from the registry, so the answer is false again.
  EXPECT_EQ(call("flow_cancel", {{"flowId", "long"}}), json({{"ok", false}}));
  const json again = call("flow_run", {{"flow", flow}});
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  // This cancel does not wait for any node to start: the run is registered by the time flow_run
  // replies, so it can be cancelled at once and still announces its finish.
  EXPECT_EQ(call("flow_cancel", {{"flowId", "long"}}), json({{"ok", true}}));
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, again["ok"]); }));
}

TEST_F(CommandRepliesTest, FlowRunsAFailureStopsWhatStillWaits) {
  auto page = std::make_shared<testing::FlowFeedPage>();
  ASSERT_TRUE(testing::subscribe_flow_feed(engine, app_, page, 24).contains("ok"));
  // Start feeds d and k side by side. The blank expression makes k fail while d still has most of
  // its 10 seconds to wait, and t hangs on a port that k never gets to use.
  const json flow = run_flow_doc(
      "stops", "Stops",
      {run_node("s", kRunStart), run_node("d", run_delay(10000)),
       run_node("k", {{"kind", "condition"}, {"expression", " "}}, "Check"), run_node("t", run_delay(0))},
      {run_wire("sd", "s", "out", "d"), run_wire("sk", "s", "out", "k"), run_wire("kt", "k", "true", "t")});
  const json reply = call("flow_run", {{"flow", flow}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, reply["ok"]); }));
  const json summary = events_of_run(page->snapshot(), reply["ok"]).back()["summary"];
  EXPECT_EQ(summary["status"], "failed");
  // The error of the run is the failing node's label followed by its message.
  EXPECT_EQ(summary["error"], "Check: The condition is empty.");
  // The details tell a failure from a cancel: d is "Stopped" and not "Cancelled", and t has "(the
  // flow stopped)" after "Not run".
  EXPECT_EQ((*node_result(summary, "d"))["detail"], "Stopped");
  EXPECT_EQ((*node_result(summary, "k"))["state"], "failed");
  EXPECT_EQ((*node_result(summary, "t"))["detail"], "Not run (the flow stopped)");
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["variables"], "{}");
}

TEST_F(CommandRepliesTest, FlowRunsSavedFlowsKeepTheirNewestThirtyRuns) {
  auto page = std::make_shared<testing::FlowFeedPage>();
  ASSERT_TRUE(testing::subscribe_flow_feed(engine, app_, page, 25).contains("ok"));
  // The flow is saved first because a run of an unsaved one leaves no history to look at.
  const json saved = call("flow_save", {{"flow", run_flow_doc("kept", "Kept", {run_node("s", kRunStart)})}})["ok"];
  ASSERT_EQ(saved["id"], "kept");
  // Thirty older runs with one start time, in insertion order o0 … o29.
  for (int i = 0; i < 30; ++i) {
    // The rows go straight into the table, past the engine, so nothing is pruned yet and exactly
    // thirty are there when the real run starts. Their equal times leave insertion order as the
    // sole difference in age.
    run_sqlite(engine, "INSERT INTO flow_runs (id, flow_id, started_at, status, trigger, duration_ms, summary_json) "
                       "VALUES ('o" + std::to_string(i) + "', 'kept', '2000-01-01T00:00:00+00:00', 'success', 'manual', 1, '{}')");
  }
  const json reply = call("flow_run", {{"flow", saved}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const std::string run_id = reply["ok"];
  ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, run_id); }));
  const json summary = events_of_run(page->snapshot(), run_id).back()["summary"];
  // The row can be read as soon as the finish is announced, because it is written before that
  // message.
  const std::string stored = run_sqlite(engine, "SELECT summary_json FROM flow_runs WHERE id = '" + run_id + "'");
  EXPECT_EQ(json::parse(stored), summary);
  // The comparison above works on parsed JSON; this one looks at the stored text, which has no
  // spaces and begins with run_id.
  EXPECT_TRUE(stored.starts_with("{\"run_id\":\"" + run_id + "\",")) << stored;
  // The columns come back joined by spaces; typeof shows that the duration is stored as a
  // floating-point number.
  EXPECT_EQ(run_sqlite(engine, "SELECT status || ' ' || trigger || ' ' || typeof(duration_ms) FROM flow_runs WHERE id = '" +
                                   run_id + "'"),
            "success manual real");
  // The 31st run pruned the oldest: of the equal start times the first inserted went.
  EXPECT_EQ(run_sqlite(engine, "SELECT count(*) FROM flow_runs WHERE flow_id = 'kept'"), "30");
  // o0 gone and o1 still there, together with the count of 30, mean that exactly one row was
  // dropped and that it was the first inserted.
  EXPECT_EQ(run_sqlite(engine, "SELECT count(*) FROM flow_runs WHERE id = 'o0'"), "0");
  EXPECT_EQ(run_sqlite(engine, "SELECT count(*) FROM flow_runs WHERE id = 'o1'"), "1");
  EXPECT_EQ(call("flow_run_detail", {{"runId", run_id}}), json({{"ok", summary}}));
  // A limit of 1 gives the newest run, which is the real one: the inserted rows all date from
  // 2000.
  const json briefs = call("flow_runs", {{"flowId", "kept"}, {"limit", 1}})["ok"];
  ASSERT_EQ(briefs.size(), 1u);
  EXPECT_EQ(briefs[0], json({{"run_id", run_id}, {"status", "success"}, {"started_at", summary["started_at"]},
                             {"duration_ms", summary["duration_ms"]}, {"trigger", "manual"}}));
  // flow_list shows the same brief as the flow's last run, so the two must keep the same members
  // in the same order. The index is 0 because one flow is stored.
  EXPECT_EQ(call("flow_list", json::object())["ok"][0]["last_run"], briefs[0]);
}

TEST_F(CommandRepliesTest, FlowRunsConcurrencyFiftyFlowsAtOnceKeepTheirOwnOrder) {
  auto page = std::make_shared<testing::FlowFeedPage>();
  ASSERT_TRUE(testing::subscribe_flow_feed(engine, app_, page, 26).contains("ok"));
  std::vector<std::string> run_ids;
  // Ids p0 to p49 differ, so no start is refused as already running. Delays of 0 to 4 ms by i % 5
  // let the runs overlap and finish in another order than they began.
  for (int i = 0; i < 50; ++i) {
    const std::string id = "p" + std::to_string(i);
    const json flow = run_flow_doc(id, id,
                                   {run_node("s", kRunStart), run_node("d", run_delay(i % 5)),
                                    run_node("k", {{"kind", "condition"}, {"expression", "$.run_id"}})},
                                   {run_wire("sd", "s", "out", "d"), run_wire("dk", "d", "out", "k")});
    const json reply = call("flow_run", {{"flow", flow}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    run_ids.push_back(reply["ok"]);
  }
  // Waiting goes in order of starting, while the finishes may come in any order, so a wait may be
  // for a message that the page already has.
  for (const std::string& run_id : run_ids) {
    ASSERT_TRUE(page->wait_for_message([&](const json& m) { return is_finish_of(m, run_id); })) << run_id;
  }
  const auto messages = page->snapshot();
  for (const std::string& run_id : run_ids) {
    SCOPED_TRACE(run_id);
    const auto events = events_of_run(messages, run_id);
    // The count would be off if messages of one run were lost or filed under another's id, and the
    // first and last types below show that each run kept its own order.
    ASSERT_EQ(events.size(), 10u);  // started, 3 × 2 node updates, 2 wires, finished
    EXPECT_EQ(events.front()["type"], "run_started");
    EXPECT_EQ(events.back()["type"], "run_finished");
    EXPECT_EQ(events.back()["summary"]["status"], "success");
    EXPECT_EQ(events.back()["summary"]["succeeded"], 3);
  }
  // The engine's own threads use the registry too, so it is read under its mutex. All fifty
  // finishes have been seen by now, so it has to be empty.
  std::lock_guard lock(engine.flows->runs_mutex);
  EXPECT_TRUE(engine.flows->runs.empty());
}

}  // namespace
}  // namespace corvanite::desktop
