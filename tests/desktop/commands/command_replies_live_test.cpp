// The real commands through the dispatcher (command_replies_fixture.h): the live sessions: MQTT, Socket.IO, GraphQL subscriptions and the GraphQL tools.

#include <fstream>

#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "tests/desktop/commands/command_replies_fixture.h"

namespace corvanite::desktop {
namespace {

// The two ways of ending differ in what they answer: closing a tab gives null, while unsubscribing
// tells by true or false whether there was a subscription to end.
TEST_F(CommandRepliesTest, LiveSessionFamily) {
  // A tab without sessions hangs up nothing and answers null, like one with sessions.
  const ReplyCase cases[] = {
      {"live_close_tab", {{"sessionId", "tab-without-sessions"}}, json({{"ok", nullptr}})},
      {"live_close_tab", json::object(), "refused"},
      {"graphql_unsubscribe", {{"sessionId", "tab-without-sessions"}}, json({{"ok", false}})},
      {"graphql_unsubscribe", json::object(), "refused"},
  };
  expect_replies(cases);

  // The body is left empty, so the first subscribe fails for want of a subscription and the
  // address plays no part in the expected error.
  RequestTabState tab;
  tab.id = "tab-1";
  tab.protocol = RequestProtocol::Graphql;
  tab.url = "ws://127.0.0.1:9/graphql";
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // The first case has a usable channel and fails on the tab's content, which is an `error`. The
  // second lacks `onEvent` and is refused.
  const ReplyCase subscribe_cases[] = {
      {"graphql_subscribe", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:1"}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Write a subscription first, e.g. subscription { countdown(from: 5) }"}})x")},
      {"graphql_subscribe", {{"tab", tab_json}}, "refused"},
  };
  expect_replies(subscribe_cases);

  // A subscription to the demo API, ended by the user.
  tab.url = "corvanite://debug/graphql";
  // The tab keeps its id `tab-1`, which is the session id that the unsubscribe case needs.
  tab.body = "subscription { ticker { seq } }";
  const json demo_json = json::parse(reader::to_json(tab).dump());
  // The order is essential: unsubscribing answers true just because the case before it opened the
  // subscription.
  const ReplyCase demo_cases[] = {
      {"graphql_subscribe", {{"tab", demo_json}, {"onEvent", "__CHANNEL__:2"}}, "ok"},
      {"graphql_unsubscribe", {{"sessionId", "tab-1"}}, json({{"ok", true}})},
  };
  expect_replies(demo_cases);
}

TEST_F(CommandRepliesTest, MqttStartDemoBrokerAnswersOneUrl) {
  // The fixture's broker takes a free port; a second start finds it running.
  const json first = call("mqtt_start_demo_broker", json::object());
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  // The test compares the start of the URL, since the port differs from run to run.
  EXPECT_TRUE(first["ok"].get<std::string>().starts_with("mqtt://localhost:")) << first.dump();
  EXPECT_EQ(call("mqtt_start_demo_broker", json::object()), first);
}

// Runs the commands first without a session, to see which checks come before the connection check,
// and then again on a real connection with the same session id.
TEST_F(CommandRepliesTest, MqttSessionCommands) {
  const json not_connected =
      json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Not connected. Click Connect first."}})x");
  // A complete and valid set of arguments. The cases below change one value at a time, so an
  // answer can be traced to that value.
  const json publish_args = {{"sessionId", "tab-m"}, {"topic", "a"}, {"payload", "x"}, {"format", "text"},
                             {"qos", 0},            {"retain", false}, {"note", nullptr}};
  auto with = [&](const char* key, json value) {
    json args = publish_args;
    args[key] = std::move(value);
    return args;
  };
  // `with` can replace a value but not remove one, so the case without `retain` needs its own
  // copy.
  json without_retain = publish_args;
  without_retain.erase("retain");
  // The limits for `qos` lie in two places. 3 is read without trouble and then rejected with a
  // message of its own, before the missing connection is noticed. 256 and 1.5 do not pass the
  // reading of arguments and are refused. The format name is case-sensitive, so `JSON` is refused.
  const ReplyCase cases[] = {
      {"mqtt_publish", publish_args, not_connected},
      {"mqtt_publish", with("qos", 3),
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"QoS must be 0, 1 or 2 (got 3)"}})x")},
      {"mqtt_publish", with("qos", 256), "refused"},
      {"mqtt_publish", with("qos", 1.5), "refused"},
      {"mqtt_publish", with("format", "JSON"), "refused"},
      {"mqtt_publish", without_retain, "refused"},
      {"mqtt_subscribe", {{"sessionId", "tab-m"}, {"filters", json::array()}}, json({{"ok", nullptr}})},
      {"mqtt_subscribe", {{"sessionId", "tab-m"}, {"filters", json::array({{{"qos", 1}}})}}, "refused"},
      {"mqtt_subscribe", {{"sessionId", "tab-m"}, {"filters", json::array({{{"topic", "a/#"}}})}}, not_connected},
      {"mqtt_unsubscribe", {{"sessionId", "tab-m"}, {"topics", json::array({"a"})}}, not_connected},
      {"mqtt_disconnect", {{"sessionId", "tab-m"}}, json::parse(R"({"ok":false})")},
      {"mqtt_connect", {{"tab", {{"id", "tab-m"}, {"url", " "}}}, {"onEvent", "no channel"}}, "refused"},
  };
  // An empty list of filters succeeds even without a connection, since there is nothing to
  // subscribe to. A filter needs its `topic`, but may leave out `qos`: that case gets as far as
  // the connection check.
  expect_replies(cases);

  // The same commands on a session with the demo broker (on the fixture's free port).
  const json started = call("mqtt_start_demo_broker", json::object());
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  RequestTabState tab;
  tab.id = "tab-m";
  // The broker's port is known just from its reply, so the tab takes the URL from there.
  tab.url = started["ok"].get<std::string>();
  tab.protocol = RequestProtocol::Mqtt;
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // Connecting has to come first, as the other commands look the session up by the id `tab-m`. The
  // filter `a/#` also covers the topic `a` itself, to which the message is published, and
  // unsubscribing names the same filter text. Disconnecting now answers true, where it answered
  // false before.
  const ReplyCase connected[] = {
      {"mqtt_connect", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:1"}}, "ok"},
      {"mqtt_subscribe", {{"sessionId", "tab-m"}, {"filters", json::array({{{"topic", "a/#"}, {"qos", 1}}})}}, "ok"},
      {"mqtt_publish", with("qos", 1), "ok"},
      {"mqtt_unsubscribe", {{"sessionId", "tab-m"}, {"topics", json::array({"a/#"})}}, "ok"},
      {"mqtt_disconnect", {{"sessionId", "tab-m"}}, json::parse(R"({"ok":true})")},
  };
  expect_replies(connected);
}

TEST_F(CommandRepliesTest, SocketIoFamily) {
  // The server's port is needed for the URL, and the error text is shown if the start fails.
  auto port = start_test_server_on_first_use(engine);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  RequestTabState tab;
  tab.id = "tab-s";
  tab.url = "http://127.0.0.1:" + std::to_string(*port);
  tab.protocol = RequestProtocol::Socketio;
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // Starts from a valid emit and lays `extra` over it, so a case can replace a default such as
  // `format` or add an optional argument such as `ackTimeoutMs`.
  auto emit_args = [](json extra) {
    json args = {{"sessionId", "tab-s"}, {"event", "echo"}, {"payload", R"({"a":1})"}, {"format", "json"},
                 {"spread", false}};
    // `emit_args({})` passes a null value, which has no items to walk, so the defaults stay as
    // they are.
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  };
  // The session goes from not connected to connected and back within this list, so the order of
  // the cases is part of the test. The reserved event name `connect` is reported ahead of the
  // missing connection. 4294967296 is one more than an unsigned 32-bit number can hold and is
  // refused as a timeout. An emit without `spread` is refused too.
  const ReplyCase cases[] = {
      {"socketio_disconnect", {{"sessionId", "tab-s"}}, json::parse(R"({"ok":false})")},
      {"socketio_emit", emit_args({}),
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Not connected. Click Connect first."}})x")},
      {"socketio_emit", emit_args({{"event", "connect"}, {"format", "hex"}}),
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"'connect' is reserved by Socket.IO and cannot be emitted; use another event name"}})x")},
      {"socketio_emit", {{"sessionId", "tab-s"}, {"event", "echo"}, {"payload", ""}, {"format", "json"}}, "refused"},
      {"socketio_emit", emit_args({{"format", "JSON"}}), "refused"},
      {"socketio_emit", emit_args({{"ackTimeoutMs", 4294967296LL}}), "refused"},
      {"socketio_connect", {{"tab", tab_json}, {"onEvent", "no channel"}}, "refused"},
      {"socketio_connect", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:1"}}, "ok"},
      {"socketio_emit", emit_args({{"ackTimeoutMs", 500}, {"note", nullptr}}),
       json::parse(R"({"ok":{"bytes":7,"unresolved_variables":[]}})")},
      {"socketio_emit", emit_args({{"payload", "{{who}}"}, {"format", "text"}, {"ackTimeoutMs", nullptr}}),
       json::parse(R"({"ok":{"bytes":7,"unresolved_variables":["who"]}})")},
      {"socketio_disconnect", {{"sessionId", "tab-s"}}, json::parse(R"({"ok":true})")},
  };
  // Both successful emits count 7 bytes: `{"a":1}` is 7 characters long, and so is `{{who}}`,
  // which has no value and is sent as typed. Null for `note` or `ackTimeoutMs` is accepted in
  // place of a value.
  expect_replies(cases);
  // Connects again under the same session id, which works because the last case ended the earlier
  // session. This time the content of the reply is checked.
  const json connected = call("socketio_connect", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  EXPECT_EQ(connected["ok"]["session_id"], "tab-s");
  EXPECT_EQ(connected["ok"]["details"].size(), 7u);
  EXPECT_TRUE(connected["ok"]["tls"].is_null());
  // Closing the tab ends the session that was just opened, and the answer is null as it is for a
  // tab without one.
  EXPECT_EQ(call("live_close_tab", {{"sessionId", "tab-s"}}), json({{"ok", nullptr}}));
}

TEST_F(CommandRepliesTest, GraphqlValidateFamily) {
  auto schema = build_schema_from_sdl("type Query { country(code: ID!): Country }\ntype Country { name: String }");
  ASSERT_TRUE(schema) << schema.error().message;
  // The schema is put straight into the cache that graphql_validate reads, so the test needs
  // neither a server nor a schema file.
  engine.graphql_schemas->put("countries", std::make_shared<const GraphqlSchema>(std::move(*schema)));
  // The field `nme` is a misspelling of `name`. The argument `code: 1` is fine, because GraphQL
  // accepts an integer for an ID.
  const json with_schema = {{"schemaKey", "countries"},
                            {"query", "{ country(code: 1) { nme } }"},
                            {"variables", ""},
                            {"operationName", ""}};
  auto checked = call("graphql_validate", with_schema);
  ASSERT_TRUE(checked.contains("ok")) << checked.dump();
  // The text is compared, so the order of the keys is fixed along with their values. `nme` starts
  // after 21 characters of the query, which gives `from` 21, `to` 24 and `column` 22.
  EXPECT_EQ(checked["ok"].dump(),
            R"({"diagnostics":[{"message":"Cannot query field \"nme\" on type \"Country\". Did you mean \"name\"?",)"
            R"("severity":"error","target":"query","line":1,"column":22,"from":21,"to":24}],)"
            R"("operations":[{"name":null,"kind":"query","line":1,"variables":[]}],"selected":0,"syntax_ok":true,)"
            R"("schema_checked":true,"error_count":1,"warning_count":0})");

  // A key the cache does not hold, or none, checks without a schema.
  for (const json& key : {json("no-such-schema"), json(nullptr)}) {
    // The rest of the arguments stay the same, so the misspelled field is still in the query.
    json args = with_schema;
    args["schemaKey"] = key;
    auto unchecked = call("graphql_validate", args);
    ASSERT_TRUE(unchecked.contains("ok")) << unchecked.dump();
    // The reply says that no schema was used. The misspelled field then goes unreported, and a
    // caller must not read the empty list as proof that the fields exist.
    EXPECT_FALSE(unchecked["ok"]["schema_checked"].get<bool>());
    EXPECT_TRUE(unchecked["ok"]["diagnostics"].empty());
  }
  // Evicted by sixteen newer schemas.
  for (int i = 0; i < 16; ++i) {
    engine.graphql_schemas->put("newer-" + std::to_string(i), std::make_shared<const GraphqlSchema>());
  }
  // The key that worked at the start of the test now behaves like an unknown one: the reply is
  // still `ok`, just without the schema check. graphql_complete differs and answers an unknown key
  // with an error.
  EXPECT_FALSE(call("graphql_validate", with_schema)["ok"]["schema_checked"].get<bool>());

  // Two operations and an empty name: nothing selected, the Variables not read.
  auto two = call("graphql_validate", {{"query", "query A { a } query B { b }"},
                                       {"variables", "not json"},
                                       {"operationName", ""}});
  ASSERT_TRUE(two.contains("ok")) << two.dump();
  EXPECT_TRUE(two["ok"]["selected"].is_null());
  EXPECT_TRUE(two["ok"]["diagnostics"].empty());

  // Quotes and line feeds inside messages come back escaped and read back whole.
  auto escaped = call("graphql_validate", {{"query", "query Q($v: String!) { a(x: $v) }"},
                                           {"variables", "{\"v\": 1, \"a\\\"\\nb\": 2}"},
                                           {"operationName", "Q"}});
  ASSERT_TRUE(escaped.contains("ok")) << escaped.dump();
  // The count is asserted before the first entry is read by index. The variable's name in the JSON
  // text is a, a double quote, a line feed and b, so it has to survive being unescaped, put into a
  // message and escaped again.
  ASSERT_EQ(escaped["ok"]["diagnostics"].size(), 2u) << escaped.dump();
  EXPECT_EQ(escaped["ok"]["diagnostics"][0]["message"],
            "\"a\"\nb\" is not a variable of operation \"Q\"; it is sent but unused.");

  // `operationName` must be present even when it is empty, whereas `schemaKey` may be left out.
  const ReplyCase cases[] = {
      {"graphql_validate", {{"query", "{ a }"}, {"variables", ""}}, "refused"},
      {"graphql_validate", {{"query", "{ a }"}, {"variables", ""}, {"operationName", ""}}, "ok"},
  };
  expect_replies(cases);
}

// Fetching reads a schema file and stores the result under a key; the completion cases then use
// that key, so the fetch has to succeed first.
TEST_F(CommandRepliesTest, GraphqlFetchSchemaAndCompleteFamily) {
  const std::filesystem::path sdl = dir / "countries.graphql";
  // The quoted text above the field comes back as `info` in the completions, and `@deprecated`
  // sets the `deprecated` flag of `name`. The file is closed at the end of the statement, before
  // the command reads it.
  std::ofstream(sdl) << "type Query {\n  \"One country\"\n  country(code: ID!): Country\n}\n"
                        "type Country { name: String @deprecated }\n";
  RequestTabState tab;
  tab.id = "tab-g";
  tab.protocol = RequestProtocol::Graphql;
  tab.graphql.schema_source = GraphqlSchemaSource::SdlFile;
  tab.graphql.schema_file = sdl.string();
  auto fetched = call("graphql_fetch_schema", {{"tab", json::parse(reader::to_json(tab).dump())}});
  ASSERT_TRUE(fetched.contains("ok")) << fetched.dump();
  // The key is made from the kind of source and the path, so the test can work it out without
  // reading it from the reply.
  const std::string key = "sdl|" + sdl.string();
  EXPECT_EQ(fetched["ok"]["key"], key);
  EXPECT_EQ(fetched["ok"]["type_count"], 7);  // Query, Country and the five built-in scalars

  // A path of blanks counts as no file chosen. The tab has to be written to JSON again, since the
  // earlier call got a copy of its old state.
  tab.graphql.schema_file = " ";
  const json no_file = {{"tab", json::parse(reader::to_json(tab).dump())}};
  // After `{ ` the fields of the query type are offered, followed by `__typename`, `__schema` and
  // `__type`. Inside `country` the last two are missing, because they belong to the query root.
  // After the word `query` there is nothing to offer, and the answer is an empty list and not an
  // error.
  const ReplyCase cases[] = {
      {"graphql_fetch_schema", no_file,
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"Choose a schema file (.graphql / .graphqls / .gql) in Settings → Schema"}})")},
      {"graphql_fetch_schema", json::object(), "refused"},
      {"graphql_complete", {{"schemaKey", key}, {"query", "{ "}, {"offset", 2}},
       json::parse(R"({"ok":{"from":2,"to":2,"items":[)"
                   R"({"label":"country","kind":"field","detail":"(code: ID!): Country","info":"One country","deprecated":false},)"
                   R"({"label":"__typename","kind":"field","detail":"String!","info":"The name of the object type","deprecated":false},)"
                   R"({"label":"__schema","kind":"field","detail":"__Schema!","info":"Introspection","deprecated":false},)"
                   R"({"label":"__type","kind":"field","detail":"(name: String!): __Type","info":"Introspection","deprecated":false}]}})")},
      {"graphql_complete", {{"schemaKey", key}, {"query", "{ country { "}, {"offset", 4294967295u}},
       json::parse(R"({"ok":{"from":12,"to":12,"items":[)"
                   R"({"label":"name","kind":"field","detail":"String","info":null,"deprecated":true},)"
                   R"({"label":"__typename","kind":"field","detail":"String!","info":"The name of the object type","deprecated":false}]}})")},
      {"graphql_complete", {{"schemaKey", key}, {"query", "query "}, {"offset", 6}},
       json::parse(R"({"ok":{"from":6,"to":6,"items":[]}})")},
      {"graphql_complete", {{"schemaKey", ""}, {"query", "{ "}, {"offset", 2}},
       json::parse(R"({"error":{"kind":"NotFound","message":"The schema is not loaded; click Fetch Schema"}})")},
      {"graphql_complete", {{"schemaKey", "never-loaded"}, {"query", "{ "}, {"offset", 2}},
       json::parse(R"({"error":{"kind":"NotFound","message":"The schema is not loaded; click Fetch Schema"}})")},
      {"graphql_complete", {{"schemaKey", key}, {"query", "{ "}, {"offset", -1}}, "refused"},
      {"graphql_complete", {{"schemaKey", key}, {"query", "{ "}, {"offset", 4294967296ull}}, "refused"},
      {"graphql_complete", {{"schemaKey", key}, {"query", "{ "}, {"offset", 1.5}}, "refused"},
      {"graphql_complete", {{"query", "{ "}, {"offset", 2}}, "refused"},
  };
  // The offset is an unsigned 32-bit number. Its largest value, 4294967295, is accepted and cut
  // back to the end of the text, which is 12 for `{ country { `. One more than that, a negative
  // number or a fraction is refused. An empty or unknown `schemaKey` is a NotFound error, while
  // leaving it out is a refusal.
  expect_replies(cases);
}

}  // namespace
}  // namespace corvanite::desktop
