// HTTP Request nodes in flow runs on a real engine, against the built-in test server and
// a loopback peer that keeps every request as it arrived: the request an inline node
// builds, a linked request's auth and tests, the verdicts and their ports, execution ids
// in and out of loops, parallel sends of one saved request, and templates that read the
// flow while values from servers stay as written. Also the output object of a response.

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/http/stored_result.h"
#include "core/runner/flow/flow_node_http.h"
#include "core/runner/flow/flow_record_mask.h"
#include "core/runner/flow/flow_store.h"
#include "core/servers/local_server_registry.h"
#include "core/demo_servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "core/util/text.h"
#include "tests/core/http/peer_process.h"
#include "tests/core/runner/flow/flow_engine_run.h"
#include "tests/core/storage/collections_fs/collection_test_files.h"
#include "tests/core/webhook/raw_request_peer.h"
#include "tests/support/data_folder_scan.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/poll_until.h"
#include "tests/support/secret_environment.h"
#include "tests/support/written_secrets.h"

namespace corvanite {
namespace {

using ojson = nlohmann::ordered_json;
using flow_test::FinishedFlowRun;
using flow_test::run_flow_to_end;

// Uses the id as the key too, so the name by which a test looks up a node's results is also the
// name templates use, as in {{first.body.token}}. With no label, errors call the node "HTTP
// Request (h)".
FlowNode http_flow_node(std::string id, FlowHttpConfig config, std::string label = "") {
  return FlowNode{id, id, std::move(label), 0, 0, FlowNodeConfig{std::move(config)}};
}
// Leaves request_id unset, which makes the node send the method, URL and body it holds itself.
FlowHttpConfig inline_request(HttpMethod method, std::string url, std::string body = "") {
  FlowHttpConfig config;
  config.method = method;
  config.url = std::move(url);
  config.body = std::move(body);
  return config;
}
// The URL is optional here because a linked node ignores it; tests fill it in to show that it is
// never sent.
FlowHttpConfig linked_request(std::string request_id, std::string url = "") {
  FlowHttpConfig config;
  config.request_id = std::move(request_id);
  config.url = std::move(url);
  return config;
}
// Puts the Start node "s" in front, so callers begin their wires at "s" and must not give that id
// to a node of their own.
FlowDocument http_flow(std::vector<FlowNode> nodes, std::vector<FlowEdge> edges) {
  FlowDocument document;
  document.id = "flow-http";
  document.name = "HTTP";
  document.nodes.push_back(FlowNode{"s", "s", "", 0, 0, FlowNodeConfig{FlowStartSettings{}}});
  for (FlowNode& node : nodes) document.nodes.push_back(std::move(node));
  document.edges = std::move(edges);
  return document;
}

//! Answers by path: /json/... a JSON body naming the path and a template, /status/<n> that
//! status, /echo... the request's headers as a JSON object (names in lower case), anything
//! else 200 "ok".
void answer_by_path(const testing::RawRequest& request, testing::RawRequestPeer::Response& response) {
  namespace http = boost::beast::http;
  // rfind with position 0 compares the start of the target and nothing else, so targets with a
  // query match as well: "/json?a=1" is answered like "/json/top".
  if (request.target.rfind("/echo", 0) == 0) {
    ojson headers = ojson::object();
    // Names are lowered so that tests can look them up in one spelling. A later header of the same
    // name replaces an earlier one.
    for (const KeyValueRow& row : request.headers) headers[ascii_lower(row.key)] = row.value;
    response.set(http::field::content_type, "application/json");
    response.body() = ojson{{"headers", std::move(headers)}}.dump();
  } else if (request.target.rfind("/json", 0) == 0) {
    response.set(http::field::content_type, "application/json");
    // The text "{{apiKey}}" is data from a server that looks like a template, which lets a test
    // see whether later nodes resolve it.
    response.body() = ojson{{"path", request.target}, {"token", "t-1"}, {"template", "{{apiKey}}"}}.dump();
  } else if (request.target.rfind("/status/", 0) == 0) {
    // Skips the 8 characters of "/status/", so "/status/500" gives 500. A target without digits
    // there would make stoi throw.
    response.result(static_cast<unsigned>(std::stoi(request.target.substr(8))));
    response.body() = "status";
  }
}

// Two servers stand behind the tests: the engine's own test server for timing, status codes and
// large bodies, and a peer that records what arrives for checks of the request itself. Both are
// new for each test, so the peer's request numbers start at 1 each time.
class FlowHttpNodeTest : public testing::EngineFixture {
 protected:
  FlowHttpNodeTest() { debug_port_ = ensure_debug_server(*local_server(engine, kTestServerId)).value().port; }
  // The path of the script host comes from a build-time macro of the same name. The last argument
  // replaces a value already in the environment.
  void SetUp() override { ::setenv("CORVANITE_SCRIPT_HOST", CORVANITE_SCRIPT_HOST, 1); }
  // The engine belongs to the base class, which is destroyed after this body, so it can still be
  // used here.
  ~FlowHttpNodeTest() override { stop_debug_server(*local_server(engine, kTestServerId)); }

  // Takes the rest without a leading slash, while peer_url below expects one.
  std::string debug_url(const std::string& rest) const {
    return fmt::format("http://127.0.0.1:{}/__debug/{}", debug_port_, rest);
  }
  std::string peer_url(const std::string& rest) const {
    return fmt::format("http://127.0.0.1:{}{}", peer.port(), rest);
  }
  //! A collection holding one request file per entry (id, YAML after the id and name).
  void add_requests(const std::vector<std::pair<std::string, std::string>>& requests) {
    const auto root = dir.path() / "collections" / "col-flow";
    testing::write_file(root / "collection.yaml", "id: col-flow\nname: Flow API\n");
    for (const auto& [id, yaml] : requests) {
      // The name "Linked <id>" shows up in the node's running detail, "Sending Linked req-ok". The
      // YAML passed in continues the file after these two lines, so it starts at the top level.
      testing::write_file(root / (id + ".yaml"), fmt::format("id: {}\nname: Linked {}\n{}", id, id, yaml));
    }
    auto registered =
        register_collection(*engine.collections, "col-flow", "ws-default", "Flow API", root, CollectionFormat::Yaml);
    // ASSERT returns from this helper alone, not from the test that called it; the test goes on
    // and fails at its own checks.
    ASSERT_TRUE(registered) << registered.error().message;
  }
  // A run that did not come to an end yields a default FinishedFlowRun, so callers get a value to
  // check rather than an empty result to dereference.
  FinishedFlowRun run(FlowDocument document) {
    auto finished = run_flow_to_end(engine, std::move(document));
    return finished ? std::move(*finished) : FinishedFlowRun{};
  }

  // Set in the constructor's body, after this initialiser has run.
  std::uint16_t debug_port_ = 0;
  // Keeps requests in order of arrival and numbers them from 1.
  testing::RawRequestPeer peer{answer_by_path};
};

TEST_F(FlowHttpNodeTest, AnInlineNodeSendsItsOwnFieldsAndNoAuth) {
  // Taken as a baseline, because the history need not be empty before a run.
  const long long history_before = query_int("SELECT COUNT(*) FROM history_entries");
  {
    const FinishedFlowRun blank =
        run(http_flow({http_flow_node("h", inline_request(HttpMethod::Get, "   "))}, {FlowEdge{"sh", "s", "out", "h"}}));
    // The run's error is the node's own message with the node's display name in front; the node's
    // output holds the bare message.
    EXPECT_EQ(blank.summary.error, "HTTP Request (h): Enter a URL for this request.");
    EXPECT_EQ(blank.output("h"), ojson({{"error", "Enter a URL for this request."}}));
    // Nothing was sent for a blank URL, so there is neither an execution id nor a new history row.
    EXPECT_FALSE(blank.node("h").execution_id.has_value());
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM history_entries"), history_before);
  }
  struct Case {
    HttpMethod method;
    std::string body;
    std::string sent;  //!< the body that arrives
  };
  // GET and HEAD drop the body, and so does a POST whose body is nothing but white space. A body
  // that is sent keeps its outer spaces, as the last case shows.
  const std::vector<Case> cases = {
      {HttpMethod::Get, R"({"a":1})", ""},
      {HttpMethod::Head, R"({"a":1})", ""},
      {HttpMethod::Post, "  \n\t ", ""},
      {HttpMethod::Post, R"( {"a":1} )", R"( {"a":1} )"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // The blanks around the URL must not reach the request: the peer sees the plain path.
    FlowHttpConfig config = inline_request(c.method, "  " + peer_url("/inline/" + std::to_string(i)) + " ", c.body);
    // The last field decides whether a header row is sent. X-Off has it false and must be absent,
    // which header() shows as an empty string, as it does for Authorization.
    config.headers = {KeyValueRow{"h1", "X-One", "1", "", true}, KeyValueRow{"h2", "X-Off", "0", "", false}};
    const FinishedFlowRun done = run(http_flow({http_flow_node("h", config)}, {FlowEdge{"sh", "s", "out", "h"}}));
    EXPECT_EQ(done.summary.status, FlowRunStatus::Success) << done.summary.error.value_or("");
    // The blank URL above sent nothing, so case 0 is the peer's request number 1.
    const testing::RawRequest request = peer.request_number(i + 1);
    EXPECT_EQ(request.target, "/inline/" + std::to_string(i));
    EXPECT_EQ(request.body, c.sent);
    EXPECT_EQ(request.header("X-One"), "1");
    EXPECT_EQ(request.header("X-Off"), "");
    EXPECT_EQ(request.header("Authorization"), "");
    if (!c.sent.empty()) {
      // The config has no Content-Type row; the type is added for the JSON body.
      EXPECT_NE(request.header("Content-Type").find("json"), std::string::npos);
    }
    if (c.method == HttpMethod::Post) {
      const auto running = done.runnings("h");
      ASSERT_FALSE(running.empty());
      // The running detail shows the URL as typed, not trimmed: one space after the method plus
      // the two leading blanks make three, and the trailing blank remains.
      EXPECT_EQ(running[0].detail, "POST   " + peer_url("/inline/" + std::to_string(i)) + " ");
    }
  }
}

// Two settings decide the outcome. fail_on_error_status turns an error status into a failure, and
// a wire on the error port turns that failure into a branch. Without the wire a failed node takes
// no port and fails the run; with it the run succeeds and the out branch is not taken.
TEST_F(FlowHttpNodeTest, VerdictsChooseThePort) {
  struct Case {
    std::string name;
    std::string url;
    bool fail_on_status;
    bool error_wire;
    FlowNodeState state;
    // Empty when the node failed and had no error wire to follow.
    std::optional<std::string> port;
    std::string error;  //!< the start of the node's error; empty: none
  };
  // A port number taken while free, so that connecting to it is refused.
  const std::uint16_t closed = testing::free_tcp_port();
  const std::vector<Case> cases = {
      {"404 allowed", debug_url("fast-ok?status=404"), false, false, FlowNodeState::Success, "out", ""},
      {"404 refused", debug_url("fast-ok?status=404"), true, false, FlowNodeState::Failed, std::nullopt,
       "The server answered 404 Not Found."},
      {"404 routed", debug_url("fast-ok?status=404"), true, true, FlowNodeState::Failed, "error",
       "The server answered 404 Not Found."},
      {"200", debug_url("fast-ok"), true, true, FlowNodeState::Success, "out", ""},
      {"refused", fmt::format("http://127.0.0.1:{}/x", closed), false, false, FlowNodeState::Failed, std::nullopt,
       "Network / HTTP engine error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowHttpConfig config = inline_request(HttpMethod::Get, c.url);
    config.fail_on_error_status = c.fail_on_status;
    // The out wire is there in each case; the error wire is added just for those that route the
    // failure. Node e is always in the flow and simply stays unreached without its wire.
    std::vector<FlowEdge> edges = {FlowEdge{"sh", "s", "out", "h"}, FlowEdge{"ho", "h", "out", "o"}};
    if (c.error_wire) edges.push_back(FlowEdge{"he", "h", "error", "e"});
    const FinishedFlowRun done = run(http_flow(
        {http_flow_node("h", config), FlowNode{"o", "o", "", 0, 0, FlowNodeConfig{FlowDelaySettings{0}}},
         FlowNode{"e", "e", "", 0, 0, FlowNodeConfig{FlowDelaySettings{0}}}},
        edges));
    const FlowNodeResult& h = done.node("h");
    EXPECT_EQ(h.state, c.state);
    const auto finals = done.finals("h");
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].port, c.port);
    const ojson output = done.output("h");
    if (c.error.empty()) {
      EXPECT_FALSE(h.error.has_value());
      // A 404 that is allowed still reports ok as false: the node's success and the status are
      // separate things.
      EXPECT_EQ(output["ok"], c.name == "200");
      EXPECT_EQ(done.node("o").executions, 1u);
      EXPECT_EQ(done.summary.status, FlowRunStatus::Success);
      continue;
    }
    ASSERT_TRUE(h.error.has_value());
    // Compared by its start because the rest of a network error depends on the system.
    EXPECT_TRUE(h.error->starts_with(c.error)) << *h.error;
    // With a refused connection there is no response, so error is the first and also the last key,
    // that is, the only one. After a 404 the response's fields come first and error is added
    // behind them.
    EXPECT_EQ(output.items().begin().key() == "error", c.name == "refused");
    EXPECT_EQ((--output.end()).key(), "error");
    if (c.name == "refused") {
      EXPECT_FALSE(h.execution_id.has_value());
      EXPECT_EQ(h.detail, "Failed");
    } else {
      // The 404 was a finished exchange and keeps its execution id; the refused connection has
      // none.
      EXPECT_TRUE(h.execution_id.has_value());
      EXPECT_TRUE(h.detail.starts_with("404 Not Found \u00B7 ")) << h.detail;
      EXPECT_EQ(output["status"], 404);
    }
    if (c.port == std::optional<std::string>("error")) {
      EXPECT_EQ(done.summary.status, FlowRunStatus::Success);
      EXPECT_EQ(done.node("e").executions, 1u);
      EXPECT_EQ(done.node("o").detail, "Branch not taken");
    } else {
      EXPECT_EQ(done.summary.error, "HTTP Request (h): " + *h.error);
    }
  }
}

// An id reads flow:<run>:<node>:<path>, where the path joins the index of each enclosing loop with
// dots, outermost first. Node top is in no loop, so its id ends with the colon. Node cell is in
// two: the value 20 is item 0 of row 1 and gives "cell:1.0".
TEST_F(FlowHttpNodeTest, ExecutionIdsNameTheRunTheNodeAndEveryEnclosingItem) {
  // Loop cells reads "$", its input, which is the current inner list of rows. It therefore runs
  // twice with three items each, six sends of cell in all. {{index}} and {{item}} refer to the
  // loop right around the node.
  FlowDocument document = http_flow(
      {http_flow_node("top", inline_request(HttpMethod::Get, peer_url("/json/top"))),
       FlowNode{"rows", "rows", "", 0, 0, FlowNodeConfig{FlowLoopSettings{"[[10, 11, 12], [20, 21, 22]]"}}},
       http_flow_node("row", inline_request(HttpMethod::Get, peer_url("/json/row/{{index}}"))),
       FlowNode{"cells", "cells", "", 0, 0, FlowNodeConfig{FlowLoopSettings{"$"}}},
       http_flow_node("cell", inline_request(HttpMethod::Get, peer_url("/json/cell/{{item}}")))},
      {FlowEdge{"st", "s", "out", "top"}, FlowEdge{"sr", "s", "out", "rows"}, FlowEdge{"rr", "rows", "each", "row"},
       FlowEdge{"rc", "rows", "each", "cells"}, FlowEdge{"cc", "cells", "each", "cell"}});
  const FinishedFlowRun done = run(document);
  ASSERT_EQ(done.summary.status, FlowRunStatus::Success) << done.summary.error.value_or("");
  const std::string prefix = "flow:" + done.summary.run_id + ":";
  EXPECT_EQ(done.node("top").execution_id, prefix + "top:");
  // Pairs each id with the path the peer echoed, so an id attached to another item's response
  // would show up.
  const auto ids_and_paths = [&](const std::string& node) {
    std::vector<std::string> out;
    for (const FlowNodeUpdate& update : done.finals(node)) {
      const ojson output = ojson::parse(update.output.value_or("null"));
      out.push_back(update.execution_id.value_or("?") + " " + output["body"]["path"].get<std::string>());
    }
    return out;
  };
  // Compared as ordered lists: the items have to finish in index order, not just all appear.
  EXPECT_EQ(ids_and_paths("row"), (std::vector<std::string>{prefix + "row:0 /json/row/0", prefix + "row:1 /json/row/1"}));
  EXPECT_EQ(ids_and_paths("cell"),
            (std::vector<std::string>{prefix + "cell:0.0 /json/cell/10", prefix + "cell:0.1 /json/cell/11",
                                      prefix + "cell:0.2 /json/cell/12", prefix + "cell:1.0 /json/cell/20",
                                      prefix + "cell:1.1 /json/cell/21", prefix + "cell:1.2 /json/cell/22"}));
}

TEST_F(FlowHttpNodeTest, ALinkedRequestSendsAsSavedWithItsAuthAndTests) {
  // Four tests: a and b pass, c throws and fails, d is skipped. The skipped one counts towards the
  // total, hence "1 of 4 tests failed." and "2/4 tests", but neither as passed nor as failed.
  const std::string tests =
      "test_script: \"pm.test('a', () => {}); pm.test('b', () => {}); "
      "pm.test('c', () => { throw new Error('no'); }); pm.test.skip('d');\"\n";
  add_requests({{"req-ok", fmt::format("url: '{}'\nauth:\n  type: bearer\n  bearer:\n    token: tok-1\n{}",
                                       peer_url("/linked"), tests)},
                {"req-500", fmt::format("url: '{}'\n{}", peer_url("/status/500"), tests)}});
  struct Case {
    std::string name;
    FlowHttpConfig config;
    std::string error;  //!< empty: success
  };
  FlowHttpConfig on_tests = linked_request("req-ok");
  on_tests.fail_on_test_failure = true;
  // Here the status and a test both fail with both settings on; the error names the status and
  // leaves the tests out.
  FlowHttpConfig both = linked_request("req-500");
  both.fail_on_test_failure = true;
  both.fail_on_error_status = true;
  // In the first case a test fails but no setting makes that an error, so the node succeeds and
  // just counts it. The last case names a request that does not exist.
  const std::vector<Case> cases = {
      {"tests counted", linked_request("req-ok", peer_url("/inline-never")), ""},
      {"tests refused", on_tests, "1 of 4 tests failed."},
      {"status first", both, "The server answered 500 Internal Server Error."},
      {"gone", linked_request("req-gone", peer_url("/inline-never")),
       "The linked collection request no longer exists. Pick it again or unlink it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer keeps the requests of earlier cases, so each case looks at the one after this count
    // and checks that it sent exactly one.
    const std::size_t sent_before = peer.requests().size();
    const FinishedFlowRun done = run(http_flow({http_flow_node("h", c.config)}, {FlowEdge{"sh", "s", "out", "h"}}));
    const FlowNodeResult& h = done.node("h");
    const auto running = done.runnings("h");
    ASSERT_FALSE(running.empty());
    // A missing link must not fall back to the URL in the node: nothing is sent, and the running
    // detail stays empty because there is no name to show.
    if (c.name == "gone") {
      EXPECT_EQ(running[0].detail, "");
      EXPECT_EQ(h.error, c.error);
      EXPECT_EQ(peer.requests().size(), sent_before);
      continue;
    }
    EXPECT_EQ(running[0].detail, "Sending Linked " + *c.config.request_id);
    const ojson output = done.output("h");
    EXPECT_EQ(output["tests"]["passed"], 2);
    EXPECT_EQ(output["tests"]["failed"], 1);
    EXPECT_EQ(output["tests"]["results"].size(), 4u);
    // The results keep the order of the script, so index 3 is the skipped d. Its error is present
    // and null.
    EXPECT_EQ(output["tests"]["results"][3], ojson({{"name", "d"}, {"status", "skipped"}, {"error", nullptr}}));
    EXPECT_TRUE(h.detail.ends_with(" \u00B7 2/4 tests")) << h.detail;
    EXPECT_EQ(h.error.value_or(""), c.error);
    const testing::RawRequest request = peer.request_number(sent_before + 1);
    EXPECT_EQ(peer.requests().size(), sent_before + 1);
    if (c.config.request_id == "req-ok") {
      // The saved URL is used although the first case also has an inline one, and the saved bearer
      // token arrives as the header.
      EXPECT_EQ(request.target, "/linked");
      EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
    }
  }
}

TEST_F(FlowHttpNodeTest, ParallelNodesOfOneSavedRequestDoNotCancelEachOther) {
  // The delay of 150 ms keeps both sends in progress together, as both nodes are wired straight to
  // Start. Each must finish with its own 200, under an execution id that differs by the node's
  // name.
  add_requests({{"req-same", fmt::format("url: '{}'\n", debug_url("fast-ok?delay_ms=150"))}});
  const FinishedFlowRun done =
      run(http_flow({http_flow_node("a", linked_request("req-same")), http_flow_node("b", linked_request("req-same"))},
                    {FlowEdge{"sa", "s", "out", "a"}, FlowEdge{"sb", "s", "out", "b"}}));
  ASSERT_EQ(done.summary.status, FlowRunStatus::Success) << done.summary.error.value_or("");
  EXPECT_EQ(done.output("a")["status"], 200);
  EXPECT_EQ(done.output("b")["status"], 200);
  EXPECT_NE(done.node("a").execution_id, done.node("b").execution_id);
}

TEST_F(FlowHttpNodeTest, TemplatesReadTheFlowAndServerValuesStayAsWritten) {
  // An active variable named apiKey exists on purpose: if text from the server were resolved once
  // more, "resolved-key" would appear in the second request.
  EnvironmentVariable variable;
  variable.key = "apiKey";
  variable.value = "resolved-key";
  variable.storage_value = "resolved-key";
  auto environment = insert_environment_record(engine.storage, std::nullopt, "Dev", true, {variable}, std::nullopt);
  ASSERT_TRUE(environment) << environment.error().message;
  ASSERT_TRUE(activate_environment(engine.storage, environment->id));
  FlowHttpConfig next = inline_request(HttpMethod::Get, peer_url("/next?p={{first.body.template}}"));
  // {{first...}} names a node by its key, {{input...}} the output of the node wired in. Here both
  // lead to the same response.
  next.headers = {KeyValueRow{"h1", "X-Token", "{{first.body.token}}", "", true},
                  KeyValueRow{"h2", "X-Template", "{{input.body.template}}", "", true}};
  const FinishedFlowRun done =
      run(http_flow({http_flow_node("first", inline_request(HttpMethod::Get, peer_url("/json/first"))),
                     http_flow_node("second", next)},
                    {FlowEdge{"sf", "s", "out", "first"}, FlowEdge{"fs", "first", "out", "second"}}));
  ASSERT_EQ(done.summary.status, FlowRunStatus::Success) << done.summary.error.value_or("");
  const testing::RawRequest request = peer.request_number(2);
  EXPECT_EQ(request.header("X-Token"), "t-1");
  // The server's text went into the header unchanged, braces included. In the URL just the start
  // and the absence of the resolved value are checked, since a query may be written with escapes.
  EXPECT_EQ(request.header("X-Template"), "{{apiKey}}");
  EXPECT_EQ(request.target.find("resolved-key"), std::string::npos) << request.target;
  EXPECT_TRUE(request.target.starts_with("/next?p=")) << request.target;
}

// Bodies past 256 KiB are parsed on the blocking pool: one of 300 KiB still comes back as
// JSON, one of 9 MiB as its first 1 MiB of text, which later nodes read whole.
TEST_F(FlowHttpNodeTest, LargeBodiesAreJsonUpTo8MiBAndOtherwiseText) {
  // Reads the length of the big body in a later node, which shows what the flow itself holds, as
  // the recorded output is cut.
  FlowNode sizes{"n", "sizes", "", 0, 0,
                 FlowNodeConfig{FlowTransformSettings{{FlowAssignment{"big_length", "big.body.length", true}}}}};
  const FinishedFlowRun done =
      run(http_flow({http_flow_node("mid", inline_request(HttpMethod::Get, debug_url("huge-json?size_kb=300"))),
                     http_flow_node("big", inline_request(HttpMethod::Get, debug_url("huge-json?size_kb=9216"))), sizes},
                    {FlowEdge{"sm", "s", "out", "mid"}, FlowEdge{"mb", "mid", "out", "big"},
                     FlowEdge{"bn", "big", "out", "n"}}));
  ASSERT_EQ(done.summary.status, FlowRunStatus::Success) << done.summary.error.value_or("");
  // 9216 KiB is 9 MiB, above the 8 MiB limit, so the body is text of exactly 1 MiB, or 1,048,576
  // characters.
  EXPECT_EQ(done.output("n"), ojson({{"big_length", 1'048'576}}));
  const std::string& mid = *done.node("mid").output;
  EXPECT_TRUE(done.node("mid").output_truncated);
  // The recorded output is cut and no longer parses as JSON, so the text is searched. The pattern
  // is 11 characters long: a line break, two blanks, the quoted name, a colon and a blank. The
  // character at body + 11 is thus the first of the value, and a quote there would mean text.
  const std::size_t body = mid.find("\n  \"body\": ");
  ASSERT_NE(body, std::string::npos) << mid.substr(0, 300);
  EXPECT_NE(mid[body + 11], '"') << mid.substr(body, 40);  // a parsed value, not text
  EXPECT_TRUE(done.node("big").output_truncated);
  EXPECT_NE(done.node("big").output->find("\n  \"body\": \""), std::string::npos);
}

TEST(FlowHttpResponseTest, BodiesAreJsonWhenTheyAreJson) {
  struct Case {
    std::string content_type;
    std::string body;
    ojson expected;
  };
  // A JSON content type, in any case and with parameters or a +json suffix, makes the body be
  // parsed, and a body that fails to parse stays text. With another type, a body is parsed when
  // its first character past the white space is { or [, so "5" as text/plain stays the string "5".
  // A byte that is not valid UTF-8 becomes the replacement character, which keeps the output valid
  // JSON.
  const std::vector<Case> cases = {
      {"application/json", "{bad", "{bad"},
      {"text/plain", " [1,2]", ojson::array({1, 2})},
      {"Application/Problem+JSON; charset=utf-8", "5", 5},
      {"text/plain", "5", "5"},
      {"", "\n\t{\"a\":null} ", ojson({{"a", nullptr}})},
      {"text/plain", "a\xFF", "a\xEF\xBF\xBD"},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(flow_response_body(c.content_type, c.body), c.expected) << c.body;
  // Past 8 MiB a JSON body is text, and text stops at 1 MiB.
  std::string huge = "[";
  while (huge.size() < 9'000'000) huge += "1234567,";
  // Completes the array after the last comma, so that the text is valid JSON and its size alone
  // turns it into a string. The loop adds 8 bytes at a time and stops at 9,000,001, above 8 MiB
  // (8,388,608).
  huge += "1]";
  const ojson text = flow_response_body("application/json", huge);
  ASSERT_TRUE(text.is_string());
  EXPECT_EQ(text.get_ref<const std::string&>().size(), 1'048'576u);
}

TEST(FlowHttpResponseTest, TheOutputObjectKeepsItsOrderAndJoinsRepeatedHeaders) {
  HttpExecutionResult result;
  result.status_code = 201;
  result.status_text = "Created";
  // Names that differ just in case are one header. The values are joined with ", " in order of
  // arrival, at the place where the name first occurred, so set-cookie stays ahead of
  // content-type.
  result.headers = {KeyValueRow{"a", "Set-Cookie", "a=1", "", true}, KeyValueRow{"b", "Content-Type", "x", "", true},
                    KeyValueRow{"c", "Set-Cookie", "b=2", "", true}, KeyValueRow{"d", "set-cookie", "c=3", "", true}};
  // 1450 microseconds appear as 1.5 in duration_ms and as "2 ms" in the detail line.
  result.timing.total_us = 1450;
  result.body_size_bytes = 2;
  result.final_url = "http://x/y";
  result.method = "PUT";
  const ojson plain = flow_response_output(result, "ok");
  // Compares the dumped text, not the object, because the order of the keys is part of the result.
  // Tests and warnings have no key while there are none.
  EXPECT_EQ(plain.dump(), R"({"status":201,"status_text":"Created","ok":true,"headers":{"set-cookie":"a=1, b=2, c=3",)"
                          R"("content-type":"x"},"body":"ok","duration_ms":1.5,"size":2,"url":"http://x/y","method":"PUT"})");
  EXPECT_EQ(flow_response_detail(result), "201 Created \u00B7 2 ms");

  result.warnings = {"w"};
  result.scripts = ScriptReport{};
  result.scripts->tests = {{"p", "passed", std::nullopt}, {"f", "failed", "no"}, {"s", "skipped", std::nullopt}};
  // The upper edge of the success range: 299 still gives ok as true, and 300 below gives false.
  result.status_code = 299;
  const ojson full = flow_response_output(result, nullptr);
  EXPECT_EQ(full["ok"], true);
  EXPECT_EQ(full["tests"].dump(), R"({"passed":1,"failed":1,"results":[{"name":"p","status":"passed","error":null},)"
                                  R"({"name":"f","status":"failed","error":"no"},{"name":"s","status":"skipped","error":null}]})");
  EXPECT_EQ(full["warnings"], ojson::array({"w"}));
  EXPECT_EQ(std::prev(full.end()).key(), "warnings");
  // The skipped test counts in the total but not as passed: 1 of 3.
  EXPECT_EQ(flow_response_detail(result), "299 Created \u00B7 2 ms \u00B7 1/3 tests");
  result.status_code = 300;
  EXPECT_EQ(flow_response_output(result, nullptr)["ok"], false);
  // A script report with no tests in it leaves the tests key out, just like having no report.
  result.scripts->tests.clear();
  EXPECT_FALSE(flow_response_output(result, nullptr).contains("tests"));
}

// A node's output in the run's record (and its events) is masked as its send's history row
// is: a secret the node's header template put in and the server echoed back is in no
// column and no file, a short one in the URL is masked where it was put, and the same word
// typed elsewhere stays.
TEST_F(FlowHttpNodeTest, TheRunRecordOfANodeKeepsNoSecretItsSendPlaced) {
  // Long enough to be masked wherever it turns up. The second secret, "dark", is a short word, and
  // the same word is also typed plainly into the URL.
  const std::string api_key = "4f19bc8c170f1358e5d57226";  // 24 hex digits
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}, {"sdark", "dark"}}));
  FlowHttpConfig config = inline_request(HttpMethod::Get, peer_url("/echo?k={{sdark}}&t=dark"));
  config.headers = {{"h1", "X-F", "{{apiKey}}", "", true}};
  // A saved flow, whose runs are recorded.
  auto saved = save_flow(engine, http_flow({http_flow_node("h", config)}, {FlowEdge{"sh", "s", "out", "h"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  const FinishedFlowRun finished = run(*saved);
  ASSERT_EQ(finished.summary.status, FlowRunStatus::Success) << finished.summary.error.value_or("");
  ASSERT_FALSE(peer.requests().empty());
  // The real value has to arrive at the server; masking concerns the record alone.
  EXPECT_EQ(peer.requests().back().header("x-f"), api_key);

  const ojson output = finished.output("h");
  // The short secret is masked at the spot where the template placed it, and t=dark, which was
  // typed, stays. The long one below is masked even in the text the server sent back.
  EXPECT_EQ(output["url"], peer_url("/echo?k=********&t=dark"));
  EXPECT_EQ(output["body"]["headers"]["x-f"], "********");
  for (const FlowNodeUpdate& update : finished.finals("h")) {
    EXPECT_EQ(update.output.value_or("").find(api_key), std::string::npos);
  }
  const std::string run_id = finished.summary.run_id;
  // The row may be written after the run reports its end, so it is waited for before it is read.
  ASSERT_TRUE(testing::poll_until(
      [&] { return query_int("SELECT count(*) FROM flow_runs WHERE id = '" + run_id + "'") == 1; }));
  const std::string stored = query_text("SELECT summary_json FROM flow_runs WHERE id = '" + run_id + "'");
  EXPECT_NE(stored.find("k=********&t=dark"), std::string::npos) << stored;
  EXPECT_EQ(stored.find(api_key), std::string::npos) << stored;
  // SQLite may still hold recent writes in the -wal file, so the main database file alone would
  // not show everything on disk.
  const std::string files = testing::read_file_bytes(storage().db_path) +
                            testing::read_file_bytes(storage().db_path.string() + "-wal");
  EXPECT_EQ(files.find(api_key), std::string::npos);
}

// A node's output in the run's record keeps no form of a secret its send placed: the
// server's JSON answer quoting the request's path (the secrets as the URL parser wrote
// them into the query) and echoing a header (read back as the secret itself), and the
// same in the node's history row, are in no table, column or file of the data folder.
TEST_F(FlowHttpNodeTest, TheRunRecordKeepsNoFormOfASecretANodePlaced) {
  const testing::WrittenSecret a = testing::base64_secret();
  const testing::WrittenSecret b = testing::quoted_secret();
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{a.variable, a.value}, {b.variable, b.value}}));
  // In a fmt string a doubled brace stands for one, so the five braces on each side leave {{name}}
  // around the variable's name.
  FlowHttpConfig path = inline_request(HttpMethod::Get, peer_url(fmt::format("/json?a={{{{{}}}}}&b={{{{{}}}}}",
                                                                             a.variable, b.variable)));
  FlowHttpConfig echo = inline_request(HttpMethod::Get, peer_url("/echo"));
  echo.headers = {{"h1", "X-B", "{{" + b.variable + "}}", "", true}};
  // The default workspace's sample entries are in the history before the run.
  const long long rows = query_int("SELECT count(*) FROM history_entries");
  auto saved = save_flow(engine, http_flow({http_flow_node("p", path), http_flow_node("e", echo)},
                                           {FlowEdge{"sp", "s", "out", "p"}, FlowEdge{"pe", "p", "out", "e"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  const FinishedFlowRun finished = run(*saved);
  ASSERT_EQ(finished.summary.status, FlowRunStatus::Success) << finished.summary.error.value_or("");
  ASSERT_EQ(peer.requests().size(), 2u);
  // The URL parser writes the second secret differently in the query, and that form is the sixth
  // in its list, so this line depends on the order of forms. The first secret passes through
  // unchanged.
  EXPECT_EQ(peer.request_number(1).target, "/json?a=" + a.value + "&b=" + b.forms[5]);
  EXPECT_EQ(peer.request_number(2).header("X-B"), b.value);
  EXPECT_EQ(finished.output("p")["body"]["path"], "/json?a=********&b=********");
  EXPECT_EQ(finished.output("e")["body"]["headers"]["x-b"], "********");
  const std::string run_id = finished.summary.run_id;
  ASSERT_TRUE(testing::poll_until(
      [&] { return query_int("SELECT count(*) FROM flow_runs WHERE id = '" + run_id + "'") == 1; }));
  // One row for each of the two sends. Both rows have to exist, and the upkeep below has to be
  // done, before the folder is searched; otherwise a later write would escape the search.
  ASSERT_TRUE(testing::poll_until([&] { return query_int("SELECT count(*) FROM history_entries") == rows + 2; }));
  ASSERT_TRUE(finish_history_upkeep(storage(), std::chrono::seconds(30)));
  EXPECT_TRUE(testing::data_folder_holds_none(dir.path(), testing::every_form({a, b})));
}

// The assignments become the node's output and also the run's variables, which later nodes read as
// {{vars.<name>}}.
FlowNode transform_node(std::string id, std::vector<FlowAssignment> assignments) {
  return FlowNode{id, id, "", 0, 0, FlowNodeConfig{FlowTransformSettings{std::move(assignments)}}};
}

// Every text of the run's record passes the mask of what the run's sends used: a Transform
// that copies the path the server echoed keeps no secret in its output nor in the run's
// variables, in the stored summary, in the frames or in the database's files; the flow's
// context keeps the value, so the next node still sends it.
TEST_F(FlowHttpNodeTest, ACopyOfAnEchoedSecretIsMaskedInTheRunsRecordButNotInItsContext) {
  const std::string api_key = "k7Qm2vX9pL4sT8wZ1nB5cR3e";  // 24 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}}));
  FlowHttpConfig next = inline_request(HttpMethod::Get, peer_url("/json/next"));
  next.headers = {{"h1", "X-Seen", "{{vars.seen}}", "", true}};
  // The secret travels on without being placed again: h sends it, the server echoes it in the
  // path, t copies it in two ways, by "$" from its input and by a template from h, p copies it
  // once more, and n sends the copy in a header.
  auto saved = save_flow(
      engine, http_flow({http_flow_node("h", inline_request(HttpMethod::Get, peer_url("/json?k={{apiKey}}"))),
                         transform_node("t", {FlowAssignment{"seen", "$.body.path", true},
                                              FlowAssignment{"twice", "{{h.body.path}} {{h.body.path}}", true}}),
                         // One variable: the node's line previews it, cut at 40 characters.
                         transform_node("p", {FlowAssignment{"padded", "0123456789abcdef-{{h.body.path}}", true}}),
                         http_flow_node("n", next)},
                        {FlowEdge{"sh", "s", "out", "h"}, FlowEdge{"ht", "h", "out", "t"}, FlowEdge{"tp", "t", "out", "p"},
                         FlowEdge{"pn", "p", "out", "n"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  const FinishedFlowRun finished = run(*saved);
  ASSERT_EQ(finished.summary.status, FlowRunStatus::Success) << finished.summary.error.value_or("");
  // Transform nodes send nothing, so node n is the peer's second request. It gets the real value,
  // which it could not if the mask had touched the flow's context.
  EXPECT_EQ(peer.request_number(2).header("X-Seen"), "/json?k=" + api_key);

  EXPECT_EQ(finished.output("t")["seen"], "/json?k=********");
  EXPECT_EQ(finished.output("t")["twice"], "/json?k=******** /json?k=********");
  // Masking has to come before the cut. The unmasked text is 17 + 8 + 24 = 49 characters; cut at
  // 40 it would keep the first 15 of the secret, which a search for the whole secret no longer
  // finds. Masked first, it is 33 characters and is not cut.
  EXPECT_EQ(finished.node("p").detail, "padded = 0123456789abcdef-/json?k=********");
  EXPECT_TRUE(testing::holds_no_secret(finished.summary.variables, {api_key}));
  EXPECT_TRUE(testing::holds_no_secret(write_flow_run_summary(finished.summary), {api_key}));
  // The events go out while the run is going on, so each has to be masked itself; masking the
  // final summary would come too late for them.
  for (const FlowEvent& event : finished.events) {
    if (const auto* node = std::get_if<FlowNodeEvent>(&event)) {
      EXPECT_TRUE(testing::holds_no_secret(reader::to_json_text(*node), {api_key}));
    }
  }
  const std::string run_id = finished.summary.run_id;
  ASSERT_TRUE(testing::poll_until(
      [&] { return query_int("SELECT count(*) FROM flow_runs WHERE id = '" + run_id + "'") == 1; }));
  EXPECT_TRUE(
      testing::holds_no_secret(query_text("SELECT summary_json FROM flow_runs WHERE id = '" + run_id + "'"), {api_key}));
  auto detail = read_flow_run(storage(), run_id);
  // The outer check is for a failed read, the inner one for a run that was not found.
  ASSERT_TRUE(detail && *detail);
  EXPECT_TRUE(testing::holds_no_secret(write_flow_run_summary(**detail), {api_key}));
}

// A failed send's message is masked in the record: a long secret in the host it could not
// find, wherever the message is copied, and a short one the send placed in its own
// message; the output that later nodes read keeps the message as it came.
TEST_F(FlowHttpNodeTest, AFailedSendsMessageKeepsNoSecretInTheRunsRecord) {
  // Lower case throughout, because a URL parser lowers host names and the name in the error must
  // match the secret as stored.
  const std::string api_key = "k7qm2vx9pl4st8wz1nb5cr3e";  // 24 bytes, a host name's letters
  const std::string short_key = "sh0rt-k3y!";              // 10 bytes
  ASSERT_TRUE(testing::activate_secret_environment(storage(), {{"apiKey", api_key}, {"skey", short_key}}));
  FlowHttpConfig echo = inline_request(HttpMethod::Get, peer_url("/json/after"));
  echo.headers = {{"h1", "X-Error", "{{vars.copied}}", "", true}};
  // Names under .invalid are reserved never to resolve, so node d fails at the lookup. Its error
  // port leads to t, which copies the message into a variable that e then sends. Node u has no
  // error wire, and its bad URL fails the run.
  auto saved = save_flow(
      engine, http_flow({http_flow_node("d", inline_request(HttpMethod::Get, "http://{{apiKey}}.invalid/")),
                         transform_node("t", {FlowAssignment{"copied", "$.error", true}}), http_flow_node("e", echo),
                         http_flow_node("u", inline_request(HttpMethod::Get, "not a url {{skey}}"))},
                        {FlowEdge{"sd", "s", "out", "d"}, FlowEdge{"dt", "d", "error", "t"},
                         FlowEdge{"te", "t", "out", "e"}, FlowEdge{"eu", "e", "out", "u"}}));
  ASSERT_TRUE(saved) << saved.error().message;
  const FinishedFlowRun finished = run(*saved);
  ASSERT_EQ(finished.summary.status, FlowRunStatus::Failed);
  // The context held the message as it came.
  EXPECT_NE(peer.request_number(1).header("X-Error").find("'" + api_key + ".invalid'"), std::string::npos)
      << peer.request_number(1).header("X-Error");

  const std::string dns = finished.node("d").error.value_or("");
  EXPECT_NE(dns.find("DNS lookup failed for '********.invalid'"), std::string::npos) << dns;
  EXPECT_NE(finished.output("t")["copied"].get<std::string>().find("'********.invalid'"), std::string::npos);
  const std::string invalid = finished.node("u").error.value_or("");
  EXPECT_NE(invalid.find("Invalid URL"), std::string::npos) << invalid;
  // The short secret was placed in this node's own URL, so the message that quotes the URL is
  // masked for it too, and the copy in the run's error as well.
  EXPECT_EQ(invalid.find(short_key), std::string::npos) << invalid;
  EXPECT_EQ(finished.summary.error.value_or("").find(short_key), std::string::npos) << *finished.summary.error;
  const std::string run_id = finished.summary.run_id;
  ASSERT_TRUE(testing::poll_until(
      [&] { return query_int("SELECT count(*) FROM flow_runs WHERE id = '" + run_id + "'") == 1; }));
  const std::string stored = query_text("SELECT summary_json FROM flow_runs WHERE id = '" + run_id + "'");
  for (const std::string& text : {stored, write_flow_run_summary(finished.summary)}) {
    EXPECT_TRUE(testing::holds_no_secret(text, {api_key}));
    EXPECT_EQ(text.find(short_key), std::string::npos) << text;
  }
  // Looks at the whole update as JSON, so the output and the detail are covered as well as the
  // error.
  for (const FlowNodeUpdate& update : finished.finals("u")) {
    EXPECT_EQ(reader::to_json_text(update).find(short_key), std::string::npos);
  }
}

TEST(FlowRecordMaskTest, MaskedKeysThatMeetKeepEveryMember) {
  // Stands in for a real mask and shows the contract: an empty result means nothing was found.
  // Searching from the start after each replacement ends, because the asterisks contain no secret.
  const auto mask = [](std::string_view text) -> std::optional<std::string> {
    std::string out(text);
    bool changed = false;
    for (const std::string secret : {"first-secret-of-16+", "second-secret-16+"}) {
      for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret)) {
        out.replace(at, secret.size(), "********");
        changed = true;
      }
    }
    return changed ? std::optional<std::string>(out) : std::nullopt;
  };
  ojson value = ojson::parse(R"j({"first-secret-of-16+":1,"plain":2,"second-secret-16+":3,"********":4,
                                 "nested":{"a first-secret-of-16+":[{"second-secret-16+":"first-secret-of-16+"}]},
                                 "******** (2)":5})j");
  // Both secret keys turn into "********", a key that already exists, as does "******** (2)". The
  // first takes the next free name, (3), and the second (4), so no member overwrites another and
  // the order holds. In the nested object nothing collides, so no number is added.
  mask_json_texts(value, mask);
  EXPECT_EQ(value.dump(), R"j({"******** (3)":1,"plain":2,"******** (4)":3,"********":4,)j"
                          R"j("nested":{"a ********":[{"********":"********"}]},"******** (2)":5})j");
}

// The run's mask takes in each send's long secrets as they come: a record made before a
// send used a secret is masked at the end with it too, as written and as it stands in
// JSON text; the failure message of a send has its own secrets masked whatever their
// length.
TEST(FlowRecordMaskTest, MasksTheRecordWithEverySecretOfTheRunsSends) {
  // The quotes matter: in JSON text each is written with a backslash, so searching for the plain
  // value would miss it there.
  const std::string quoted = "a\"quoted\"-secret-of-24b";  // 24 bytes, two of them quotes
  SendSecrets first;
  first.values = {"k7Qm2vX9pL4sT8wZ1nB5cR3e", "short"};
  SendSecrets second;
  second.values = {quoted};
  FlowRecordMask mask;
  // No send has added a secret yet, so even a value that is masked later passes unchanged.
  EXPECT_EQ(mask.text("k7Qm2vX9pL4sT8wZ1nB5cR3e"), "k7Qm2vX9pL4sT8wZ1nB5cR3e");
  mask.add(StorageMask(first, {}));
  const ojson plain = ojson::parse(R"({"a":"short and plain"})");
  // Also shows that "short", a secret of the first send, is too short to be masked across the
  // whole run, where it may be an ordinary word.
  EXPECT_FALSE(mask.json(plain)) << "a value without a secret is not copied";
  EXPECT_EQ(mask.json(ojson{{"k", "x k7Qm2vX9pL4sT8wZ1nB5cR3e"}})->dump(), R"({"k":"x ********"})");

  FlowRunSummary summary;
  summary.nodes.push_back(FlowNodeResult{});
  // The output is JSON kept as text, so it holds the escaped form of the secret, while detail and
  // error hold it as written. Both forms have to be found.
  summary.nodes[0].output = pretty_json_capped(ojson{{"seen", quoted}}).text;
  summary.nodes[0].detail = "seen = " + quoted;
  summary.nodes[0].error = "k7Qm2vX9pL4sT8wZ1nB5cR3e failed";
  summary.variables = pretty_json_capped(ojson{{"v", quoted}}).text;
  summary.error = "n: " + quoted;
  // Comes after the summary was filled in, as when a later send brings in a secret that an earlier
  // node has already recorded. One pass at the end then masks the older texts too.
  mask.add(StorageMask(second, {}));
  mask.mask(summary);
  EXPECT_EQ(summary.nodes[0].output, "{\n  \"seen\": \"********\"\n}");
  EXPECT_EQ(summary.nodes[0].detail, "seen = ********");
  EXPECT_EQ(summary.nodes[0].error, "******** failed");
  EXPECT_EQ(summary.variables, "{\n  \"v\": \"********\"\n}");
  EXPECT_EQ(summary.error, "n: ********");

  // For a send's own message the length does not matter: "short" is masked here, although the
  // run's mask above let it stand.
  EXPECT_EQ(mask_send_words("Invalid URL 'not a url short': invalid domain character",
                            StorageMask(first, {})),
            "Invalid URL 'not a url ********': invalid domain character");
}

}  // namespace
}  // namespace corvanite
