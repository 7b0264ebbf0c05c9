// Flow files and the interval scheduler through the dispatcher on a real engine: the
// exported layout (read back with python3's json module), imports that store new flows
// with new ids, the refusals of files that are no flow files, and the scheduler's count.

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/runner/flow/flow_runtime.h"
#include "tests/desktop/commands/command_replies_fixture.h"
#include "tests/support/shell_output.h"

namespace corvanite::desktop {
namespace {

namespace fs = std::filesystem;

// Builds flow documents as JSON, sends them through flow_save, flow_export and flow_import, and
// compares both the replies and the files on disk. The small builder functions make the documents
// and the expected errors, and save_orders_flow stores the one scheduled flow, "orig", that the
// tests export and import again. The order of calls matters: a flow is saved before it is
// exported, and the export supplies the bytes for the imports. The helpers outside the fixture
// reach the engine through a FlowFileCaller that each test makes from its own call method.
json flow_file_doc(std::string id, std::string name, json nodes, json edges) {
  return {{"id", id},       {"name", name},
          {"description", "kept"},
          {"nodes", nodes}, {"edges", edges},
          {"viewport", {{"x", 1}, {"y", 2}, {"zoom", 1.5}}},
          {"created_at", "then"},
          {"updated_at", "then"}};
}

json flow_file_node(std::string id, std::string key, json config) {
  return {{"id", id}, {"key", key}, {"label", ""}, {"x", 10}, {"y", 20}, {"config", config}};
}

json flow_file_wire(std::string id, std::string source, std::string port, std::string target) {
  return {{"id", id}, {"source", source}, {"source_port", port}, {"target", target}};
}

// The schedule trigger is what makes flow_start_scheduler count a saved copy of this flow: the
// reply goes from 0 to 1 once it is stored.
const json kFlowFileStart = {{"kind", "start"}, {"trigger", "schedule"}, {"every_secs", 60}};
const json kFlowFileHttp = {{"kind", "http"},
                            {"request_id", nullptr},
                            {"method", "POST"},
                            {"url", "http://127.0.0.1:9/x"},
                            {"headers", json::array({{{"id", "h"}, {"key", "A"}, {"value", "1"}, {"description", ""},
                                                      {"enabled", true}}})},
                            {"body", "{}"},
                            {"body_language", "json"},
                            {"disabled_body_paths", json::array()},
                            {"fail_on_error_status", false},
                            {"fail_on_test_failure", false}};

// Binary mode keeps the bytes as they are on disk, which the checks on indentation and on the
// file's last character depend on.
std::string flow_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is closed at the end of the statement and the bytes are in the
// file before the caller hands its path to a command.
void write_flow_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The whole reply of a failed call. The json type keeps member order and compares by it, so kind
// has to stay before message.
json flow_file_error(const std::string& kind, const std::string& message) {
  return {{"error", {{"kind", kind}, {"message", message}}}};
}

//! A test's way to call a command (its fixture's `call`).
using FlowFileCaller = std::function<json(const std::string&, json)>;

//! Saves the flow "orig": a scheduled Start node wired to an HTTP Request node.
json save_orders_flow(const FlowFileCaller& call) {
  // The id "orig" survives the save, and the tests later ask for the flow by it. The braced nodes
  // become a JSON array because they are objects, not name and value pairs.
  const json reply =
      call("flow_save", {{"flow", flow_file_doc("orig", "Orders",
                                                {flow_file_node("s", "start", kFlowFileStart),
                                                 flow_file_node("h", "order", kFlowFileHttp)},
                                                {flow_file_wire("w", "s", "out", "h")})}});
  // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
  // function returns one.
  EXPECT_TRUE(reply.contains("ok")) << reply.dump();
  // This is the document as the engine gave it back, so the tests compare with the stored form and
  // not with the one that was sent.
  return reply["ok"];
}

std::size_t stored_flow_count(const FlowFileCaller& call) { return call("flow_list", json::object())["ok"].size(); }

TEST_F(CommandRepliesTest, FlowFileExportWritesTheIndentedDocument) {
  // call is a protected member of the fixture, so the free helpers cannot name it; the lambda,
  // made inside the test, passes it on to them.
  const FlowFileCaller caller = [this](const std::string& name, json args) { return call(name, std::move(args)); };
  const json stored = save_orders_flow(caller);
  const std::string path = (dir / "orders.flow.json").string();
  // Writing over these 50000 bytes without cutting the file first would leave x's behind the new
  // closing brace, and both the check of the ending and the search for "xxxx" would fail.
  write_flow_file(path, std::string(50000, 'x'));  // an older, longer export
  EXPECT_EQ(call("flow_export", {{"flowId", "orig"}, {"path", path}}), json({{"ok", nullptr}}));
  const std::string text = flow_file_text(path);
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"orig\",\n")) << text.substr(0, 40);
  // With two spaces a level, an element of nodes opens at four spaces and its members stand at
  // six; the next check finds the members of config at eight.
  EXPECT_NE(text.find("\n    {\n      \"id\": \"s\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n      \"config\": {\n        \"kind\": \"start\",\n"), std::string::npos);
  // The document ends with its brace, without a line break after it.
  EXPECT_TRUE(text.ends_with("\n}"));
  EXPECT_EQ(text.find("xxxx"), std::string::npos);  // the older file is gone whole
  // A second JSON parser reads the file, so a mistake shared by the engine's writer and reader
  // would still show. Python's dicts keep the member order, which the comparisons below need.
  const json read_back = json::parse(testing::shell_output(
      "python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1], encoding=\"utf-8\"))))' " +
      testing::shell_quote(path)));
  // Equality here covers the order of the members as well as their values, since json is the
  // ordered kind.
  EXPECT_EQ(read_back, call("flow_get", {{"flowId", "orig"}})["ok"]);
  EXPECT_EQ(read_back, stored);

  const std::string unknown = (dir / "unknown.flow.json").string();
  EXPECT_EQ(call("flow_export", {{"flowId", "x"}, {"path", unknown}}), flow_file_error("NotFound", "Flow 'x' does not exist"));
  // An export of an unknown flow must not leave an empty file at the chosen path.
  EXPECT_FALSE(fs::exists(unknown));
  const std::string nowhere = (dir / "no-folder" / "f.json").string();
  const json failed = call("flow_export", {{"flowId", "orig"}, {"path", nowhere}});
  EXPECT_EQ(failed["error"]["kind"], "StorageError");
  // The text after the colon is left open; just the fixed beginning with the path is compared.
  EXPECT_TRUE(failed["error"]["message"].get<std::string>().starts_with("Could not write '" + nowhere + "': "))
      << failed.dump();
  EXPECT_EQ(call("flow_export", {{"flowId", "orig"}}).begin().key(), "refused");
}

TEST_F(CommandRepliesTest, FlowFileImportStoresANewFlowWithNewIds) {
  const FlowFileCaller caller = [this](const std::string& name, json args) { return call(name, std::move(args)); };
  // Nothing is stored yet, so the count is 0. The same command is called again after the save and
  // after the imports, and its reply follows what is stored by then.
  EXPECT_EQ(call("flow_start_scheduler", json::object()), json({{"ok", 0}}));
  const json stored = save_orders_flow(caller);
  EXPECT_EQ(call("flow_start_scheduler", json::object()), json({{"ok", 1}}));
  const std::string path = (dir / "orders.flow.json").string();
  ASSERT_EQ(call("flow_export", {{"flowId", "orig"}, {"path", path}}), json({{"ok", nullptr}}));
  // The ok part is copied out, because call returns a temporary. first and second below are
  // references into these two copies, which therefore have to live as long as they do.
  const json first_reply = call("flow_import", {{"path", path}})["ok"];
  const json second_reply = call("flow_import", {{"path", path}})["ok"];
  const json& first = first_reply["flow"];
  const json& second = second_reply["flow"];
  // The expected Start config is the stored one with a single change, so a trigger or interval
  // lost in the import would show up as well.
  json paused_start = stored["nodes"][0]["config"];
  paused_start["schedule_paused"] = true;
  for (const json* reply : {&first_reply, &second_reply}) {
    const json& imported = (*reply)["flow"];
    SCOPED_TRACE(reply->dump());
    EXPECT_NE(imported["id"], "orig");
    EXPECT_EQ(imported["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(imported["description"], "kept");
    EXPECT_EQ(imported["viewport"], stored["viewport"]);
    // The description and the viewport come from the file, but the time "then" does not: the
    // import sets a creation time of its own.
    EXPECT_NE(imported["created_at"], "then");
    for (std::size_t i = 0; i < 2; ++i) {
      // Nodes keep their place and their key and change just their id, so index i names the same
      // node in both documents.
      EXPECT_NE(imported["nodes"][i]["id"], stored["nodes"][i]["id"]);
      EXPECT_EQ(imported["nodes"][i]["key"], stored["nodes"][i]["key"]);
    }
    // The schedule is kept, switched off; the HTTP node is as it was.
    EXPECT_EQ(imported["nodes"][0]["config"], paused_start);
    EXPECT_EQ(imported["nodes"][1]["config"], stored["nodes"][1]["config"]);
    EXPECT_NE(imported["edges"][0]["id"], "w");
    // The wire went from s to h. Both ends have to follow the nodes to their new ids, or the
    // imported flow would point at nodes it does not have.
    EXPECT_EQ(imported["edges"][0]["source"], imported["nodes"][0]["id"]);
    EXPECT_EQ(imported["edges"][0]["target"], imported["nodes"][1]["id"]);
    EXPECT_EQ((*reply)["schedule_paused"], true);
    EXPECT_EQ((*reply)["saved_requests"], json::array());
    EXPECT_EQ((*reply)["notes"].size(), 1u);
    // Reading the flow back shows that the reply describes what was stored, not merely what was
    // parsed.
    EXPECT_EQ(call("flow_get", {{"flowId", imported["id"]}})["ok"], imported);
  }
  // "Orders" is taken, and then "Orders (imported)".
  EXPECT_EQ(first["name"], "Orders (imported)");
  EXPECT_EQ(second["name"], "Orders (imported 2)");
  EXPECT_NE(first["id"], second["id"]);
  // The saved original and the two imports make three.
  EXPECT_EQ(stored_flow_count(caller), 3u);
  // Unlike a flow the user saves, an imported one is not armed.
  EXPECT_EQ(scheduled_flow_ids(*engine.flows).size(), 1u);
  // A fresh start of the scheduler goes over the stored flows again and still counts one of three:
  // the pause is kept in the imported flows themselves.
  EXPECT_EQ(call("flow_start_scheduler", json::object()), json({{"ok", 1}}));

  // The array form, a wire to no node, two nodes of one id, a blank name.
  const json odd = json::array({"a", "  ", "", json::array({flow_file_node("dup", "one", kFlowFileStart),
                                                           flow_file_node("dup", "two", {{"kind", "delay"}, {"ms", 1}})}),
                                json::array({flow_file_wire("w1", "ghost", "out", "dup")}),
                                {{"x", 0}, {"y", 0}, {"zoom", 1}}, "", ""});
  // The array's places follow the member order of flow_file_doc: id "a", a blank name, an empty
  // description, the nodes, the edges, the viewport and the two times.
  write_flow_file(dir / "odd.json", odd.dump());
  const json imported = call("flow_import", {{"path", (dir / "odd.json").string()}})["ok"]["flow"];
  EXPECT_EQ(imported["name"], "Untitled Flow");
  // Two nodes that shared the id "dup" have to come out with different ids, since wires name their
  // nodes by id.
  EXPECT_NE(imported["nodes"][0]["id"], imported["nodes"][1]["id"]);
  EXPECT_NE(imported["nodes"][0]["id"], "dup");
  // No node has the id "ghost", so there is no new id to put in its place and the wire keeps the
  // old text.
  EXPECT_EQ(imported["edges"][0]["source"], "ghost");
  // "dup" could mean either node; the wire goes to the later one, the Delay at index 1.
  EXPECT_EQ(imported["edges"][0]["target"], imported["nodes"][1]["id"]);
}

TEST_F(CommandRepliesTest, FlowFileImportRefusesWhatIsNoFlowFile) {
  const FlowFileCaller caller = [this](const std::string& name, json args) { return call(name, std::move(args)); };
  save_orders_flow(caller);
  const std::string path = (dir / "orders.flow.json").string();
  ASSERT_EQ(call("flow_export", {{"flowId", "orig"}, {"path", path}}), json({{"ok", nullptr}}));
  const std::string exported = flow_file_text(path);
  constexpr std::size_t kLimit = 10'485'760;
  struct Case {
    std::string name;
    std::string bytes;  //!< the file's content; "-" for no file of ours
    std::string kind;   //!< empty: imported
    std::string message_start;
  };
  // A little-endian byte-order mark, then a zero byte after each character. That is valid UTF-16
  // here because the exported text is plain ASCII.
  std::string utf16 = "\xFF\xFE";
  for (char c : exported) utf16 += std::string{c, '\0'};
  const std::vector<Case> cases = {
      {"exactly the limit", exported + std::string(kLimit - exported.size(), ' '), "", ""},
      {"one byte more", exported + std::string(kLimit + 1 - exported.size(), ' '), "InvalidConfig",
       "'@' is larger than 10 MB; it is not a flow file."},
      {"utf-16", utf16, "StorageError", "Could not read '@': "},
      {"numbers", "[1, 2, 3]", "InvalidConfig", "'@' is not an Corvanite flow file: "},
      {"byte-order mark", "\xEF\xBB\xBF" + exported, "InvalidConfig", "'@' is not an Corvanite flow file: "},
  };
  // The first two cases differ by one trailing space, which JSON ignores, so the size alone
  // decides: 10485760 bytes are imported and 10485761 are refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index comes from its address in the vector, so the loop has to bind c by
    // reference; for a copy the subtraction would mean nothing.
    const std::string file = (dir / ("case-" + std::to_string(&c - cases.data()) + ".json")).string();
    write_flow_file(file, c.bytes);
    // Counted anew for each case, because an accepted file adds a flow and moves the number for
    // those that follow.
    const std::size_t before = stored_flow_count(caller);
    const json reply = call("flow_import", {{"path", file}});
    if (c.kind.empty()) {
      EXPECT_TRUE(reply.contains("ok")) << reply.dump().substr(0, 200);
      EXPECT_EQ(stored_flow_count(caller), before + 1);
      continue;
    }
    EXPECT_EQ(reply["error"]["kind"], c.kind) << reply.dump().substr(0, 300);
    std::string expected = c.message_start;
    // The @ stands for the file's path, which is known just here. A new refused case needs one in
    // its message_start: without it find returns npos and replace throws.
    expected.replace(expected.find('@'), 1, file);
    const std::string message = reply["error"]["message"].get<std::string>();
    EXPECT_TRUE(message.starts_with(expected)) << message;
    if (c.name == "numbers" || c.name == "byte-order mark") {
      EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
    }
    EXPECT_EQ(stored_flow_count(caller), before);
  }
  const std::size_t before = stored_flow_count(caller);
  // This device reports a size of zero but never stops giving bytes, so the limit has to hold
  // while reading; asking for the file's size beforehand would let it through.
  EXPECT_EQ(call("flow_import", {{"path", "/dev/zero"}}),
            flow_file_error("InvalidConfig", "'/dev/zero' is larger than 10 MB; it is not a flow file."));
  // A FIFO that nobody writes to reads as empty at once.
  const std::string fifo = (dir / "fifo.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An open that waited for a writer would hold this call, because the test never opens the other
  // end. The empty text then fails as JSON, not as a read error.
  const json empty = call("flow_import", {{"path", fifo}});
  EXPECT_EQ(empty["error"]["kind"], "InvalidConfig") << empty.dump();
  EXPECT_TRUE(empty["error"]["message"].get<std::string>().starts_with("'" + fifo + "' is not an Corvanite flow file: "))
      << empty.dump();
  const std::string missing = (dir / "missing.json").string();
  const json gone = call("flow_import", {{"path", missing}});
  EXPECT_EQ(gone["error"]["kind"], "StorageError");
  EXPECT_TRUE(gone["error"]["message"].get<std::string>().starts_with("Could not read '" + missing + "': ")) << gone.dump();
  // before was taken ahead of the device, the FIFO and the missing file, so this one check covers
  // all three.
  EXPECT_EQ(stored_flow_count(caller), before);
  EXPECT_EQ(call("flow_import", json::object()).begin().key(), "refused");
}

}  // namespace
}  // namespace corvanite::desktop
