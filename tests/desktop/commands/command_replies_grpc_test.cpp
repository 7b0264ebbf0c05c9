// The real commands through the dispatcher (command_replies_fixture.h): gRPC: the demo server, descriptors, calls and messages.

#include <fstream>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/demo_servers/grpc/demo_protos.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, GrpcStartDemoServerAnswersOneUrl) {
  // The fixture's demo gRPC server takes a free port; a second start finds it running.
  const json first = call("grpc_start_demo_server", json::object());
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  // The port is not known beforehand, so the test compares just the start of the URL.
  EXPECT_TRUE(first["ok"].get<std::string>().starts_with("grpc://localhost:")) << first.dump();
  // The whole reply is compared, port included, so a second server on another port would fail
  // here.
  EXPECT_EQ(call("grpc_start_demo_server", json::object()), first);
}

// Loads a service description from a .proto file on disk and checks the catalog made from it. The
// test starts no server for the address in the tab.
TEST_F(CommandRepliesTest, GrpcLoadDescriptors) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command opens it. The comment line above the service is part of the test: it has to
  // come back as the service's description.
  std::ofstream(dir / "greeter.proto") << "syntax = \"proto3\";\npackage hello;\n"
                                          "// Says hello.\nservice Greeter { rpc SayHello (Hi) returns (Hi); }\n"
                                          "message Hi { string name = 1; }\n";
  RequestTabState tab;
  tab.protocol = RequestProtocol::Grpc;
  tab.url = "grpc://localhost:50051";
  tab.auth.type = AuthType::None;
  tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
  tab.grpc.proto_files = {(dir / "greeter.proto").string()};
  // The tab is written to text and parsed again to get the JSON type that `call` takes its
  // arguments in.
  const json reply = call("grpc_load_descriptors", {{"tab", json::parse(reader::to_json(tab).dump())}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& catalog = reply["ok"];
  // The key is built from the source and the path, so for a file /tmp/x/greeter.proto it reads
  // `proto|/tmp/x/greeter.proto|`. This tab sets no import paths, and nothing follows the last
  // bar. The message commands find the loaded services again by this key.
  EXPECT_EQ(catalog["key"], "proto|" + (dir / "greeter.proto").string() + "|");
  EXPECT_EQ(catalog["origin"], "1 .proto file");
  // The descriptors came from a file and not from server reflection, so there is no reflection
  // version to report.
  EXPECT_TRUE(catalog["reflection_version"].is_null());
  EXPECT_EQ(catalog["services"][0]["name"], "hello.Greeter");
  EXPECT_EQ(catalog["services"][0]["description"], "Says hello.");
  EXPECT_EQ(catalog["services"][0]["methods"][0]["kind"], "unary");
  // Files are listed by their name in the catalog, without the directory that the key carries.
  EXPECT_EQ(catalog["files"], json::array({"greeter.proto"}));

  // The same tab with a path that does not exist. The argument is well formed, so the answer is an
  // `error` with a kind and a message, not a refusal.
  tab.grpc.proto_files = {(dir / "absent.proto").string()};
  const json missing = call("grpc_load_descriptors", {{"tab", json::parse(reader::to_json(tab).dump())}});
  EXPECT_EQ(missing, json({{"error", {{"kind", "NotFound"},
                                       {"message", "Proto file '" + (dir / "absent.proto").string() + "' does not exist"}}}}));
  // Without `tab` the call is refused. Just the outcome key is compared, not the text.
  EXPECT_EQ(call("grpc_load_descriptors", json::object()).begin().key(), "refused");
}

// Follows two calls from before they open until they are ended or cancelled. The tab's id serves
// as the session id in the later commands, and the order of the cases matters because several
// change the state that the next ones read.
TEST_F(CommandRepliesTest, GrpcCallCommands) {
  // Calls on the fixture's demo gRPC server, its services read from their .proto texts.
  std::filesystem::create_directories(dir / "corvanite/demo/v1");
  std::ofstream(dir / "hello.proto") << kDemoHelloProto;
  std::ofstream(dir / "corvanite/demo/v1/demo.proto") << kDemoServiceProto;
  // Both tabs differ in id, file, service, method and message alone. The temporary directory is
  // the import path, and the demo service's file lies under it in corvanite/demo/v1, matching its
  // package.
  auto tab_json = [&](const char* id, const char* file, const char* service, const char* method, const char* message) {
    RequestTabState tab;
    tab.id = id;
    tab.name = "Call";
    tab.protocol = RequestProtocol::Grpc;
    tab.url = "grpc://localhost:45124";
    tab.auth.type = AuthType::None;
    tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
    tab.grpc.proto_files = {(dir / file).string()};
    tab.grpc.import_paths = {dir.path().string()};
    tab.grpc.service = service;
    tab.grpc.method = method;
    tab.grpc.message = message;
    return json::parse(reader::to_json(tab).dump());
  };
  // For this bidirectional call the message field is deliberately not JSON. The invoke below still
  // succeeds, which shows that messages of such a call come from grpc_send and not from the tab.
  const json bidi = tab_json("tab-g", "hello.proto", "hello.HelloService", "BidiHello", "not JSON: never read");
  // Twenty counts at intervals of 1000 ms keep this call open long enough for the cases that need
  // `tab-h` still running, up to its cancel.
  const json countdown = tab_json("tab-h", "corvanite/demo/v1/demo.proto", "corvanite.demo.v1.DemoService",
                                  "Countdown", R"({"count": 20, "interval_ms": 1000})");
  const json no_call =
      json::parse(R"x({"error":{"kind":"InvalidConfig","message":"No open call. Click Invoke first."}})x");
  // With no call open, ending and cancelling answer false, while sending is an error that tells
  // the user what to do. The last two cases fail while the arguments are read: a message must be a
  // string, not an object, and `onEvent` must be a channel reference.
  const ReplyCase before[] = {
      {"grpc_open_calls", json::object(), json::parse(R"({"ok":[]})")},
      {"grpc_end_stream", {{"sessionId", "tab-g"}}, json::parse(R"({"ok":false})")},
      {"grpc_cancel", {{"sessionId", "tab-g"}}, json::parse(R"({"ok":false})")},
      {"grpc_send", {{"sessionId", "tab-g"}, {"message", "{}"}, {"note", nullptr}}, no_call},
      {"grpc_send", {{"sessionId", "tab-g"}, {"message", json::object()}}, "refused"},
      {"grpc_invoke", {{"tab", bidi}, {"onEvent", "no channel"}}, "refused"},
  };
  expect_replies(before);

  const json info = call("grpc_invoke", {{"tab", bidi}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(info.contains("ok")) << info.dump();
  EXPECT_EQ(info["ok"]["session_id"], "tab-g");
  EXPECT_EQ(info["ok"]["path"], "/hello.HelloService/BidiHello");
  EXPECT_EQ(info["ok"]["kind"], "bidi_streaming");
  // The tab sets no deadline, and that is reported as 0.
  EXPECT_EQ(info["ok"]["deadline_ms"], 0);
  EXPECT_TRUE(info["ok"]["tls"].is_null());
  const json ticking = call("grpc_invoke", {{"tab", countdown}, {"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(ticking.contains("ok")) << ticking.dump();
  // Call ids travel as decimal strings, hence the conversion. Two invokes in a row get consecutive
  // numbers, so the second id must be the first plus one.
  EXPECT_EQ(std::stoull(ticking["ok"]["call_id"].get<std::string>()),
            std::stoull(info["ok"]["call_id"].get<std::string>()) + 1);

  // `bytes` is the size of the encoded message: one byte for the field tag, one for the length,
  // then the text. So "a" takes 3 bytes. `{{name}}` has no value, is sent as its 8 typed
  // characters and takes 10, with the name reported as unresolved. The misspelled `greting` is an
  // error and leaves the call open, as the list of open calls shows.
  const ReplyCase during[] = {
      {"grpc_send", {{"sessionId", "tab-g"}, {"message", R"({"greeting": "a"})"}, {"note", "first"}},
       json::parse(R"({"ok":{"bytes":3,"unresolved_variables":[]}})")},
      {"grpc_send", {{"sessionId", "tab-g"}, {"message", R"({"greeting": "{{name}}"})"}},
       json::parse(R"({"ok":{"bytes":10,"unresolved_variables":["name"]}})")},
      {"grpc_send", {{"sessionId", "tab-g"}, {"message", R"({"greting": "a"})"}}, "error"},
      {"grpc_send", {{"sessionId", "tab-h"}, {"message", "{}"}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"A Server streaming call takes one request message, sent on Invoke. Invoke again to send another."}})x")},
      {"grpc_open_calls", json::object(), json::parse(R"({"ok":["tab-g","tab-h"]})")},
      {"grpc_end_stream", {{"sessionId", "tab-h"}}, json::parse(R"({"ok":false})")},
      {"grpc_end_stream", {{"sessionId", "tab-g"}}, json::parse(R"({"ok":true})")},
      {"grpc_end_stream", {{"sessionId", "tab-g"}}, json::parse(R"({"ok":false})")},
      {"grpc_cancel", {{"sessionId", "tab-h"}}, json::parse(R"({"ok":true})")},
  };
  // `tab-h` has no request stream for the user to end, so grpc_end_stream answers false for it
  // although the call is open. For `tab-g` the first end answers true and the second false. The
  // cancel comes last because the cases before it need `tab-h` open.
  expect_replies(during);
}

TEST_F(CommandRepliesTest, GrpcMessageFamily) {
  RequestTabState tab;
  tab.protocol = RequestProtocol::Grpc;
  tab.url = "grpc://localhost:50051";
  tab.auth.type = AuthType::None;
  tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
  // Writes the same services under the given file name, loads them and returns the catalog key.
  // The key contains the path, so a new name makes a new cache entry even though the text is the
  // same.
  auto load = [&](const std::string& name) {
    std::ofstream(dir / name) << "syntax = \"proto3\";\npackage hello;\n"
                                 "service Greeter { rpc SayHello (Hi) returns (Hi); rpc Ping (Nothing) returns (Nothing); }\n"
                                 "message Hi { string name = 1; int32 count = 2; }\nmessage Nothing {}\n";
    tab.grpc.proto_files = {(dir / name).string()};
    const json reply = call("grpc_load_descriptors", {{"tab", json::parse(reader::to_json(tab).dump())}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"]["key"].get<std::string>();
  };
  const std::string key = load("greeter.proto");
  // Two variables matter below: `n` resolves to 5 and `q` to a"b, whose double quote can break the
  // JSON around it. No variable `user` is defined, so that name stays unresolved.
  const json variables = json::parse(R"([["v1","n","5","",false,true,""], ["v2","q","a\"b","",false,true,""]])");
  // The environment is saved as active so that its variables apply to the messages checked below.
  auto saved = call("upsert_environment", {{"envId", nullptr}, {"name", "Grpc"}, {"isActive", true},
                                           {"variables", variables}, {"color", nullptr}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();

  auto validate = [&](const std::string& message) {
    return json{{"descriptorKey", key}, {"service", "hello.Greeter"}, {"method", "SayHello"}, {"message", message}};
  };
  // The same answer serves a key that was not loaded and one that has since dropped out of the
  // cache.
  const json not_loaded = {{"error", {{"kind", "NotFound"},
                                      {"message", "The services are not loaded yet. Click Reflect Services or Import .proto first."}}}};
  // A sample gives a string field its own name as value and a number 0, and a message without
  // fields becomes `{}`. The service name is accepted with a leading space and dot. An unknown
  // method is an error listing the methods the service has, while a missing `method` argument is
  // refused.
  const ReplyCase cases[] = {
      {"grpc_sample_message", {{"descriptorKey", key}, {"service", " .hello.Greeter"}, {"method", "SayHello"}},
       json({{"ok", "{\n  \"name\": \"name\",\n  \"count\": 0\n}"}})},
      {"grpc_sample_message", {{"descriptorKey", key}, {"service", "hello.Greeter"}, {"method", "Ping"}},
       json({{"ok", "{}"}})},
      {"grpc_sample_message", {{"descriptorKey", key}, {"service", "hello.Greeter"}, {"method", "Pong"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Method 'Pong' is not in service 'hello.Greeter' (it has: SayHello, Ping)"}}}})},
      {"grpc_sample_message", {{"descriptorKey", "proto|nothing|"}, {"service", "hello.Greeter"}, {"method", "Ping"}},
       not_loaded},
      {"grpc_sample_message", {{"descriptorKey", key}, {"service", "hello.Greeter"}}, "refused"},
      // Resolves to the same text: checked as typed, the name listed.
      {"grpc_validate_message", validate(R"({"name": "{{user}}"})"),
       json::parse(R"({"ok": {"valid": true, "message_type": "hello.Hi", "issues": [], "unresolved_variables": ["user"]}})")},
      // Not JSON as typed: the resolved text is checked, and the positions are its own.
      {"grpc_validate_message", validate(R"({"count": {{n}}})"),
       json::parse(R"({"ok": {"valid": true, "message_type": "hello.Hi", "issues": [], "unresolved_variables": []}})")},
      {"grpc_validate_message", validate(R"({"count": {{n}}, "nmae": 1})"),
       json::parse(R"x({"ok": {"valid": false, "message_type": "hello.Hi", "issues": [{"path": "$.nmae",
         "message": "unknown field \"nmae\" (Hi has: name, count)", "line": 1, "column": 14, "from": 13, "to": 19}],
         "unresolved_variables": []}})x")},
      {"grpc_validate_message", validate(R"({"name": "{{n}}", "nmae": 1})"),
       json::parse(R"x({"ok": {"valid": false, "message_type": "hello.Hi", "issues": [{"path": "$.nmae",
         "message": "unknown field \"nmae\" (Hi has: name, count)", "line": 1, "column": 19, "from": 18, "to": 24}],
         "unresolved_variables": []}})x")},
      {"grpc_validate_message", validate(" \n "),
       json::parse(R"({"ok": {"valid": true, "message_type": "hello.Hi", "issues": [], "unresolved_variables": []}})")},
      {"grpc_validate_message", {{"descriptorKey", "nope"}, {"service", "hello.Greeter"}, {"method", "SayHello"}, {"message", ""}},
       not_loaded},
      {"grpc_validate_message", {{"descriptorKey", key}, {"service", ""}, {"method", "SayHello"}, {"message", ""}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "Pick a service and a method first."}}}})},
  };
  // The two `nmae` cases show which text the positions count in. `{"name": "{{n}}", "nmae": 1}` is
  // JSON as typed, so the bad key spans 18 to 24 in the typed text. `{"count": {{n}}, "nmae": 1}`
  // is not; after resolving it reads `{"count": 5, "nmae": 1}` and the key starts at 13, where the
  // typed text has it at 17. `from` and `to` count from zero, `column` from one. Blank text passes
  // as a valid message.
  expect_replies(cases);

  // JSON as typed, but the value with a double quote breaks the resolved text: its issues
  // have no place in the editor.
  const json quoted = call("grpc_validate_message", validate(R"({"name": "{{q}}"})"));
  ASSERT_TRUE(quoted.contains("ok")) << quoted.dump();
  // The resolved text is `{"name": "a"b"}`. Text that does not parse is still an `ok` reply, with
  // `valid` false and the reason among the issues.
  EXPECT_EQ(quoted["ok"]["valid"], false);
  ASSERT_EQ(quoted["ok"]["issues"].size(), 1u);
  const json& issue = quoted["ok"]["issues"][0];
  EXPECT_TRUE(issue["message"].get<std::string>().starts_with("Not valid JSON: ")) << issue.dump();
  for (const char* place : {"line", "column", "from", "to"}) EXPECT_TRUE(issue[place].is_null()) << place;

  // Sixteen newer loads push the first out of the cache.
  for (int i = 0; i < 16; ++i) load("greeter" + std::to_string(i) + ".proto");
  // The first key is now unknown to both commands, though its file is still on disk: they look in
  // the cache and do not load the file again.
  EXPECT_EQ(call("grpc_sample_message", {{"descriptorKey", key}, {"service", "hello.Greeter"}, {"method", "Ping"}}),
            not_loaded);
  EXPECT_EQ(call("grpc_validate_message", validate("{}")), not_loaded);
}

}  // namespace
}  // namespace corvanite::desktop
