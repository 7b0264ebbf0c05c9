// The real commands through the dispatcher (command_replies_fixture.h): the flow commands,
// and the `flow` argument as any command row that takes it reads it.

#include <future>

#include <gtest/gtest.h>

#include "core/runner/flow/flow_document.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// Builds a flow document with its eight keys written out, so a test can erase a single one and
// know that nothing else is lacking. The id and both time stamps are empty strings, yet the
// runnable flow below gets an empty list of problems.
json flow_with(json nodes, json edges) {
  return {{"id", ""},          {"name", "F"},           {"description", ""},
          {"nodes", nodes},    {"edges", edges},        {"viewport", {{"x", 0}, {"y", 0}, {"zoom", 1}}},
          {"created_at", ""},  {"updated_at", ""}};
}

// The position is fixed at x 10 and y 20.5, so a flow with nodes sends both a whole and a
// fractional coordinate through the reader. The label defaults to an empty string and is still
// sent.
json node_json(std::string id, std::string key, json config, std::string label = "") {
  return {{"id", id}, {"key", key}, {"label", label}, {"x", 10}, {"y", 20.5}, {"config", config}};
}

TEST_F(CommandRepliesTest, FlowFamily) {
  const json start = node_json("s", "start", {{"kind", "start"}});
  const json fetch = node_json("f", "fetch", {{"kind", "http"}, {"url", "https://example.test/"}}, "Fetch");
  // The doubled outer braces matter: string-keyed pairs become one JSON object, and the braces
  // around it make an array of one wire, from port `out` of `s` to `f`.
  const json runnable = flow_with({start, fetch}, {{{"id", "e1"}, {"source", "s"}, {"source_port", "out"},
                                                    {"target", "f"}}});
  json no_viewport = runnable;
  no_viewport.erase("viewport");
  // Three faults in one flow: a key starting with a digit, no Start node, and a wire whose target
  // `gone` is not among the nodes. The expected list below fixes their order: the node's problem,
  // the flow-wide one with both ids null, then the wire's.
  const json broken = flow_with({node_json("a", "1st", {{"kind", "delay"}, {"ms", 5}})},
                                {{{"id", "w"}, {"source", "a"}, {"source_port", "each"}, {"target", "gone"}}});
  // Two kinds of failure are kept apart. A flow that can be read but not run is a successful call,
  // with its problems listed under `ok`; a flow that cannot be read at all is `refused`, and the
  // text names the argument, the command and the reason.
  const ReplyCase cases[] = {
      {"flow_validate", {{"flow", runnable}}, json({{"ok", json::array()}})},
      {"flow_validate", {{"flow", flow_with(json::array(), json::array())}},
       json::parse(R"({"ok":[{"node_id":null,"edge_id":null,"message":"Add a Start node: a run begins there."}]})")},
      {"flow_validate", {{"flow", broken}},
       json::parse(R"({"ok":[{"node_id":"a","edge_id":null,"message":"'1st' cannot be used as a node key: use )"
                   R"(letters, digits and _ (not starting with a digit), e.g. node1 or login."},)"
                   R"({"node_id":null,"edge_id":null,"message":"Add a Start node: a run begins there."},)"
                   R"({"node_id":null,"edge_id":"w","message":"This wire is connected to a node that no longer exists."}]})")},
      {"flow_validate", {{"flow", no_viewport}},
       json({{"refused", "invalid args `flow` for command `flow_validate`: missing field `viewport`"}})},
      {"flow_validate", json::object(),
       json({{"refused", "invalid args `flow` for command `flow_validate`: command flow_validate missing required key "
                         "flow"}})},
      {"flow_validate", {{"flow", "not a flow"}},
       json({{"refused", "invalid args `flow` for command `flow_validate`: invalid type: string \"not a flow\", "
                         "expected struct FlowDocument"}})},
  };
  expect_replies(cases);
}

// A row of any command that takes `flow` reads it the same way: here one named as the
// save command is.
Result<FlowDocument> echo_flow(FlowDocument flow) { return flow; }

// Sends one call through a table of the caller's choosing, without the fixture, and turns the
// callback reply into a return value: the reply handle fulfils the promise and the function waits
// on its future.
CommandReply call_row(const CommandTable& table, std::string name, nlohmann::json args) {
  Runtime runtime{1, 1};
  std::promise<CommandReply> promise;
  auto future = promise.get_future();
  CommandCall call;
  call.name = std::move(name);
  call.args = arguments_from_json(args);
  call.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
  // The environment receives just the address of the local runtime, which therefore has to outlive
  // the wait below. The first two pointers are null, which suits a row whose body returns its own
  // argument.
  dispatch_call(table, CommandEnv{nullptr, nullptr, &runtime}, std::move(call));
  // EXPECT is needed here: the ASSERT macros return without a value, which does not compile in a
  // function returning CommandReply.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return future.get();
}

TEST(FlowArgument, RejectionsOfARowTakingFlow) {
  // The row is bound to echo_flow but named `flow_save`, so the texts below show that a refusal
  // carries the name of the row and not that of the function.
  const CommandTable table{std::vector<CommandRow>{bind_command<&echo_flow>("flow_save", {"flow"}, "")}};
  nlohmann::json flow = nlohmann::json::parse(flow_with(json::array(), json::array()).dump());
  flow.erase("viewport");
  auto refused = call_row(table, "flow_save", {{"flow", flow}});
  ASSERT_TRUE(std::holds_alternative<Rejection>(refused));
  EXPECT_EQ(std::get<Rejection>(refused).text, "invalid args `flow` for command `flow_save`: missing field `viewport`");
  auto missing = call_row(table, "flow_save", nlohmann::json::object());
  ASSERT_TRUE(std::holds_alternative<Rejection>(missing));
  EXPECT_EQ(std::get<Rejection>(missing).text,
            "invalid args `flow` for command `flow_save`: command flow_save missing required key flow");
  // A readable flow reaches the body and comes back as written.
  flow["viewport"] = {0, 0.5, 2};
  // The viewport is now an array of three numbers instead of an object. It is read by position as
  // x, y and zoom.
  auto echoed = call_row(table, "flow_save", {{"flow", flow}});
  ASSERT_TRUE(std::holds_alternative<JsonReply>(echoed));
  // Comparing the dumped text pins the written form: an object again, with 0 and 2 as 0.0 and 2.0.
  // Comparing JSON values would not notice, because 0 and 0.0 are equal there.
  EXPECT_EQ(std::get<JsonReply>(echoed).value["viewport"].dump(), R"({"x":0.0,"y":0.5,"zoom":2.0})");
}

}  // namespace
}  // namespace corvanite::desktop
