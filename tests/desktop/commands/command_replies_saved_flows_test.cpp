// The saved-flow commands through the dispatcher on a real engine, checked against the
// database file with Debian's sqlite3: the store's rules, the stored runs and their
// summaries, copies and deletes, and the event feed on a page's channels.

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "core/runner/flow/flow_runtime.h"
#include "desktop/bridge/binder.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/desktop/commands/flow_feed_page.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

json saved_flow_doc(std::string id, std::string name, json nodes, json edges = json::array(),
                    json viewport = {{"x", 0}, {"y", 0}, {"zoom", 1}}) {
  return {{"id", id},       {"name", name},         {"description", "d"},    {"nodes", nodes},
          {"edges", edges}, {"viewport", viewport}, {"created_at", "then"}, {"updated_at", "then"}};
}

json saved_node(std::string id, std::string key, json config, std::string label = "") {
  return {{"id", id}, {"key", key}, {"label", label}, {"x", 1.5}, {"y", -2}, {"config", config}};
}

json saved_wire(std::string id, std::string source, std::string port, std::string target) {
  return {{"id", id}, {"source", source}, {"source_port", port}, {"target", target}};
}

bool is_uuid_v4(const std::string& text) {
  static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

//! A text as one SQL string literal.
std::string sql_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

//! What sqlite3 prints for `sql` over the engine's database file, without the last line break.
std::string sqlite(const CoreEngine& engine, const std::string& sql) {
  std::string out = testing::shell_output("sqlite3 " + testing::shell_quote(engine.storage.db_path.string()) + " " +
                                          testing::shell_quote(sql));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

//! A run row written the way another writer of the file could write it.
void insert_run(const CoreEngine& engine, const std::string& run_id, const std::string& flow_id,
                const std::string& started_at, const std::string& status, const std::string& trigger,
                const std::string& duration, const std::string& summary_json = "{}") {
  sqlite(engine, "INSERT INTO flow_runs (id, flow_id, started_at, status, trigger, duration_ms, summary_json) VALUES ('" +
                     run_id + "', '" + flow_id + "', '" + started_at + "', '" + status + "', '" + trigger + "', " +
                     duration + ", " + sql_text(summary_json) + ")");
}

const json kStartConfig = {{"kind", "start"}, {"trigger", "manual"}, {"every_secs", 300}};

TEST_F(CommandRepliesTest, SavedFlowsSaveNormalisesTheDocumentAndStoresItAsReplied) {
  const auto saved = [this](const json& flow) {
    json reply = call("flow_save", {{"flow", flow}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"];
  };
  // A blank id and a name of spaces: a new UUID, "Untitled Flow", both times of the save.
  const json first = saved(saved_flow_doc(" ", "   ", {saved_node("", " a ", kStartConfig, " Go ")},
                                          json::array(), {{"x", 5}, {"y", 6}, {"zoom", 0}}));
  const std::string id = first["id"];
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_EQ(first["name"], "Untitled Flow");
  EXPECT_EQ(first["description"], "d");
  EXPECT_EQ(first["created_at"], first["updated_at"]);
  EXPECT_NE(first["created_at"], "then");
  EXPECT_TRUE(first["created_at"].get<std::string>().ends_with("+00:00")) << first["created_at"];
  EXPECT_TRUE(is_uuid_v4(first["nodes"][0]["id"]));
  EXPECT_EQ(first["nodes"][0]["key"], "a");
  EXPECT_EQ(first["nodes"][0]["label"], " Go ");
  EXPECT_EQ(first["viewport"], json({{"x", 0.0}, {"y", 0.0}, {"zoom", 1.0}}));
  EXPECT_EQ(sqlite(engine, "SELECT document_json FROM flows WHERE id = '" + id + "'"), first.dump());
  EXPECT_EQ(sqlite(engine, "SELECT name || '|' || created_at || '|' || updated_at FROM flows"),
            "Untitled Flow|" + first["created_at"].get<std::string>() + "|" + first["updated_at"].get<std::string>());

  // Saved again with another created_at: the stored one stays, in the row and the JSON.
  json again = first;
  again["created_at"] = "2001-01-01T00:00:00+00:00";
  again["viewport"] = {{"x", -40}, {"y", 3}, {"zoom", 0.5}};
  const json second = saved(again);
  EXPECT_EQ(second["id"], id);
  EXPECT_EQ(second["created_at"], first["created_at"]);
  EXPECT_GE(second["updated_at"].get<std::string>(), first["updated_at"].get<std::string>());
  EXPECT_EQ(second["viewport"], json({{"x", -40.0}, {"y", 3.0}, {"zoom", 0.5}}));
  EXPECT_EQ(sqlite(engine, "SELECT created_at FROM flows WHERE id = '" + id + "'"), first["created_at"]);
  EXPECT_EQ(sqlite(engine, "SELECT document_json FROM flows WHERE id = '" + id + "'"), second.dump());
  EXPECT_EQ(sqlite(engine, "SELECT count(*) FROM flows"), "1");

  // An id that is not stored yet is kept as sent; blank wire ids get UUIDs.
  const json named = saved(saved_flow_doc("flow-1", " Nightly ", {saved_node("s", "start", kStartConfig)},
                                          {saved_wire("", "s", "out", "gone")}));
  EXPECT_EQ(named["id"], "flow-1");
  EXPECT_EQ(named["name"], "Nightly");
  EXPECT_TRUE(is_uuid_v4(named["edges"][0]["id"]));
  EXPECT_EQ(named["edges"][0]["target"], "gone");
}

TEST_F(CommandRepliesTest, SavedFlowsUnreadableRowsFailTheirGetAndStayOutOfTheList) {
  const auto saved = [this](const json& flow) {
    json reply = call("flow_save", {{"flow", flow}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"];
  };
  const json a = saved(saved_flow_doc("a", "A", {saved_node("s", "start", kStartConfig)}));
  const json b = saved(saved_flow_doc("b", "B", json::array()));
  const json c = saved(saved_flow_doc("c", "C", json::array()));
  // Equal created_at: the order of insertion decides.
  sqlite(engine, "UPDATE flows SET created_at = 'same'");
  sqlite(engine, "INSERT INTO flows (id, name, document_json, created_at, updated_at) VALUES ('x', 'X', '{\"id\":1}', "
         "'same', 'same')");
  const json get = call("flow_get", {{"flowId", "x"}});
  ASSERT_TRUE(get.contains("error")) << get.dump();
  EXPECT_EQ(get["error"]["kind"], "SerializationError");
  EXPECT_TRUE(get["error"]["message"].get<std::string>().starts_with("Flow 'x': invalid type: integer `1`, expected a string"))
      << get.dump();
  EXPECT_EQ(call("flow_duplicate", {{"flowId", "x"}})["error"], get["error"]);
  const json list = call("flow_list", json::object());
  ASSERT_TRUE(list.contains("ok")) << list.dump();
  std::vector<std::string> ids;
  for (const auto& item : list["ok"]) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(list["ok"][0], json({{"id", "a"},
                                 {"name", "A"},
                                 {"node_count", 1},
                                 {"updated_at", a["updated_at"]},
                                 {"schedule_secs", nullptr},
                                 {"last_run", nullptr},
                                 {"running", false}}));
  EXPECT_EQ(call("flow_get", {{"flowId", "b"}}), json({{"ok", b}}));
  EXPECT_EQ(call("flow_get", {{"flowId", "nope"}}),
            json({{"error", {{"kind", "NotFound"}, {"message", "Flow 'nope' does not exist"}}}}));
  EXPECT_EQ(c["name"], "C");
}

TEST_F(CommandRepliesTest, SavedFlowsRunListReadsWhatTheRowsHold) {
  call("flow_save", {{"flow", saved_flow_doc("f", "F", json::array())}});
  insert_run(engine, "r1", "f", "2026-01-01T00:00:01+00:00", "queued", "Schedule", "250");
  insert_run(engine, "r2", "f", "2026-01-01T00:00:02+00:00", "cancelled", "schedule", "12.5");
  insert_run(engine, "r3", "f", "2026-01-01T00:00:02+00:00", "success", "manual", "1");
  const json brief_r3 = {{"run_id", "r3"}, {"status", "success"}, {"started_at", "2026-01-01T00:00:02+00:00"},
                         {"duration_ms", 1.0}, {"trigger", "manual"}};
  const json brief_r2 = {{"run_id", "r2"}, {"status", "cancelled"}, {"started_at", "2026-01-01T00:00:02+00:00"},
                         {"duration_ms", 12.5}, {"trigger", "schedule"}};
  const json brief_r1 = {{"run_id", "r1"}, {"status", "running"}, {"started_at", "2026-01-01T00:00:01+00:00"},
                         {"duration_ms", 250.0}, {"trigger", "manual"}};
  const ReplyCase cases[] = {
      {"flow_runs", {{"flowId", "f"}, {"limit", 0}}, json({{"ok", {brief_r3}}})},
      {"flow_runs", {{"flowId", "f"}, {"limit", 2}}, json({{"ok", {brief_r3, brief_r2}}})},
      {"flow_runs", {{"flowId", "f"}, {"limit", 10}}, json({{"ok", {brief_r3, brief_r2, brief_r1}}})},
      {"flow_runs", {{"flowId", "other"}, {"limit", 10}}, json({{"ok", json::array()}})},
      {"flow_runs", {{"flowId", "f"}},
       json({{"refused", "invalid args `limit` for command `flow_runs`: command flow_runs missing required key limit"}})},
      {"flow_runs", {{"flowId", "f"}, {"limit", 1.5}}, "refused"},
      {"flow_runs", {{"flowId", "f"}, {"limit", -1}}, "refused"},
  };
  expect_replies(cases);
  // The newest run is the list's last run.
  EXPECT_EQ(call("flow_list", json::object())["ok"][0]["last_run"], brief_r3);
  // A duration stored as text (the column keeps what is no number) fails the whole listing.
  insert_run(engine, "r4", "f", "2026-01-01T00:00:09+00:00", "success", "manual", "'twelve'");
  const json broken = call("flow_runs", {{"flowId", "f"}, {"limit", 10}});
  ASSERT_TRUE(broken.contains("error")) << broken.dump();
  EXPECT_EQ(broken["error"]["kind"], "StorageError");
  EXPECT_EQ(call("flow_list", json::object())["error"], broken["error"]);
}

//! A stored summary in its written form, as a run task stores it.
json stored_summary_json(const std::string& run_id) {
  return json::parse(R"J({"run_id":")J" + run_id +
                     R"J(","flow_id":"f","flow_name":"F","trigger":"manual","status":"failed",)J"
                     R"J("started_at":"2026-01-01T00:00:00+00:00","duration_ms":12,"error":"Check: no","nodes":[)J"
                     R"J({"node_id":"s","key":"start","title":"Start (start)","kind":"start","state":"success",)J"
                     R"J("detail":"Started","output":"{}","output_truncated":false,"error":null,"port":"out",)J"
                     R"J("duration_ms":0.5,"executions":1,"execution_id":null}],"succeeded":1,"failed":0,)J"
                     R"J("skipped":0,"variables":"{}"})J");
}

TEST_F(CommandRepliesTest, SavedFlowsRunDetailReadsTheStoredSummaryBack) {
  call("flow_save", {{"flow", saved_flow_doc("f", "F", json::array())}});
  json without_error = stored_summary_json("r1");
  without_error.erase("error");
  without_error["note"] = {{"deep", {1, {2, {3}}}}};
  insert_run(engine, "r1", "f", "2026-01-01T00:00:00+00:00", "failed", "manual", "12", without_error.dump());
  json normal = stored_summary_json("r1");
  normal["duration_ms"] = 12.0;
  normal["error"] = nullptr;
  const json detail = call("flow_run_detail", {{"runId", "r1"}});
  EXPECT_EQ(detail, json({{"ok", normal}}));
  EXPECT_NE(detail.dump().find("\"duration_ms\":12.0"), std::string::npos) << detail.dump();

  json failed = stored_summary_json("r2");
  failed["status"] = "Failed";
  insert_run(engine, "r2", "f", "2026-01-01T00:00:00+00:00", "failed", "manual", "12", failed.dump());
  const json unreadable = call("flow_run_detail", {{"runId", "r2"}});
  ASSERT_TRUE(unreadable.contains("error")) << unreadable.dump();
  EXPECT_EQ(unreadable["error"]["kind"], "SerializationError");
  const std::string message = unreadable["error"]["message"];
  EXPECT_TRUE(message.starts_with(
      "unknown variant `Failed`, expected one of `running`, `success`, `failed`, `cancelled` at line 1 column "))
      << message;
  EXPECT_EQ(sqlite(engine, "SELECT count(*) FROM flow_runs WHERE id = 'r2'"), "1");  // nothing repaired or deleted

  const ReplyCase cases[] = {
      {"flow_run_detail", {{"runId", "R1"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Run 'R1' is not in the history"}}}})},
      {"flow_run_detail", {{"runId", "missing"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Run 'missing' is not in the history"}}}})},
      {"flow_run_detail", json::object(), "refused"},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, SavedFlowsCreateDuplicateAndDelete) {
  const auto saved = [this](const json& flow) {
    json reply = call("flow_save", {{"flow", flow}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"];
  };
  const json created = call("flow_create", {{"name", "   "}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const json& doc = created["ok"];
  EXPECT_TRUE(is_uuid_v4(doc["id"]));
  EXPECT_EQ(doc["name"], "Untitled Flow");
  ASSERT_EQ(doc["nodes"].size(), 1u);
  const json& start = doc["nodes"][0];
  EXPECT_TRUE(is_uuid_v4(start["id"]));
  EXPECT_EQ(start["key"], "start");
  EXPECT_EQ(start["label"], "");
  EXPECT_EQ(start["x"], 80.0);
  EXPECT_EQ(start["y"], 200.0);
  EXPECT_EQ(start["config"], json({{"kind", "start"}, {"trigger", "manual"}, {"every_secs", 300}}));
  EXPECT_EQ(doc["edges"], json::array());
  EXPECT_EQ(doc["viewport"], json({{"x", 0.0}, {"y", 0.0}, {"zoom", 1.0}}));
  EXPECT_FALSE(doc["created_at"].get<std::string>().empty());
  EXPECT_EQ(call("flow_create", {{"name", "  Word "}})["ok"]["name"], "Word");

  // Smoke runs every 0 s (shown as 1); its copies run by hand and keep their wires.
  const json smoke = saved(saved_flow_doc(
      "smoke", "Smoke",
      {saved_node("s", "start", {{"kind", "start"}, {"trigger", "schedule"}, {"every_secs", 0}}),
       saved_node("d", "wait", {{"kind", "delay"}, {"ms", 5}}),
       saved_node("t", "other", {{"kind", "start"}, {"trigger", "schedule"}, {"every_secs", 9}})},
      {saved_wire("w1", "s", "out", "d"), saved_wire("w2", "d", "out", "nowhere")}));
  const json copy = call("flow_duplicate", {{"flowId", "smoke"}})["ok"];
  const json copy2 = call("flow_duplicate", {{"flowId", copy["id"]}})["ok"];
  EXPECT_EQ(copy["name"], "Smoke (copy)");
  EXPECT_EQ(copy2["name"], "Smoke (copy) (copy)");
  for (const json* c : {&copy, &copy2}) {
    SCOPED_TRACE(c->dump());
    EXPECT_TRUE(is_uuid_v4((*c)["id"]));
    EXPECT_NE((*c)["created_at"], smoke["created_at"]);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(is_uuid_v4((*c)["nodes"][i]["id"]));
    EXPECT_EQ((*c)["nodes"][0]["config"]["trigger"], "manual");
    EXPECT_EQ((*c)["nodes"][0]["config"]["every_secs"], 0);
    EXPECT_EQ((*c)["nodes"][2]["config"]["trigger"], "manual");
    EXPECT_EQ((*c)["edges"][0]["source"], (*c)["nodes"][0]["id"]);
    EXPECT_EQ((*c)["edges"][0]["target"], (*c)["nodes"][1]["id"]);
    EXPECT_EQ((*c)["edges"][1]["target"], "nowhere");
    EXPECT_TRUE(is_uuid_v4((*c)["edges"][0]["id"]));
    EXPECT_EQ((*c)["description"], "d");
  }
  EXPECT_NE(copy["nodes"][0]["id"], copy2["nodes"][0]["id"]);
  const json list = call("flow_list", json::object())["ok"];
  for (const auto& item : list) {
    if (item["id"] == "smoke") {
      EXPECT_EQ(item["schedule_secs"], 1);
    } else if (item["id"] == copy["id"]) {
      EXPECT_EQ(item["schedule_secs"], nullptr);
    }
  }
  EXPECT_EQ(call("flow_duplicate", {{"flowId", "gone"}}),
            json({{"error", {{"kind", "NotFound"}, {"message", "Flow 'gone' does not exist"}}}}));

  // Deleting takes the runs with the flow; an unknown id answers false.
  insert_run(engine, "r1", "smoke", "2026-01-01T00:00:00+00:00", "success", "manual", "1");
  insert_run(engine, "r2", "smoke", "2026-01-01T00:00:01+00:00", "success", "manual", "1");
  EXPECT_EQ(call("flow_delete", {{"flowId", "smoke"}}), json({{"ok", true}}));
  EXPECT_EQ(sqlite(engine, "SELECT count(*) FROM flows WHERE id = 'smoke'"), "0");
  EXPECT_EQ(sqlite(engine, "SELECT count(*) FROM flow_runs"), "0");
  EXPECT_EQ(call("flow_delete", {{"flowId", "smoke"}}), json({{"ok", false}}));

  // A failing second statement leaves the flow and its runs as they were.
  insert_run(engine, "r3", copy["id"], "2026-01-01T00:00:00+00:00", "success", "manual", "1");
  sqlite(engine, "CREATE TRIGGER keep_flows BEFORE DELETE ON flows BEGIN SELECT RAISE(ABORT, 'flows are kept'); END");
  const json refused = call("flow_delete", {{"flowId", copy["id"]}});
  EXPECT_EQ(refused["error"]["kind"], "StorageError") << refused.dump();
  EXPECT_NE(refused["error"]["message"].get<std::string>().find("flows are kept"), std::string::npos) << refused.dump();
  EXPECT_EQ(sqlite(engine, "SELECT count(*) FROM flows WHERE id = '" + copy["id"].get<std::string>() + "'"), "1");
  EXPECT_EQ(sqlite(engine, "SELECT count(*) FROM flow_runs WHERE id = 'r3'"), "1");
}

TEST_F(CommandRepliesTest, SavedFlowsFeedServesEverySubscriberUntilItsPageIsGone) {
  auto first = std::make_shared<testing::FlowFeedPage>();
  auto second = std::make_shared<testing::FlowFeedPage>();
  EXPECT_EQ(testing::subscribe_flow_feed(engine, app_, first, 11), json({{"ok", 1}}));
  EXPECT_EQ(testing::subscribe_flow_feed(engine, app_, second, 12), json({{"ok", 2}}));
  EXPECT_EQ(call("flow_unsubscribe", {{"subscriptionId", 1}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("flow_unsubscribe", {{"subscriptionId", 1}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("flow_unsubscribe", {{"subscriptionId", 77}}), json({{"ok", nullptr}}));
  EXPECT_EQ(testing::subscribe_flow_feed(engine, app_, first, 13), json({{"ok", 3}}));
  EXPECT_EQ(engine.flows->subscribers.ids(), (std::vector<std::uint64_t>{2, 3}));

  // A delete of an unknown flow still announces the change, to both pages.
  EXPECT_EQ(call("flow_delete", {{"flowId", "unknown"}}), json({{"ok", false}}));
  ASSERT_TRUE(first->wait_for_messages(1));
  ASSERT_TRUE(second->wait_for_messages(1));
  EXPECT_EQ(first->message_texts(), std::vector<std::string>{R"J({"type":"flows_changed"})J"});
  EXPECT_EQ(second->message_texts(), std::vector<std::string>{R"J({"type":"flows_changed"})J"});

  // The second page goes away: the next event drops it, the first still gets it, and the
  // one after reaches the first alone.
  const std::weak_ptr<testing::FlowFeedPage> gone = second;
  second.reset();
  ASSERT_TRUE(testing::poll_until([&] { return gone.expired(); }));
  call("flow_create", {{"name", "one"}});
  ASSERT_TRUE(first->wait_for_messages(2));
  EXPECT_EQ(engine.flows->subscribers.ids(), std::vector<std::uint64_t>{3});
  call("flow_create", {{"name", "two"}});
  ASSERT_TRUE(first->wait_for_messages(3));
  EXPECT_EQ(first->message_texts().size(), 3u);

  const ReplyCase cases[] = {
      {"flow_subscribe", {{"onEvent", 5}}, "refused"},
      {"flow_subscribe", {{"onEvent", "__CHANNEL__:9"}}, json({{"ok", 4}})},
      {"flow_unsubscribe", {{"subscriptionId", -1}}, "refused"},
      {"flow_unsubscribe", {{"subscriptionId", 4294967296}}, "refused"},
  };
  expect_replies(cases);
  EXPECT_EQ(engine.flows->subscribers.ids(), (std::vector<std::uint64_t>{3, 4}));
  // The last one's caller opened no channel: the next event finds none and drops it.
  call("flow_delete", {{"flowId", "unknown"}});
  EXPECT_EQ(engine.flows->subscribers.ids(), std::vector<std::uint64_t>{3});
}

}  // namespace
}  // namespace corvanite::desktop
