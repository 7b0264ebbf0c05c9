// Flow files stored by flow_import on a real engine with the scheduler started: a file's
// schedule is kept but switched off, so nothing the file holds runs until the user
// switches the schedule on (a user's save then arms it); the result names the saved
// requests the flow sends; a name that is taken gets " (imported)". Sends go to a
// loopback peer that keeps every request it receives.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runner/flow/flow_files.h"
#include "core/runner/flow/flow_library.h"
#include "core/runner/flow/flow_runtime.h"
#include "core/runner/flow/flow_schedules.h"
#include "core/runner/flow/flow_store.h"
#include "core/storage/collections_fs/collection_store.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/webhook/raw_request_peer.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite {
namespace {

FlowNode start_node(FlowTrigger trigger, std::uint32_t every_secs) {
  return FlowNode{"s", "start", "", 0, 0, FlowNodeConfig{FlowStartSettings{trigger, every_secs}}};
}

//! A Start node wired to one HTTP Request node.
FlowDocument sending_flow(std::string name, FlowNode start, FlowHttpConfig http) {
  FlowDocument document;
  document.id = "file-id";
  document.name = std::move(name);
  document.nodes = {std::move(start), FlowNode{"h", "send", "", 0, 0, FlowNodeConfig{std::move(http)}}};
  document.edges = {FlowEdge{"w", "s", "out", "h"}};
  document.viewport = FlowViewport{0, 0, 1};
  return document;
}

FlowHttpConfig inline_get(std::string url) {
  FlowHttpConfig http;
  http.url = std::move(url);
  return http;
}

FlowHttpConfig saved_request(std::string request_id) {
  FlowHttpConfig http;
  http.request_id = std::move(request_id);
  return http;
}

class FlowImportTest : public testing::EngineFixture {
 protected:
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }

  std::string peer_url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", peer.port(), path); }

  //! One saved request to the peer's /saved, with bearer auth.
  void add_saved_request() {
    const auto root = dir.path() / "collections" / "col-orders";
    testing::write_file(root / "collection.yaml", "id: col-orders\nname: Orders API\n");
    testing::write_file(root / "req-orders.yaml",
                        fmt::format("id: req-orders\nname: List orders\nurl: '{}'\nauth:\n  type: bearer\n  bearer:\n"
                                    "    token: tok-1\n",
                                    peer_url("/saved")));
    auto registered = register_collection(*engine.collections, "col-orders", "ws-default", "Orders API", root,
                                          CollectionFormat::Yaml);
    ASSERT_TRUE(registered) << registered.error().message;
  }

  //! Writes the document as a flow file and imports it.
  FlowImportResult import(const FlowDocument& document, const std::string& file) {
    const std::string path = (dir.path() / file).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << json_pretty_write_flow_document(document);
    auto imported = flow_import(engine, path);
    EXPECT_TRUE(imported) << imported.error().message;
    return imported ? *imported : FlowImportResult{};
  }

  std::size_t requests_to(const std::string& path) {
    const auto all = peer.requests();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const testing::RawRequest& r) { return r.target == path; }));
  }

  bool timer_armed(const std::string& flow_id) {
    const auto ids = scheduled_flow_ids(*engine.flows);
    return std::find(ids.begin(), ids.end(), flow_id) != ids.end();
  }

  testing::RawRequestPeer peer;
};

TEST_F(FlowImportTest, AnImportedFlowSendsNothingUntilItsScheduleIsSwitchedOn) {
  add_saved_request();
  ASSERT_TRUE(flow_start_scheduler(engine));

  struct Case {
    std::string name;
    FlowDocument file;
    std::string target;  //!< where its HTTP node sends
    bool paused;         //!< the result says its schedule is off
    std::vector<FlowImportedRequest> saved;
  };
  const std::vector<Case> cases = {
      {"every second", sending_flow("Tick", start_node(FlowTrigger::Schedule, 1), inline_get(peer_url("/tick"))),
       "/tick", true, {}},
      {"by hand", sending_flow("Hand", start_node(FlowTrigger::Manual, 1), inline_get(peer_url("/hand"))), "/hand",
       false, {}},
      {"a saved request every second",
       sending_flow("Orders", start_node(FlowTrigger::Schedule, 1), saved_request("req-orders")), "/saved", true,
       {FlowImportedRequest{"req-orders", "List orders"}}},
  };
  std::vector<FlowImportResult> imported;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowImportResult result = import(c.file, "case-" + std::to_string(imported.size()) + ".flow.json");
    EXPECT_EQ(result.schedule_paused, c.paused);
    EXPECT_EQ(result.saved_requests, c.saved);
    const auto* start = std::get_if<FlowStartSettings>(&result.flow.nodes[0].config.settings);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->trigger, std::get<FlowStartSettings>(c.file.nodes[0].config.settings).trigger);
    EXPECT_EQ(start->every_secs, 1u);
    EXPECT_EQ(start->schedule_paused, c.paused);
    EXPECT_FALSE(timer_armed(result.flow.id));
    // Arming it as a start of the scheduler does (after a restart) leaves it without a timer too.
    arm_flow_schedule(engine, result.flow);
    EXPECT_FALSE(timer_armed(result.flow.id));
    // The stored document keeps the switch off, and the list shows no running schedule.
    auto stored = load_flow(engine.storage, result.flow.id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, result.flow);
    if (c.paused) {
      ASSERT_FALSE(result.notes.empty());
      EXPECT_EQ(result.notes[0],
                "Its schedule (every 1 s) is switched off: the flow runs only when you start it, until you switch the "
                "schedule on in the flow studio.");
    }
    if (!c.saved.empty()) {
      EXPECT_EQ(result.notes.back(),
                "Its HTTP Request nodes send these saved requests, with their saved auth: \"List orders\".");
    }
    imported.push_back(std::move(result));
  }
  auto items = list_flow_items(engine);
  ASSERT_TRUE(items);
  for (const FlowListItem& item : *items) EXPECT_FALSE(item.schedule_secs.has_value()) << item.name;

  // A flow of the user's own, saved after the imports, ticks every second: its third
  // request comes three seconds after the last import at the earliest.
  FlowDocument control = sending_flow("Control", start_node(FlowTrigger::Schedule, 1), inline_get(peer_url("/control")));
  control.id = "control";
  ASSERT_TRUE(save_flow(engine, control));
  EXPECT_TRUE(timer_armed("control"));
  ASSERT_TRUE(testing::poll_until([&] { return requests_to("/control") >= 3; }, std::chrono::seconds(20)));
  for (const Case& c : cases) EXPECT_EQ(requests_to(c.target), 0u) << c.name;

  // The user switches the schedule on in the studio: the save arms it, and it ticks.
  FlowDocument switched_on = imported[2].flow;
  std::get<FlowStartSettings>(switched_on.nodes[0].config.settings).schedule_paused = false;
  ASSERT_TRUE(save_flow(engine, switched_on));
  EXPECT_TRUE(timer_armed(switched_on.id));
  ASSERT_TRUE(testing::poll_until([&] { return requests_to("/saved") >= 2; }, std::chrono::seconds(20)));
  const auto saved = peer.requests();
  const auto sent = std::find_if(saved.begin(), saved.end(), [](const testing::RawRequest& r) { return r.target == "/saved"; });
  ASSERT_NE(sent, saved.end());
  EXPECT_EQ(sent->header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests_to("/tick"), 0u);
  EXPECT_EQ(requests_to("/hand"), 0u);
  ASSERT_TRUE(delete_flow(engine, "control"));
  ASSERT_TRUE(delete_flow(engine, switched_on.id));
}

TEST_F(FlowImportTest, AFileThatWasExportedPausedStaysPausedAndUnknownRequestsAreNamed) {
  FlowDocument file = sending_flow("Ghost", start_node(FlowTrigger::Schedule, 120), saved_request("req-gone"));
  std::get<FlowStartSettings>(file.nodes[0].config.settings).schedule_paused = true;
  file.nodes.push_back(FlowNode{"h2", "again", "", 0, 0, FlowNodeConfig{saved_request("req-gone")}});
  const FlowImportResult result = import(file, "ghost.flow.json");
  EXPECT_TRUE(result.schedule_paused);
  EXPECT_EQ(result.saved_requests, (std::vector<FlowImportedRequest>{{"req-gone", std::nullopt}}));
  ASSERT_EQ(result.notes.size(), 2u);
  EXPECT_TRUE(result.notes[0].starts_with("Its schedule (every 2 min) is switched off")) << result.notes[0];
  EXPECT_EQ(result.notes[1], "Its HTTP Request nodes name saved requests that no collection holds: \"req-gone\".");
  // The written form carries the switch only while it is off.
  const std::string text = json_write_flow_document(result.flow);
  EXPECT_NE(text.find(R"({"kind":"start","trigger":"schedule","every_secs":120,"schedule_paused":true})"),
            std::string::npos)
      << text;
  FlowDocument on = result.flow;
  std::get<FlowStartSettings>(on.nodes[0].config.settings).schedule_paused = false;
  EXPECT_NE(json_write_flow_document(on).find(R"({"kind":"start","trigger":"schedule","every_secs":120})"),
            std::string::npos);
}

TEST_F(FlowImportTest, ATakenNameGetsImportedAndANumber) {
  FlowDocument own;
  own.name = "Orders";
  ASSERT_TRUE(save_flow(engine, own));
  struct Case {
    std::string file_name;  //!< the name the file holds
    std::string stored;     //!< the name the import stores
  };
  const std::vector<Case> cases = {
      {"Fresh", "Fresh"},
      {"Orders", "Orders (imported)"},
      {"  Orders ", "Orders (imported 2)"},
      {"Orders (imported)", "Orders (imported) (imported)"},
      {"", "Untitled Flow"},
      {" ", "Untitled Flow (imported)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    FlowDocument file = sending_flow(c.file_name, start_node(FlowTrigger::Manual, 1), inline_get(peer_url("/x")));
    EXPECT_EQ(import(file, "named.flow.json").flow.name, c.stored);
  }
}

}  // namespace
}  // namespace corvanite
