// The load-test commands through the dispatcher (command_replies_fixture.h): the slot
// seen by the running and cancel commands, a run on the built-in test server stored and
// read back, the export in both formats and to a folder that does not exist, and the
// arguments refused before any body runs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/loadtest/report_json.h"
#include "core/loadtest/store.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "tests/core/http/peer_process.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

json loadtest_fixed_config(const std::string& url, std::uint32_t vus, std::uint32_t duration_ms) {
  json tab = {{"id", "tab-1"}, {"name", "Fast"}, {"method", "GET"}, {"url", url}, {"auth", {{"type", "none"}}}};
  return {{"target", {{"kind", "request"}, {"tab", tab}}},
          {"profile", {{"kind", "fixed"}, {"vus", vus}, {"duration_ms", duration_ms}}}};
}

TEST_F(CommandRepliesTest, LoadTestFamilyBeforeAnyRun) {
  const std::string missing_dir = (dir / "no-such-folder" / "r.json").string();
  const std::string never = (dir / "never.json").string();
  const json gone = json::parse(R"({"error":{"kind":"NotFound","message":"This load test report no longer exists."}})");
  const ReplyCase cases[] = {
      {"loadtest_running", json::object(), json::parse(R"({"ok":null})")},
      {"loadtest_cancel", {{"runId", ""}}, json::parse(R"({"ok":false})")},
      {"loadtest_cancel", {{"runId", "no-such-run"}}, json::parse(R"({"ok":false})")},
      {"loadtest_history", {{"limit", 10}}, json::parse(R"({"ok":[]})")},
      {"loadtest_history", {{"limit", 0}}, json::parse(R"({"ok":[]})")},
      {"loadtest_report", {{"runId", "nope"}}, gone},
      {"loadtest_export", {{"runId", "nope"}, {"format", "json"}, {"path", missing_dir}}, gone},
      {"loadtest_delete", {{"runId", "nope"}}, json::parse(R"({"ok":false})")},
      {"loadtest_clear_history", json::object(), json::parse(R"({"ok":0})")},
      // Refused before the body.
      {"loadtest_export", {{"runId", "a"}, {"format", "xml"}, {"path", never}}, "refused"},
      {"loadtest_export", {{"runId", "a"}, {"format", "JSON"}, {"path", never}},
       json({{"refused", "invalid args `format` for command `loadtest_export`: unknown variant `JSON`, expected `json` "
                         "or `html`"}})},
      {"loadtest_export", {{"runId", "a"}, {"format", ""}, {"path", never}}, "refused"},
      {"loadtest_export", {{"runId", "a"}, {"format", "json"}}, "refused"},
      {"loadtest_report", json::object(),
       json({{"refused", "invalid args `runId` for command `loadtest_report`: command loadtest_report missing "
                         "required key runId"}})},
      {"loadtest_history", {{"limit", -1}}, "refused"},
      {"loadtest_history", {{"limit", 1.5}}, "refused"},
      {"loadtest_history", {{"limit", 4294967296LL}}, "refused"},
      {"loadtest_start", {{"config", loadtest_fixed_config("http://127.0.0.1:1/", 1, 1000)}, {"onEvent", 5}}, "refused"},
      {"loadtest_start", {{"config", {{"profile", {{"kind", "fixed"}, {"vus", 1}, {"duration_ms", 1000}}}}},
                          {"onEvent", "__CHANNEL__:1"}},
       json({{"refused", "invalid args `config` for command `loadtest_start`: missing field `target`"}})},
      {"loadtest_start", {{"config", loadtest_fixed_config("http://127.0.0.1:1/", 5001, 1000)}, {"onEvent", "__CHANNEL__:1"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"At most 5000 virtual users are supported."}})")},
  };
  expect_replies(cases);
  EXPECT_FALSE(std::filesystem::exists(missing_dir));
  EXPECT_FALSE(std::filesystem::exists(never));
}

TEST_F(CommandRepliesTest, ConcurrentLoadTestRunThroughTheCommands) {
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/__debug/fast-ok";

  // An unreachable host fails the start and frees the slot.
  const std::uint16_t closed = testing::free_tcp_port();
  const json unreachable = call("loadtest_start", {{"config", loadtest_fixed_config("http://127.0.0.1:" + std::to_string(closed) + "/", 1, 1000)},
                                                   {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(unreachable.contains("error")) << unreachable.dump();
  EXPECT_EQ(call("loadtest_running", json::object()), json::parse(R"({"ok":null})"));

  const json started = call("loadtest_start", {{"config", loadtest_fixed_config(url, 10, 60000)}, {"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  const std::string run_id = started["ok"].get<std::string>();
  EXPECT_EQ(call("loadtest_running", json::object()), json({{"ok", run_id}}));
  const ReplyCase during[] = {
      {"loadtest_start", {{"config", loadtest_fixed_config(url, 1, 1000)}, {"onEvent", "__CHANNEL__:3"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"A load test is already running. Stop it before starting another."}})")},
      {"loadtest_start", {{"config", loadtest_fixed_config(url, 5001, 1000)}, {"onEvent", "__CHANNEL__:3"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"At most 5000 virtual users are supported."}})")},
      {"loadtest_cancel", {{"runId", ""}}, json::parse(R"({"ok":false})")},
      {"loadtest_cancel", {{"runId", "other"}}, json::parse(R"({"ok":false})")},
      {"loadtest_cancel", {{"runId", run_id}}, json::parse(R"({"ok":true})")},
  };
  expect_replies(during);
  // While running names the run it is the only running one; once running answers null,
  // a cancel of it answers false (the run may end between the two calls, never return).
  ASSERT_TRUE(testing::poll_until([&] {
    const json running = call("loadtest_running", json::object());
    const json again = call("loadtest_cancel", {{"runId", run_id}});
    if (running == json::parse(R"({"ok":null})")) {
      EXPECT_EQ(again, json::parse(R"({"ok":false})"));
      return true;
    }
    EXPECT_EQ(running, json({{"ok", run_id}}));
    return false;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(call("loadtest_cancel", {{"runId", run_id}}), json::parse(R"({"ok":false})"));

  // Stored: listed, read back, exported in both formats.
  const json history = call("loadtest_history", {{"limit", 0}});
  ASSERT_EQ(history["ok"].size(), 1u) << history.dump();
  EXPECT_EQ(history["ok"][0]["run_id"], run_id);
  EXPECT_EQ(history["ok"][0]["status"], "cancelled");
  const json report = call("loadtest_report", {{"runId", run_id}});
  ASSERT_TRUE(report.contains("ok")) << report.dump();
  EXPECT_EQ(report["ok"]["status"], "cancelled");
  auto stored = read_load_test_report(engine.storage, run_id);
  ASSERT_TRUE(stored);

  const std::string json_path = (dir / "report.json").string();
  std::ofstream(json_path) << "an older file";
  EXPECT_EQ(call("loadtest_export", {{"runId", run_id}, {"format", "json"}, {"path", json_path}}),
            json::parse(R"({"ok":null})"));
  // python3 reads the export as the same report (numbers compared as numbers).
  const std::string same = testing::shell_output(
      "python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); b=json.loads(sys.argv[2]); print(a==b)' " +
      testing::shell_quote(json_path) + " " + testing::shell_quote(write_load_test_report(*stored)));
  EXPECT_EQ(same, "True\n");
  const std::string html_path = (dir / "report.html").string();
  EXPECT_EQ(call("loadtest_export", {{"runId", run_id}, {"format", "html"}, {"path", html_path}}),
            json::parse(R"({"ok":null})"));
  std::ifstream html(html_path);
  const std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(page.starts_with("<!doctype html>")) << page.substr(0, 40);
  const std::string missing = (dir / "missing" / "r.json").string();
  EXPECT_EQ(call("loadtest_export", {{"runId", run_id}, {"format", "json"}, {"path", missing}}),
            json({{"error", {{"kind", "StorageError"},
                             {"message", "Could not write '" + missing + "': No such file or directory"}}}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  EXPECT_EQ(call("loadtest_delete", {{"runId", run_id}}), json::parse(R"({"ok":true})"));
  EXPECT_EQ(call("loadtest_delete", {{"runId", run_id}}), json::parse(R"({"ok":false})"));
  EXPECT_EQ(call("loadtest_report", {{"runId", run_id}}),
            json::parse(R"({"error":{"kind":"NotFound","message":"This load test report no longer exists."}})"));
  stop_debug_server(*local_server(engine, kTestServerId));
}

class LoadTestEventCommandsTest : public CommandRepliesTest {
 protected:

  void TearDown() override {
    CommandRepliesTest::TearDown();
    const char* path = std::getenv("CORVANITE_LOADTEST_EVENT_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::trunc);
    for (const auto& message : heard) file << message.dump() << "\n";
    ASSERT_TRUE(file.good()) << path;
  }

  std::vector<json> heard;
};

TEST_F(LoadTestEventCommandsTest, ConcurrentRunStreamsStartedTicksAndFinishedInOrder) {
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/__debug/fast-ok";
  auto transport = std::make_shared<RecordingChannelTransport>();
  std::size_t at_reply = 0;
  const json started = call_with_channels(
      transport, "loadtest_start", {{"config", loadtest_fixed_config(url, 10, 3000)}, {"onEvent", "__CHANNEL__:7"}},
      [&] { at_reply = transport->of(7).size(); });
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  const std::string run_id = started["ok"].get<std::string>();
  EXPECT_GE(at_reply, 1u) << "started goes out before the reply";
  ASSERT_TRUE(testing::poll_until([&] {
    const auto messages = transport->of(7);
    return !messages.empty() && messages.back()["type"] == "finished";
  }, std::chrono::seconds(30)));
  heard = transport->of(7);
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard.front()["type"], "started");
  EXPECT_EQ(heard.front()["run_id"], run_id);
  EXPECT_EQ(heard.front()["protocol"], "HTTP/1.1");
  EXPECT_EQ(heard.front()["max_vus"], 10);
  std::uint64_t previous = 0;
  for (std::size_t i = 1; i + 1 < heard.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(heard[i]["type"], "tick");
    const auto t = heard[i]["point"]["t_ms"].get<std::uint64_t>();
    // Points at least a period apart; how late one may come on a busy machine is the control
    // loop's own check; the stream only carries each point in its order.
    if (i + 2 < heard.size()) { EXPECT_GE(t - previous, 250u); }
    previous = t;
  }
  EXPECT_EQ(heard[heard.size() - 2]["point"]["target_vus"], 0) << "the final point";
  const json& finished = heard.back();
  EXPECT_EQ(finished["run_id"], run_id);
  const json report = call("loadtest_report", {{"runId", run_id}});
  ASSERT_TRUE(report.contains("ok")) << report.dump();
  EXPECT_EQ(finished["report"], report["ok"]) << "finished carries the stored report";
  EXPECT_EQ(report["ok"]["status"], "completed");
  stop_debug_server(*local_server(engine, kTestServerId));
}

}  // namespace
}  // namespace corvanite::desktop
