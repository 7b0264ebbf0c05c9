// The real commands, called through the dispatcher on a real engine (temporary data
// folder, in-memory keychain), one test per command family, each a table of calls and
// their replies. Every reply of the run is also written, when CORVANITE_REPLY_DUMP names a
// file, as [{"command", "args", "reply": {"ok"|"error"|"refused": ...}}] for the
// interface's schema test, which checks each against the generated JSON schema.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <span>

#include <gtest/gtest.h>

#include "core/oauth/token_store.h"
#include "core/chaining/chain_responses.h"
#include "core/http/cookies/cookie_store.h"
#include "core/models/request_tab.h"
#include "core/protocols/graphql/schema/schema_from_sdl.h"
#include "core/protocols/live/graphql_schema_cache.h"
#include "core/runtime/runtime.h"
#include "core/servers/demo/grpc/demo_protos.h"
#include "core/servers/local_server_registry.h"
#include "core/servers/test_server/test_server.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/environments.h"
#include "core/storage/history.h"
#include "core/storage/secret_vault.h"
#include "desktop/bridge/command_call.h"
#include "core/url/url.h"
#include "desktop/bridge/command_table.h"
#include "tests/core/http/loopback_server.h"
#include "tests/core/transfer/import_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace corvanite::desktop {
namespace {

// Ordered, so that the replies keep the members in the order the writers put them.
using json = nlohmann::ordered_json;

//! The window side of `app_ready`: counts the requests to show the main window.
struct CountingApp : AppHandle {
  // Counts calls and not just whether one came, so that a window shown twice would fail the test.
  int shown = 0;
  void show_main_window() override { ++shown; }
};

// Read in binary, so the text is what the file holds on any platform. A file that cannot be opened
// gives an empty string.
std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

//! One call and its reply: the whole reply, or only the reply's kind ("ok", "error" or
//! "refused") when `expected` is that word.
struct ReplyCase {
  std::string command;
  json args;
  // A JSON string is read as the kind alone. The two forms cannot be mixed up, because a whole
  // reply is an object with one member.
  json expected;
};

// Sends calls through the real command table. gtest makes a new fixture object for each test, so
// what one test does to the window counter is not seen by the next; the recorded replies are the
// exception and are kept for the whole run.
class CommandRepliesTest : public testing::EngineFixture {
 protected:
  //! The reply as {"ok": value}, {"error": {kind, message}} or {"refused": text}.
  CommandReply dispatch(const std::string& name, const json& args) {
    // A command may answer after `dispatch_call` has returned, from another thread, so the reply
    // is fetched through a promise.
    std::promise<CommandReply> promise;
    auto future = promise.get_future();
    CommandCall c;
    c.name = name;
    c.args = args;
    // The handler refers to the local `promise`, so this function must not return before the reply
    // is in. It may be called once: a second `set_value` throws.
    c.reply = ReplyHandle([&promise](CommandReply r) { promise.set_value(std::move(r)); });
    // The call gets pointers to the engine, the app and the runtime; all of them belong to the
    // fixture or its engine and outlive the call.
    dispatch_call(app_command_table(), CommandEnv{&engine, &app_, engine.runtime.get()}, std::move(c));
    // A minute without a reply is recorded as a failure with the command's name. `get` then waits
    // on for the reply, since the handler still refers to `promise`.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    return future.get();
  }

  //! A raw-byte command's reply: {"bytes": text} or the error / refusal as `call` gives
  //! it. Not dumped: the schema describes the typed commands only.
  json call_raw(const std::string& name, json args) {
    auto reply = dispatch(name, args);
    // The bytes are copied with their length, zeros included, so tests compare pieces of a given
    // length and not C strings.
    if (auto* bytes = std::get_if<BytesReply>(&reply)) return {{"bytes", std::string(bytes->bytes.begin(), bytes->bytes.end())}};
    // Going through the text turns the reply's value into this file's ordered JSON with the
    // members in the order they were written.
    if (auto* err = std::get_if<ErrorReply>(&reply)) return {{"error", json::parse(err->value.dump())}};
    if (auto* refused = std::get_if<Rejection>(&reply)) return {{"refused", refused->text}};
    // A command that gave a typed reply where bytes were due shows up under a key that none of the
    // tests look for.
    return {{"json", true}};
  }

  json call(const std::string& name, json args) {
    auto reply = dispatch(name, args);
    json out;
    // The value is written out and parsed again, so tests see what the interface would read and
    // not the types behind it.
    if (auto* ok = std::get_if<JsonReply>(&reply)) out = {{"ok", json::parse(ok->value.dump())}};
    else if (auto* err = std::get_if<ErrorReply>(&reply)) out = {{"error", json::parse(err->value.dump())}};
    else if (auto* refused = std::get_if<Rejection>(&reply)) out = {{"refused", refused->text}};
    else out = {{"bytes", true}};
    // The call is recorded before anyone compares its reply, so errors, refusals and unexpected
    // answers are in the dump too.
    dump().push_back({{"command", name}, {"args", args}, {"reply", out}});
    return out;
  }

  void expect_replies(std::span<const ReplyCase> cases) {
    // The cases run in the order of the table on the same engine. Many tables need this: a delete
    // that answers true is followed by the same delete answering false.
    for (const auto& c : cases) {
      // Failures inside the loop are reported with the command and its arguments, as the line
      // number is the same for each case.
      SCOPED_TRACE(c.command + " " + c.args.dump());
      const json reply = call(c.command, c.args);
      // The reply has a single member, so its first key is the kind.
      if (c.expected.is_string()) EXPECT_EQ(reply.begin().key(), c.expected.get<std::string>()) << reply.dump();
      else EXPECT_EQ(reply, c.expected);
    }
  }

  //! The replies of every test of the run, rewritten whole after each test.
  static json& dump() {
    // Static in a function, because the fixture object itself does not last longer than one test.
    static json replies = json::array();
    return replies;
  }

  // Writes nothing when the variable is unset or empty. Rewriting the whole array after each test
  // keeps the file valid JSON even if a later test ends the process.
  void TearDown() override {
    const char* path = std::getenv("CORVANITE_REPLY_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream file(path, std::ios::trunc);
    file << dump().dump(2) << "\n";
    ASSERT_TRUE(file.good()) << path;
  }

  // Passed to each call as the app's window side; `app_ready` reaches it through the CommandEnv.
  CountingApp app_;
};

TEST_F(CommandRepliesTest, AppFamily) {
  // An unknown environment or server kind has the right type and is judged by the command, so it
  // is an error. Only the call without `envId` is refused.
  const ReplyCase cases[] = {
      {"app_ready", json::object(), json({{"ok", nullptr}})},
      {"set_active_environment", {{"envId", "env-staging"}}, "ok"},
      {"set_active_environment", {{"envId", "env-none"}}, "error"},
      {"set_active_environment", json::object(), "refused"},
      {"toggle_local_server", {{"serverKind", "Proxy"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"Unknown local server kind: 'Proxy'"}})")},
  };
  expect_replies(cases);
  // One `app_ready` was sent, and no other command may bring the window up.
  EXPECT_EQ(app_.shown, 1);
  auto health = call("get_engine_health", json::object());
  ASSERT_TRUE(health.contains("ok")) << health.dump();
  EXPECT_EQ(health["ok"]["status"], "Healthy");
  // The first key is checked because the order of the members is part of the reply.
  EXPECT_EQ(health["ok"].begin().key(), "status");
  // The failed and the refused attempts to switch left the environment chosen first in place.
  EXPECT_EQ(health["ok"]["active_environment"]["id"], "env-staging");
}

TEST_F(CommandRepliesTest, EnvironmentFamily) {
  // The second variable is written as a bare array, its values in the order of the members named
  // in the first. `storage_value` is sent empty for both; where the secret ends up is for the save
  // to decide.
  const json variables = json::parse(R"([
      {"id":"v1","key":"API_TOKEN","value":"s3cret","storage_value":"","is_secret":true,"enabled":true,
       "description":"token"},
      ["v2","BASE_URL","http://127.0.0.1:9","",false,true,""]])");
  auto saved = call("upsert_environment", {{"envId", nullptr}, {"name", "Replies"}, {"isActive", false},
                                           {"variables", variables}, {"color", "#112233"}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  // The id is made by the save, since `envId` was null, and is needed by the calls below.
  const std::string env_id = saved["ok"]["id"];
  EXPECT_EQ(saved["ok"]["variables"].size(), 2u);

  // Compare the second and third case: an id that is not found is an "error", an absent `varKey`
  // is "refused". An upsert without `variables` is refused too, and not read as an empty list.
  const ReplyCase cases[] = {
      {"list_environment_details", json::object(), "ok"},
      {"inspect_environment_secret", {{"envId", "no-such-env"}, {"varKey", "X"}}, "error"},
      {"inspect_environment_secret", {{"envId", env_id}}, "refused"},
      {"get_raw_environment_sqlite_json", {{"envId", "no-such-env"}}, "error"},
      {"upsert_environment", {{"envId", nullptr}, {"name", "No variables"}}, "refused"},
  };
  expect_replies(cases);
  auto inspected = call("inspect_environment_secret", {{"envId", env_id}, {"varKey", "API_TOKEN"}});
  ASSERT_TRUE(inspected.contains("ok")) << inspected.dump();
  // The inspection goes to the keychain, which is held in memory here, and gives the value in
  // clear.
  EXPECT_EQ(inspected["ok"]["resolved_keychain_value"], "s3cret");
  auto raw = call("get_raw_environment_sqlite_json", {{"envId", env_id}});
  ASSERT_TRUE(raw["ok"].is_string());
  // The raw JSON is what SQLite holds, so the secret must not occur anywhere in it.
  EXPECT_EQ(raw["ok"].get<std::string>().find("s3cret"), std::string::npos);
  auto remaining = call("delete_environment", {{"envId", env_id}});
  ASSERT_TRUE(remaining.contains("ok")) << remaining.dump();
  for (const auto& environment : remaining["ok"]) EXPECT_NE(environment["id"], env_id);
}

TEST_F(CommandRepliesTest, HistoryFamily) {
  // Starts from an empty table: the search below expects exactly one entry and the clearing
  // exactly two.
  exec_sql("DELETE FROM history_entries");
  HistoryInsert insert;
  insert.method = HttpMethod::Post;
  insert.url = "http://127.0.0.1:9/orders";
  insert.status_code = 201;
  KeyValueRow accept;
  accept.key = "Accept";
  accept.value = "application/json";
  insert.request_headers = {accept};
  insert.response_body = R"({"order":"ord_1"})";
  // Written through the storage function, without a real send; nothing needs to listen on the
  // URL's port.
  auto entry = insert_history_entry(storage(), insert);
  ASSERT_TRUE(entry) << entry.error().message;

  auto found = call("search_history", {{"query", "orders"}, {"limit", 10}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  ASSERT_EQ(found["ok"]["entries"].size(), 1u);
  // The enum value Post is answered as the method's usual spelling in capitals.
  EXPECT_EQ(found["ok"]["entries"][0]["method"], "POST");
  // Both refusals concern the arguments: a negative limit, and a search without its `query`. A
  // query that matches nothing is not tested here.
  const ReplyCase cases[] = {
      {"search_history", {{"query", "orders"}, {"limit", -1}}, "refused"},
      {"search_history", {{"limit", 10}}, "refused"},
      {"delete_history_entry", {{"entryId", entry->id}}, json({{"ok", true}})},
      {"delete_history_entry", {{"entryId", entry->id}}, json({{"ok", false}})},
  };
  expect_replies(cases);
  // The table above deleted the one entry, so these two are what `clear_history` counts.
  ASSERT_TRUE(insert_history_entry(storage(), insert));
  ASSERT_TRUE(insert_history_entry(storage(), insert));
  const ReplyCase clearing[] = {
      {"clear_history", json::object(), json({{"ok", 2}})},
      {"clear_history", json::object(), json({{"ok", 0}})},
  };
  expect_replies(clearing);
}

TEST_F(CommandRepliesTest, HttpFamily) {
  // A real send against the built-in test server on a port of the test's choosing.
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  // Port 0 was given for the slot, so the system picks a free one, and the port really taken has
  // to be read from the started server.
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  RequestTabState tab = new_request_tab("tab-replies", "Replies");
  tab.url = "http://127.0.0.1:" + std::to_string(port) + "/__debug/fast-ok";
  // A send takes two channels, one for events and one for the streamed body. Channels travel as
  // strings of the form "__CHANNEL__:n".
  auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                            {"onEvent", "__CHANNEL__:1"},
                                            {"onStream", "__CHANNEL__:2"}});
  ASSERT_TRUE(sent.contains("ok")) << sent.dump();
  EXPECT_EQ(sent["ok"]["status_code"], 200);

  // The jar holds what a response set; clearing empties both the jar and cookies.json.
  store_set_cookies(*engine.http.cookies, url::parse_url("http://127.0.0.1/app/login").value(),
                    {"sid=abc; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT; HttpOnly", "theme=dark"}, true);
  // The send is over by now, so there is nothing to cancel and the answer is false. An empty
  // object is not a tab and is refused. In the list, a cookie without a Domain attribute has an
  // empty `domain`, and one without Expires has a null `expires`.
  const ReplyCase cases[] = {
      {"cancel_http_request", {{"requestId", "tab-replies"}}, json({{"ok", false}})},
      {"cancel_http_request", json::object(), "refused"},
      {"execute_http_request", {{"tab", json::object()}, {"onEvent", "__CHANNEL__:1"}, {"onStream", "__CHANNEL__:2"}},
       "refused"},
      {"list_cookies", json::object(), json::parse(R"({"ok":[
          {"name":"sid","value":"abc","domain":"","path":"/","expires":"2099-10-21 7:28:00.0 +00:00:00",
           "secure":false,"http_only":true},
          {"name":"theme","value":"dark","domain":"","path":"/","expires":null,"secure":false,"http_only":false}]})")},
  };
  expect_replies(cases);
  // The jar is written to disk as well. The same search after the clearing must find nothing.
  EXPECT_NE(read_file_text(engine.data_dir / "cookies.json").find("sid"), std::string::npos);
  const ReplyCase clearing[] = {
      {"clear_cookies", json::object(), json({{"ok", nullptr}})},
      {"list_cookies", json::object(), json({{"ok", json::array()}})},
  };
  expect_replies(clearing);
  EXPECT_EQ(read_file_text(engine.data_dir / "cookies.json").find("sid"), std::string::npos);
  // The test started this server itself and stops it again.
  stop_debug_server(*local_server(engine, kTestServerId));
}

TEST_F(CommandRepliesTest, NetworkFamily) {
  // The settings as they stand are read first; the cases send them back and use this whole reply
  // as the expected answer.
  auto network = call("get_global_network_settings", json::object());
  ASSERT_TRUE(network.contains("ok")) << network.dump();
  // Setting the settings answers with them. Null is refused and does not mean "back to the
  // defaults". The last read shows that the refused calls changed nothing.
  const ReplyCase cases[] = {
      {"set_global_network_settings", {{"network", network["ok"]}}, network},
      {"set_global_network_settings", json::object(), "refused"},
      {"set_global_network_settings", {{"network", nullptr}}, "refused"},
      {"get_global_network_settings", json::object(), network},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, BodyToggleFamily) {
  // Builds the refusal for a `language` outside the four names. They are matched exactly, so
  // "JSON" is turned down just as "toml" is.
  const auto unknown_language = [](std::string_view language) {
    return json({{"refused", "invalid args `language` for command `strip_disabled_body_paths`: unknown variant `" +
                                 std::string(language) + "`, expected one of `json`, `xml`, `html`, `yaml`"}});
  };
  // The rest of the text is kept as typed, placeholders such as {{x}} included. In {"a": hello
  // world} the word `hello` ends at column 11 and `world` starts at 13, where a comma or brace was
  // due, hence "column 13". Empty `paths` must be sent as an empty array, for a missing one is
  // refused.
  const ReplyCase cases[] = {
      // The stripped text is a JSON string, also when it is itself a JSON object.
      {"strip_disabled_body_paths", {{"text", "{\"a\": 1, \"b\": 2}"}, {"language", "json"}, {"paths", {"/b", "b"}}},
       json({{"ok", "{\"a\": 1}"}})},
      {"strip_disabled_body_paths", {{"text", "a: 1\nb: {{x}}\n"}, {"language", "yaml"}, {"paths", {"/a"}}},
       json({{"ok", "b: {{x}}\n"}})},
      {"strip_disabled_body_paths", {{"text", "{\"a\": hello world}"}, {"language", "json"}, {"paths", {"/a"}}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"The JSON body is not valid JSON (line 1, column )"
                   R"(13: expected ',' or '}'), so unticked keys cannot be removed. Fix the JSON or re-tick every )"
                   R"(key."}})")},
      {"strip_disabled_body_paths", {{"text", "{}"}, {"language", "JSON"}, {"paths", json::array()}},
       unknown_language("JSON")},
      {"strip_disabled_body_paths", {{"text", "{}"}, {"language", "toml"}, {"paths", json::array()}},
       unknown_language("toml")},
      {"strip_disabled_body_paths", {{"text", "{}"}, {"language", "xml"}},
       json({{"refused", "invalid args `paths` for command `strip_disabled_body_paths`: command "
                         "strip_disabled_body_paths missing required key paths"}})},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, BeautifyAndCodeSnippet) {
  // The URL holds a variable that no environment defines: the snippet keeps {{missing}} as typed
  // and lists the name as unresolved.
  RequestTabState tab = new_request_tab("t", "T");
  tab.url = "http://127.0.0.1:9/x?q={{missing}}";
  tab.auth.type = AuthType::None;
  // Milliseconds here and seconds in curl: 1500 becomes `--max-time 1.5`.
  tab.network.timeout_ms = 1500;
  // The same tab with another protocol. It still reads as a tab, so the snippet command answers
  // with an error and does not refuse it.
  json graphql_tab = json::parse(reader::to_json(tab).dump());
  graphql_tab["protocol"] = "graphql";
  // A placeholder where a value is due counts as valid JSON. "[1,2,]" is laid out all the same but
  // marked invalid; its columns are [ 1, 1 2, comma 3, 2 4, comma 5, ] 6, so the trailing comma is
  // reported at the bracket that follows it.
  const ReplyCase cases[] = {
      {"format_json_body", {{"text", "{\"id\": {{userId}}}"}},
       json({{"ok", {{"text", "{\n  \"id\": {{userId}}\n}"}, {"valid_json", true}, {"error", nullptr}}}})},
      {"format_json_body", {{"text", "[1,2,]"}},
       json({{"ok", {{"text", "[\n  1,\n  2,\n]"}, {"valid_json", false}, {"error", "Line 1, column 6: trailing comma"}}}})},
      {"format_json_body", json::object(), "refused"},
      {"generate_code_snippet", {{"tab", json::parse(reader::to_json(tab).dump())}},
       json({{"ok",
              {{"curl", "curl \\\n  --location \\\n  --max-redirs 10 \\\n  'http://127.0.0.1:9/x?q={{missing}}' "
                        "\\\n  --compressed \\\n  --max-time 1.5"},
               {"unresolved_variables", {"missing"}},
               {"network_source", "Request"},
               {"auth_source", "No Auth"},
               {"auth_warning", nullptr}}}})},
      {"generate_code_snippet", {{"tab", graphql_tab}}, "error"},
      {"generate_code_snippet", json::object(), "refused"},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, RevealAuthSecret) {
  // The vault's key has no "$keychain:" in front; that prefix marks a reference to it in the
  // values the command is given.
  ASSERT_TRUE(set_secret(storage().vault, "auth:req:req-1:basic.password", "hunter2"));
  // A value without the prefix comes back unchanged. A reference outside "auth:" is turned down by
  // its name alone, with a message that does not depend on whether such a secret exists. A
  // well-formed reference to a secret that was not stored is an error.
  const ReplyCase cases[] = {
      {"reveal_auth_secret", {{"value", "$keychain:auth:req:req-1:basic.password"}}, json({{"ok", "hunter2"}})},
      {"reveal_auth_secret", {{"value", "typed in clear"}}, json({{"ok", "typed in clear"}})},
      {"reveal_auth_secret", {{"value", "$keychain:env:env-1:TOKEN"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"Only auth secrets can be revealed here"}})")},
      {"reveal_auth_secret", {{"value", "$keychain:auth:req:none:basic.password"}}, "error"},
      {"reveal_auth_secret", json::object(), "refused"},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, JwtCommands) {
  // RFC 7515's HMAC example with its key, given as standard base64.
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
      "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ."
      "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  // Decoded to bytes before use because the call sets `secretBase64`.
  const std::string key = "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ+EstJQLr/T+1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow==";
  // Header and payload are laid out again with their members in the token's order. 1300819380 is
  // 2011-03-22T18:43:00 UTC, long past, so the token is expired; its signature is valid all the
  // same, as the two are judged apart. There is no `iat`, so `issued_at` is null.
  const json verified = json::parse(R"({"ok":{"token":")" + token + R"(",)"
                                    R"("header_json":"{\n  \"typ\": \"JWT\",\n  \"alg\": \"HS256\"\n}",)"
                                    R"("payload_json":"{\n  \"iss\": \"joe\",\n  \"exp\": 1300819380,\n  )"
                                    R"(\"http://example.com/is_root\": true\n}","algorithm":"HS256","issued_at":null,)"
                                    R"("expires_at":"2011-03-22T18:43:00+00:00","is_expired":true,)"
                                    R"("signature_valid":true,"error":null}})");
  // The payload carries no `exp` of its own; `expires_in_secs` has to add one.
  const json jwt_auth = json::parse(R"({"type":"jwt","jwt":{"algorithm":"HS256","secret":"preview-secret",
                                        "payload":"{\"sub\":\"me\"}","expires_in_secs":60}})");
  // "Bearer " in front of the token is dropped. A text that is no JWT is still "ok", with the
  // reason in its `error` member and an undecided signature. `key` may be absent, `secretBase64`
  // may not. A signing secret of blanks counts as empty, and one that refers to a secret not
  // stored is an error.
  const ReplyCase cases[] = {
      {"inspect_jwt", {{"token", "Bearer " + token}, {"key", key}, {"secretBase64", true}}, verified},
      {"inspect_jwt", {{"token", "a.b"}, {"key", nullptr}, {"secretBase64", false}},
       json::parse(R"({"ok":{"token":"a.b","header_json":"","payload_json":"","algorithm":"","issued_at":null,
                       "expires_at":null,"is_expired":false,"signature_valid":null,
                       "error":"A JWT has 3 parts separated by '.', this has 2"}})")},
      {"inspect_jwt", {{"token", token}, {"secretBase64", false}}, "ok"},
      {"inspect_jwt", {{"token", token}, {"key", "k"}}, "refused"},
      {"preview_jwt", json::object(), "refused"},
      {"preview_jwt", {{"auth", "jwt"}}, "refused"},
      {"preview_jwt", {{"auth", json::parse(R"({"type":"jwt","jwt":{"secret":"  "}})")}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"JWT: enter the signing secret"}})")},
      {"preview_jwt", {{"auth", json::parse(R"({"jwt":{"secret":"$keychain:auth:req:none:jwt.secret"}})")}}, "error"},
  };
  expect_replies(cases);
  // Called apart from the table, because the signed token depends on the time of the call and
  // cannot be written down as an expected reply.
  const json preview = call("preview_jwt", {{"auth", jwt_auth}});
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  EXPECT_EQ(preview["ok"]["algorithm"], "HS256");
  EXPECT_EQ(preview["ok"]["signature_valid"], true);
  EXPECT_EQ(preview["ok"]["error"], nullptr);
  // The expiry comes from the 60 seconds in the settings, for the payload names only `sub`.
  EXPECT_FALSE(preview["ok"]["expires_at"].is_null());
}

TEST_F(CommandRepliesTest, CollectionSyncFamily) {
  auto reloaded = call("reload_collections", json::object());
  ASSERT_TRUE(reloaded.contains("ok")) << reloaded.dump();
  // The reply has the form of an event, with a kind, a message and the collections.
  EXPECT_EQ(reloaded["ok"]["kind"], "updated");
  EXPECT_EQ(reloaded["ok"]["message"], "Collections synchronized with disk");
  EXPECT_EQ(reloaded["ok"]["collections"].size(), 1u);  // the demonstration collection
  // `onEvent` has to be a channel string; a number is refused before anything is subscribed.
  const ReplyCase cases[] = {
      {"subscribe_collection_watcher", {{"onEvent", "__CHANNEL__:1"}}, json({{"ok", nullptr}})},
      {"subscribe_collection_watcher", {{"onEvent", 5}}, "refused"},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, CollectionCommandsAnswerWithSummaries) {
  // An argument the command does not know is passed over.
  auto listed = call("list_collections", {{"ignored", 1}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u);  // the demonstration collection
  EXPECT_EQ(listed["ok"][0]["id"], "col-core-echo-api");
  // Members without a value are written as null and not left out, so the interface finds the same
  // keys in each summary.
  EXPECT_EQ(listed["ok"][0]["network"], nullptr);
  EXPECT_EQ(listed["ok"][0]["auth"], nullptr);
  EXPECT_EQ(listed["ok"][0]["requests"][0]["folder_path"], nullptr);

  auto created = call("create_collection", {{"name", "Replies API"}, {"format", "toml"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  // The id is made from the name: "Replies API" becomes col-replies-api.
  EXPECT_EQ(created["ok"]["id"], "col-replies-api");
  EXPECT_EQ(created["ok"]["format"], "toml");
  // The keys are compared as a sequence, so a member that moves fails the test as much as one that
  // is lost.
  std::vector<std::string> keys;
  for (auto it = created["ok"].begin(); it != created["ok"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "workspace_id", "name", "directory_path", "format", "folders",
                                            "requests", "network", "auth"}));
  // A name of blanks is text, so it passes the arguments and is rejected by the command itself.
  EXPECT_EQ(call("create_collection", {{"name", "   "}, {"directoryPath", nullptr}, {"format", "yaml"}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Collection name cannot be empty"}})"));
  // The format is matched letter by letter. The next call shows that null does not stand for a
  // default format either.
  EXPECT_EQ(call("create_collection", {{"name", "X"}, {"format", "TOML"}}),
            json({{"refused", "invalid args `format` for command `create_collection`: unknown variant `TOML`, "
                              "expected `yaml` or `toml`"}}));
  EXPECT_EQ(call("create_collection", {{"name", "X"}, {"format", nullptr}}).begin().key(), "refused");

  // A tab with a token typed in clear, to follow what a save makes of it.
  RequestTabState tab = new_request_tab("tab-1", "Get User");
  tab.url = "https://example.test/users/1";
  tab.auth.type = AuthType::Bearer;
  tab.auth.bearer.token = "reply-token";
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // With a null `requestId` the save creates a request and names it after the tab: "Get User" gets
  // req-get-user. The folder "users" does not exist yet and is created along the way.
  auto saved = call("save_collection_request", {{"collectionId", "col-replies-api"}, {"requestId", nullptr},
                                                {"tab", tab_json}, {"folderPath", "users"}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  ASSERT_EQ(saved["ok"]["requests"].size(), 1u);
  EXPECT_EQ(saved["ok"]["requests"][0]["id"], "req-get-user");
  EXPECT_EQ(saved["ok"]["requests"][0]["folder_path"], "users");
  // The summary has a reference in place of the typed token. The reference is built from the kind
  // of owner, the request's id and the field.
  EXPECT_EQ(saved["ok"]["requests"][0]["auth"]["bearer"]["token"], "$keychain:auth:req:req-get-user:bearer.token");
  // The compact form: sections at their defaults are left out.
  EXPECT_EQ(saved["ok"]["requests"][0]["auth"],
            json::parse(R"({"type":"bearer","bearer":{"token":"$keychain:auth:req:req-get-user:bearer.token",)"
                        R"("prefix":"Bearer"}})"));
  ASSERT_EQ(saved["ok"]["folders"].size(), 1u);
  // The folder's id is made from its path, as the other ids are from their names.
  EXPECT_EQ(saved["ok"]["folders"][0]["id"], "folder-users");

  // `requestId` and `folderPath` may be left out; the error is about the collection.
  EXPECT_EQ(call("save_collection_request", {{"collectionId", "col-none"}, {"tab", tab_json}}),
            json::parse(R"({"error":{"kind":"NotFound","message":"Collection 'col-none' not found"}})"));
  // A path that would lead out of the collection's folder is rejected.
  EXPECT_EQ(call("save_collection_request", {{"collectionId", "col-replies-api"}, {"tab", tab_json},
                                             {"folderPath", "../up"}}),
            json::parse(R"({"error":{"kind":"InvalidConfig","message":"Invalid folder path '../up'"}})"));
  // Arguments are read in order: with both `tab` and `folderPath` bad, only `tab` is named.
  auto refused = call("save_collection_request", {{"collectionId", "col-replies-api"}, {"tab", 5}, {"folderPath", 7}});
  ASSERT_EQ(refused.begin().key(), "refused");
  // `rfind` with position 0 looks at the start of the text only, so this tests what the refusal
  // begins with.
  EXPECT_EQ(refused["refused"].get<std::string>().rfind("invalid args `tab`", 0), 0u) << refused.dump();

  auto relisted = call("list_collections", json::object());
  // The demonstration collection stays first and the new one follows.
  ASSERT_EQ(relisted["ok"].size(), 2u);
  EXPECT_EQ(relisted["ok"][1]["requests"][0]["name"], "Get User");
}

// Edits one collection step by step. Each step needs the state the last one left: the folder is
// created, renamed, given settings, filled, copied and finally deleted.
TEST_F(CommandRepliesTest, CollectionEditFamily) {
  auto created = call("create_collection", {{"name", "Edits API"}, {"format", "yaml"}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string col = created["ok"]["id"];
  // Kept for the checks on disk, which show whether a step moved or removed files.
  const std::filesystem::path root = created["ok"]["directory_path"].get<std::string>();
  RequestTabState tab = new_request_tab("tab-edit", "Get Item");
  tab.url = "https://example.test/items/1";
  ASSERT_TRUE(call("save_collection_request", {{"collectionId", col}, {"tab", json::parse(reader::to_json(tab).dump())}})
                  .contains("ok"));
  // The replies of the edit commands hold the whole list of collections, so this picks the one
  // under test first. Folders are matched by their relative path and requests by their id; null
  // means not found.
  auto find_in = [&](const json& reply, const std::string& key, const std::string& value) -> json {
    for (const auto& c : reply["ok"]) {
      if (c["id"] != col) continue;
      for (const auto& item : c[key])
        if (item[key == "folders" ? "relative_path" : "id"] == value) return item;
    }
    return nullptr;
  };
  // Starts from the default settings, so the sections of the other auth types are filled in and
  // the result can be read back as a whole.
  AuthConfig bearer = default_auth_config();
  bearer.type = AuthType::Bearer;
  bearer.bearer.token = "edit-token";
  const json auth = json::parse(reader::to_json(bearer).dump());
  NetworkSettings settings;
  // A value that is easy to recognise when it is read back from the folder below.
  settings.timeout_ms = 4321;
  const json network = json::parse(reader::to_json(settings).dump());

  // create_folder needs no parentPath; `parentPath` is read before the missing `name`.
  auto made = call("create_folder", {{"collectionId", col}, {"name", "Users"}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  // The path is made from the name, in small letters; the name keeps its capital.
  EXPECT_EQ(find_in(made, "folders", "users")["name"], "Users");
  EXPECT_EQ(call("create_folder", {{"collectionId", col}, {"parentPath", 3}}).begin().key(), "refused");
  // `parentPath` is fine here, so the missing `name` is what gets named.
  EXPECT_EQ(call("create_folder", {{"collectionId", col}, {"parentPath", "users"}}),
            json({{"refused", "invalid args `name` for command `create_folder`: command create_folder missing "
                              "required key name"}}));
  // Renaming changes the shown name and not the path: the calls below still reach the folder as
  // "users".
  EXPECT_EQ(call("rename_folder", {{"collectionId", col}, {"folderPath", "users"}, {"newName", "People"}}).begin().key(),
            "ok");

  // Network: set, a string refused without clearing, an absent key clears.
  auto with_network = call("set_folder_network", {{"collectionId", col}, {"folderPath", "users"}, {"network", network}});
  ASSERT_TRUE(with_network.contains("ok")) << with_network.dump();
  EXPECT_EQ(find_in(with_network, "folders", "users")["network"]["timeout_ms"], 4321);
  // A string is no network settings. It must not be taken for "none", which would clear what is
  // stored.
  EXPECT_EQ(call("set_folder_network", {{"collectionId", col}, {"folderPath", "users"}, {"network", "fast"}})
                .begin()
                .key(),
            "refused");
  // Read anew through the list, since the refusal itself says nothing about what is stored.
  EXPECT_EQ(find_in(call("list_collections", json::object()), "folders", "users")["network"]["timeout_ms"], 4321);
  // A missing `folderPath` is reported before `network` is read.
  EXPECT_EQ(call("set_folder_network", {{"collectionId", col}, {"network", "fast"}}),
            json({{"refused", "invalid args `folderPath` for command `set_folder_network`: command set_folder_network "
                              "missing required key folderPath"}}));
  // Leaving `network` out is a valid call here and removes the folder's own settings.
  auto cleared = call("set_folder_network", {{"collectionId", col}, {"folderPath", "users"}});
  ASSERT_TRUE(cleared.contains("ok")) << cleared.dump();
  EXPECT_EQ(find_in(cleared, "folders", "users")["network"], nullptr);

  // For auth and network alike, null and an absent key both succeed, while a string is refused. A
  // collection that does not exist is an error even when there is nothing to set.
  const ReplyCase auth_cases[] = {
      {"set_folder_auth", {{"collectionId", col}, {"folderPath", "users"}, {"auth", auth}}, "ok"},
      {"set_folder_auth", {{"collectionId", col}, {"folderPath", "users"}, {"auth", "bearer"}}, "refused"},
      {"set_folder_auth", {{"collectionId", col}, {"folderPath", "users"}, {"auth", nullptr}}, "ok"},
      {"set_collection_auth", {{"collectionId", col}, {"auth", auth}}, "ok"},
      {"set_collection_auth", {{"collectionId", col}}, "ok"},
      {"set_collection_network", {{"collectionId", col}, {"network", network}}, "ok"},
      {"set_collection_network", {{"collectionId", col}, {"network", "fast"}}, "refused"},
      {"set_collection_network", {{"collectionId", col}, {"network", nullptr}}, "ok"},
      {"set_folder_auth", {{"collectionId", "col-none"}, {"folderPath", "users"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"Collection 'col-none' not found"}})")},
  };
  expect_replies(auth_cases);

  // A numeric target folder is refused and moves nothing.
  EXPECT_EQ(call("move_request", {{"collectionId", col}, {"requestId", "req-get-item"}, {"targetCollectionId", col},
                                  {"targetFolder", 5}})
                .begin()
                .key(),
            "refused");
  // The request's file is named after the request, "Get Item" giving get-item.yaml, and still lies
  // at the top of the collection.
  EXPECT_TRUE(std::filesystem::exists(root / "get-item.yaml"));
  // The target is the same collection, so this only moves the request into a folder; its id stays
  // the same.
  auto moved = call("move_request", {{"collectionId", col}, {"requestId", "req-get-item"},
                                     {"targetCollectionId", col}, {"targetFolder", "users"}});
  ASSERT_TRUE(moved.contains("ok")) << moved.dump();
  EXPECT_EQ(find_in(moved, "requests", "req-get-item")["folder_path"], "users");

  auto copied = call("duplicate_request", {{"collectionId", col}, {"requestId", "req-get-item"}});
  ASSERT_TRUE(copied.contains("ok")) << copied.dump();
  ASSERT_TRUE(copied["ok"].is_array());
  // The answer is a pair: the collections first, then the id of the copy, which the caller could
  // not work out by itself.
  ASSERT_EQ(copied["ok"].size(), 2u);
  ASSERT_TRUE(copied["ok"][1].is_string());
  const std::string copy_id = copied["ok"][1];
  // `find_in` expects a reply, so the first half of the pair is wrapped as one.
  EXPECT_EQ(find_in(json({{"ok", copied["ok"][0]}}), "requests", copy_id)["name"], "Get Item Copy");

  // The order of the cases matters. The copy of "users" becomes "users-copy" and is moved into
  // "users", which sets up the next case: "users" cannot go into its own sub-folder. Deleting
  // "users" then takes the nested copy with it. The collection is renamed last.
  const ReplyCase request_cases[] = {
      {"rename_request", {{"collectionId", col}, {"requestId", copy_id}, {"newName", "Copy Renamed"}}, "ok"},
      {"delete_request", {{"collectionId", col}, {"requestId", copy_id}}, "ok"},
      {"delete_request", {{"requestId", copy_id}}, "refused"},
      {"duplicate_folder", {{"collectionId", col}, {"folderPath", "users"}}, "ok"},
      {"move_folder", {{"collectionId", col}, {"folderPath", "users-copy"}, {"targetParent", "users"}}, "ok"},
      {"move_folder", {{"collectionId", col}, {"folderPath", "users"}, {"targetParent", "users/users-copy"}},
       json::parse(R"({"error":{"kind":"InvalidConfig","message":"A folder cannot be moved into itself or one of )"
                   R"(its sub-folders"}})")},
      {"delete_folder", {{"collectionId", col}, {"folderPath", "users"}}, "ok"},
      {"rename_collection", {{"collectionId", col}, {"newName", "Edited API"}}, "ok"},
      {"remove_collection", json::object(), "refused"},
  };
  expect_replies(request_cases);
  // The folder is gone from the disk too, together with the request that was moved into it.
  EXPECT_FALSE(std::filesystem::exists(root / "users"));

  auto remaining = call("remove_collection", {{"collectionId", col}});
  ASSERT_TRUE(remaining.contains("ok")) << remaining.dump();
  for (const auto& c : remaining["ok"]) EXPECT_NE(c["id"], col);
  // Removing a collection takes it off the list but leaves its files. They are still at the path
  // noted before the renaming.
  EXPECT_TRUE(std::filesystem::exists(root / "collection.yaml"));
  EXPECT_EQ(call("remove_collection", {{"collectionId", col}}),
            json::parse(R"({"error":{"kind":"NotFound","message":"Collection ')" + col + R"(' not found"}})"));
}

TEST_F(CommandRepliesTest, OAuthTokenFamily) {
  const std::string token_body = R"({"access_token":"new-token-value","token_type":"Bearer","expires_in":60})";
  // Answers a request with this fixed response. Content-Length is worked out from the body, so the
  // body can be changed without touching the header.
  testing::LoopbackServer endpoint(testing::ServerMode::Respond,
                                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(token_body.size()) + "\r\nConnection: close\r\n\r\n" + token_body);
  // Client credentials need no user, so such a token can be fetched again without a browser.
  OAuth2Auth service;
  service.grant_type = OAuth2GrantType::ClientCredentials;
  service.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  service.client_id = "cli";
  // The same settings with another grant type; the two must lead to different keys.
  OAuth2Auth browser = service;
  browser.grant_type = OAuth2GrantType::AuthorizationCode;
  // Stored without a lifetime or a refresh token, so its `expires_at` is null in the list and a
  // refresh has nothing to work with.
  ASSERT_TRUE(store_oauth2_token(storage(), browser, "Request \"B\"", {std::nullopt, "browser-token", "bearer", {}}));
  ASSERT_TRUE(store_oauth2_token(storage(), service, "Request \"S\"", {60, "old-token-value", "bearer", {}}));
  // A key is derived from the settings, so the test can work it out without reading the list.
  const std::string browser_key = oauth2_token_key(browser), service_key = oauth2_token_key(service);

  auto listed = call("list_oauth2_tokens", json::object());
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 2u);
  EXPECT_EQ(listed["ok"][0]["key"], browser_key);
  EXPECT_EQ(listed["ok"][0]["expires_at"], nullptr);
  // The preview shows the first 12 characters and an ellipsis; the full token is not in the list.
  EXPECT_EQ(listed["ok"][1]["access_token_preview"], "old-token-va…");

  // A refresh without a refresh token requests a new one for a grant without a browser.
  auto refreshed = call("refresh_oauth2_token", {{"key", service_key}});
  ASSERT_TRUE(refreshed.contains("ok")) << refreshed.dump();
  EXPECT_EQ(refreshed["ok"]["key"], service_key);
  // The new token replaces the old one under the same key and label.
  EXPECT_EQ(refreshed["ok"]["label"], "Request \"S\"");
  EXPECT_EQ(refreshed["ok"]["access_token_preview"], "new-token-va…");
  // The refresh went to the token URL once, with no failed attempt before it.
  EXPECT_EQ(endpoint.requests().size(), 1u);

  // The browser grant cannot get a token without the user, so the same command that worked for the
  // other grant tells them to sign in again. An unknown key is an error, a key that is a number a
  // refusal.
  const ReplyCase cases[] = {
      {"refresh_oauth2_token", {{"key", "x"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"OAuth 2.0 token 'x' not found"}})")},
      {"refresh_oauth2_token", {{"key", browser_key}},
       json({{"error", {{"kind", "AuthError"},
                        {"message", "This token has no refresh token. Click \"Get New Access Token\" to sign in again."}}}})},
      {"refresh_oauth2_token", json::object(), "refused"},
      {"delete_oauth2_token", {{"key", 5}}, "refused"},
  };
  expect_replies(cases);
  // The answer is the list of tokens that are left.
  auto remaining = call("delete_oauth2_token", {{"key", browser_key}});
  ASSERT_TRUE(remaining.contains("ok")) << remaining.dump();
  ASSERT_EQ(remaining["ok"].size(), 1u);
  EXPECT_EQ(remaining["ok"][0]["key"], service_key);
}


}  // namespace
}  // namespace corvanite::desktop

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, ResponseViewFamily) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  // Sends a request to the test server and gives the id of the execution, under which its response
  // is cached. Each send gets an id of its own, although the tab is the same.
  auto send = [&](const std::string& path) {
    RequestTabState tab = new_request_tab("tab-views", "Views");
    tab.url = "http://127.0.0.1:" + std::to_string(port) + path;
    auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                              {"onEvent", "__CHANNEL__:1"},
                                              {"onStream", "__CHANNEL__:2"}});
    EXPECT_TRUE(sent.contains("ok")) << sent.dump();
    return sent["ok"]["execution_id"].get<std::string>();
  };
  const std::string exec = send("/__debug/huge-json?size_kb=16");

  auto opened = call("open_response_view", {{"executionId", exec}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  // A response's main view goes by the id of its execution, so `exec` serves for both in the calls
  // below.
  EXPECT_EQ(opened["ok"]["view_id"], exec);
  EXPECT_EQ(opened["ok"]["kind"], "json");
  // More than one fold means that nested parts can be folded and not just the outer object.
  EXPECT_GT(opened["ok"]["fold_count"].get<int>(), 1);
  EXPECT_EQ(call("open_response_view", {{"executionId", exec}}), opened);  // the same view, not rebuilt

  auto found = call("search_response_body", {{"viewId", exec}, {"query", "records"}, {"isRegex", false}, {"caseSensitive", true}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  EXPECT_EQ(found["ok"]["total"], 1);
  EXPECT_EQ(found["ok"]["matches"][0]["line"], 4);  // after the generator's meta members

  // The expression may leave out the leading "$.". The slice [0:2] takes the elements 0 and 1, so
  // two matches.
  auto filtered = call("query_response_jsonpath", {{"viewId", exec}, {"expr", "records[0:2]"}});
  ASSERT_TRUE(filtered.contains("ok")) << filtered.dump();
  // The filtered result is a view of its own, numbered under the view it was made from, and the
  // first one stays open.
  EXPECT_EQ(filtered["ok"]["view"]["view_id"], exec + "~jp1");
  EXPECT_EQ(filtered["ok"]["match_count"], 2);
  EXPECT_EQ(filtered["ok"]["streamed"], true);

  const auto rows = call_raw("read_response_lines", {{"viewId", exec}, {"startRow", 0}, {"rowCount", 2}, {"folded", json::array()}});
  ASSERT_TRUE(rows.contains("bytes")) << rows.dump();
  // The block starts with the number of rows as four bytes, lowest first. The length 4 must be
  // given, because the text would otherwise end at the first zero.
  EXPECT_EQ(rows["bytes"].get<std::string>().substr(0, 4), std::string("\x02\0\0\0", 4));

  const auto body = call_raw("fetch_response_body", {{"executionId", exec}});
  ASSERT_TRUE(body.contains("bytes"));
  // This is the response body itself, without the headers or the row format used above.
  EXPECT_EQ(body["bytes"].get<std::string>().front(), '{');
  // The capture holds the bytes as they went over the connection, so the sent side starts with the
  // request line and the received side with the status line.
  const auto sent_bytes = call_raw("fetch_wire_capture", {{"executionId", exec}, {"direction", "sent"}});
  EXPECT_EQ(sent_bytes["bytes"].get<std::string>().substr(0, 4), "GET ");
  const auto received = call_raw("fetch_wire_capture", {{"executionId", exec}, {"direction", "received"}});
  EXPECT_EQ(received["bytes"].get<std::string>().substr(0, 5), "HTTP/");

  // An execution that is not cached and a view that was closed get different messages. The text
  // "true" is no boolean and is refused; an unfinished pattern or JSONPath is a valid string and
  // fails in the command.
  const ReplyCase failures[] = {
      {"open_response_view", {{"executionId", "nope"}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Execution 'nope' is no longer cached. Send the request again."}}}})},
      {"search_response_body", {{"viewId", "gone"}, {"query", "x"}, {"isRegex", false}, {"caseSensitive", true}},
       json({{"error", {{"kind", "NotFound"},
                        {"message", "Response view 'gone' was closed to save memory. Send the request again."}}}})},
      {"search_response_body", {{"viewId", exec}, {"query", "x"}, {"isRegex", "true"}, {"caseSensitive", true}}, "refused"},
      {"search_response_body", {{"viewId", exec}, {"query", "("}, {"isRegex", true}, {"caseSensitive", true}}, "error"},
      {"query_response_jsonpath", {{"viewId", exec}, {"expr", "$["}}, "error"},
  };
  expect_replies(failures);
  // The direction is plain text to the arguments, so a wrong one is an error that names the two
  // valid words.
  EXPECT_EQ(call_raw("fetch_wire_capture", {{"executionId", exec}, {"direction", "Sent"}}),
            json({{"error", {{"kind", "InvalidConfig"},
                             {"message", "Unknown wire direction 'Sent' (expected 'sent' or 'received')"}}}}));
  // With both the execution and the direction wrong, the execution is reported, because it is
  // looked up first.
  EXPECT_EQ(call_raw("fetch_wire_capture", {{"executionId", "nope"}, {"direction", "Sent"}})["error"]["kind"], "NotFound");

  // Sixteen later executions push the first one out.
  std::string latest;
  // Sixteen is as many as the cache keeps. One send fewer would leave the first response in it.
  for (int i = 0; i < 16; ++i) latest = send("/__debug/fast-ok");
  EXPECT_EQ(call_raw("fetch_response_body", {{"executionId", exec}}),
            json({{"error", {{"kind", "NotFound"},
                             {"message", "Execution '" + exec + "' is no longer cached. Send the request again."}}}}));
  // The newest response must have survived, so what was dropped is the oldest and not the whole
  // cache.
  EXPECT_TRUE(call_raw("fetch_response_body", {{"executionId", latest}}).contains("bytes"));
  stop_debug_server(*local_server(engine, kTestServerId));
}

TEST_F(CommandRepliesTest, ChainingFamily) {
  // A response is recorded directly, without a send, so its headers, cookie and body are known
  // exactly.
  HttpExecutionResult login;
  login.request_id = "req-login";
  login.status_code = 200;
  login.headers = {{"h1", "Authorization", "Bearer xyz", "", true}};
  login.cookies_set = {CookieEntry{"sid", "s1", "", "/", std::nullopt, false, false}};
  record_chain_response(storage(), login, R"({"token":"abc"})");
  // A request not sent yet gives null as a source, but an error when a value is asked of it. The
  // path "token" works without "$.", header names match without regard to case, and a source may
  // also be written as an object with a null value.
  const ReplyCase cases[] = {
      {"get_chain_source", {{"requestId", "req-never"}}, json({{"ok", nullptr}})},
      {"preview_chain_value", {{"requestId", "req-never"}, {"source", "body"}, {"path", "$.token"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"'req-never' has not been sent yet"}})")},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "body"}, {"path", "token"}}, json({{"ok", "abc"}})},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "header"}, {"path", "authorization"}},
       json({{"ok", "Bearer xyz"}})},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", {{"cookie", nullptr}}}, {"path", "sid"}},
       json({{"ok", "s1"}})},
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "header"}, {"path", "X-None"}},
       json::parse(R"({"error":{"kind":"NotFound","message":"Response header 'X-None' was not returned"}})")},
      // The reference form would accept "Header"; the command's argument does not, and
      // `source` is reported before a bad `path`.
      {"preview_chain_value", {{"requestId", "req-login"}, {"source", "Header"}, {"path", 5}}, "refused"},
  };
  expect_replies(cases);
  // Called again for its text, since the table compares the kind of a refusal and not its wording.
  auto refused = call("preview_chain_value", {{"requestId", "req-login"}, {"source", "Header"}, {"path", 5}});
  EXPECT_NE(refused["refused"].get<std::string>().find("`source`"), std::string::npos) << refused.dump();
  auto source = call("get_chain_source", {{"requestId", "req-login"}});
  ASSERT_TRUE(source.contains("ok")) << source.dump();
  std::vector<std::string> keys;
  // Read as a sequence, so the order of the members is tested as well.
  for (const auto& [key, value] : source["ok"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"request_id", "recorded_at", "age_secs", "status_code", "headers", "cookies",
                                            "body_preview", "body_is_json", "body_preview_truncated",
                                            "body_size_bytes"}));
  // The cookie is given in the shape of a key-value row, with a generated id, and not as the
  // cookie's own record.
  EXPECT_EQ(source["ok"]["cookies"], json::parse(R"([{"id":"c0","key":"sid","value":"s1","description":"","enabled":true}])"));
  EXPECT_EQ(source["ok"]["body_preview"], R"({"token":"abc"})");
  EXPECT_EQ(source["ok"]["body_is_json"], true);
}


}  // namespace
}  // namespace corvanite::desktop

namespace corvanite::desktop {
namespace {

TEST_F(CommandRepliesTest, ResponseDiffFamily) {
  engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  const auto port = ensure_debug_server(*local_server(engine, kTestServerId)).value().port;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The two sends below share a tab; the execution ids keep their responses apart.
  auto send = [&](const std::string& path) {
    RequestTabState tab = new_request_tab("tab-diffs", "Diffs");
    tab.url = base + path;
    auto sent = call("execute_http_request", {{"tab", json::parse(reader::to_json(tab).dump())},
                                              {"onEvent", "__CHANNEL__:1"},
                                              {"onStream", "__CHANNEL__:2"}});
    EXPECT_TRUE(sent.contains("ok")) << sent.dump();
    return sent["ok"]["execution_id"].get<std::string>();
  };
  // Two sizes of the same generated document, so both sides are JSON but differ.
  const std::string small = send("/__debug/huge-json?size_kb=8");
  const std::string larger = send("/__debug/huge-json?size_kb=12");
  // One label has blanks around it and the other is empty: the first is trimmed, the second
  // replaced by the method and URL of the request.
  const json left = {{"kind", "execution"}, {"execution_id", small}, {"label", " Small "}};
  const json right = {{"kind", "execution"}, {"execution_id", larger}, {"label", ""}};

  auto opened = call("open_response_diff", {{"left", left}, {"right", right}, {"options", json::object()}});
  ASSERT_TRUE(opened.contains("ok")) << opened.dump();
  const std::string diff_id = opened["ok"]["diff_id"];
  EXPECT_EQ(opened["ok"]["revision"], 1);
  EXPECT_EQ(opened["ok"]["left"]["label"], "Small");
  EXPECT_EQ(opened["ok"]["right"]["label"], "GET " + base + "/__debug/huge-json?size_kb=12");
  EXPECT_EQ(opened["ok"]["body"]["mode"], "json");

  // Computes the open diff anew with other options. The id stays, the revision goes from 1 to 2,
  // and texts are from then on read under the new number.
  auto again = call("compute_response_diff",
                    {{"diffId", diff_id}, {"options", {{"sort_keys", true}, {"ignore_paths", {"records"}}}}});
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(again["ok"]["revision"], 2);
  EXPECT_EQ(again["ok"]["options"]["ignore_paths"], json::array({"records"}));
  const auto text = call_raw("read_diff_text", {{"diffId", diff_id}, {"revision", 2}, {"side", "left"}});
  ASSERT_TRUE(text.contains("bytes")) << text.dump();
  // The text is the laid-out JSON that was compared, with a line break after the opening brace.
  EXPECT_EQ(text["bytes"].get<std::string>().substr(0, 2), "{\n");
  // The side is wrong here too, but the revision is checked first. The next call has the current
  // revision, and there the side is reported.
  EXPECT_EQ(call_raw("read_diff_text", {{"diffId", diff_id}, {"revision", 1}, {"side", "Left"}}),
            json({{"error", {{"kind", "NotFound"}, {"message", "Revision 1 of this diff was replaced by a newer one"}}}}));
  EXPECT_EQ(call_raw("read_diff_text", {{"diffId", diff_id}, {"revision", 2}, {"side", "Left"}}),
            json({{"error", {{"kind", "InvalidConfig"},
                             {"message", "Unknown diff side 'Left' (expected 'left' or 'right')"}}}}));

  // Run & Diff: both environments point at the test server.
  EnvironmentVariable variable;
  variable.key = "API_BASE_URL";
  variable.value = base;
  // Both environments hold the same address, so the two runs differ in nothing but the
  // environment's name.
  ASSERT_TRUE(save_environment(storage(), "ws-default", "env-one", "One", false, {variable}, {}).has_value());
  ASSERT_TRUE(save_environment(storage(), "ws-default", "env-two", "Two", false, {variable}, {}).has_value());
  RequestTabState tab = new_request_tab("tab-env-diff", "Env");
  tab.url = "{{API_BASE_URL}}/__debug/fast-ok";
  // `options` as an empty array reads as options with nothing set, just like the empty object used
  // above.
  auto ran = call("run_environment_diff", {{"tab", json::parse(reader::to_json(tab).dump())},
                                           {"leftEnvId", "env-one"},
                                           {"rightEnvId", "env-two"},
                                           {"options", json::array()}});
  ASSERT_TRUE(ran.contains("ok")) << ran.dump();
  EXPECT_EQ(ran["ok"]["left"]["environment_name"], "One");
  EXPECT_EQ(ran["ok"]["right"]["environment_name"], "Two");

  // The run has ended, so cancelling finds nothing and answers false. An error about one response
  // starts with its side, here "Left: ". Missing `options` are refused, and so is a text where
  // `sort_keys` needs a boolean.
  const ReplyCase cases[] = {
      {"cancel_environment_diff", {{"tabId", "tab-env-diff"}}, json({{"ok", false}})},
      {"compute_response_diff", {{"diffId", "diff-gone"}, {"options", json::object()}},
       json({{"error", {{"kind", "NotFound"},
                        {"message", "Diff 'diff-gone' is no longer open. Compare the responses again."}}}})},
      {"open_response_diff",
       {{"left", {{"kind", "execution"}, {"execution_id", "nope"}, {"label", ""}}}, {"right", right}, {"options", json::object()}},
       json({{"error", {{"kind", "NotFound"},
                        {"message", "Left: Execution 'nope' is no longer cached. Send the request again."}}}})},
      {"run_environment_diff",
       {{"tab", json::parse(reader::to_json(tab).dump())}, {"leftEnvId", "env-one"}, {"rightEnvId", "env-x"},
        {"options", json::object()}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Environment 'env-x' not found"}}}})},
      {"open_response_diff", {{"left", 5}, {"right", right}, {"options", nullptr}}, "refused"},
      {"compute_response_diff", {{"diffId", diff_id}}, "refused"},
      {"compute_response_diff", {{"diffId", diff_id}, {"options", {{"sort_keys", "yes"}}}}, "refused"},
  };
  expect_replies(cases);
  const auto refused = call("open_response_diff", {{"left", {{"label", "x"}}}, {"right", right}, {"options", nullptr}});
  // The refusal names the argument first and then the field inside it that is missing.
  EXPECT_EQ(refused, json({{"refused", "invalid args `left` for command `open_response_diff`: missing field `kind`"}}));
  stop_debug_server(*local_server(engine, kTestServerId));
}

TEST_F(CommandRepliesTest, OAuthGetNewTokenFamily) {
  const std::string token_body = R"({"access_token":"fresh-token-value","token_type":"Bearer","expires_in":60})";
  testing::LoopbackServer endpoint(testing::ServerMode::Respond,
                                   "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(token_body.size()) + "\r\nConnection: close\r\n\r\n" + token_body);
  // Client credentials again, so that the whole exchange takes place between the command and the
  // local endpoint.
  AuthConfig auth;
  auth.type = AuthType::OAuth2;
  auth.oauth2.grant_type = OAuth2GrantType::ClientCredentials;
  auth.oauth2.token_url = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/token";
  auth.oauth2.client_id = "cli";
  const json auth_json = json::parse(reader::to_json(auth).dump());

  // Nobody takes the channel's events: the token is still stored and the record answered.
  auto got = call("oauth2_get_new_token", {{"auth", auth_json}, {"label", "Mine"}, {"onProgress", "__CHANNEL__:7"}});
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(got["ok"]["label"], "Mine");
  EXPECT_EQ(got["ok"]["grant_type"], "client_credentials");
  // Cut after 12 characters, which here falls right behind the second hyphen.
  EXPECT_EQ(got["ok"]["access_token_preview"], "fresh-token-…");
  auto listed = call("list_oauth2_tokens", json::object());
  ASSERT_EQ(listed["ok"].size(), 1u);
  // The record that was answered is the one that was stored, member for member.
  EXPECT_EQ(listed["ok"][0], got["ok"]);

  // The same settings turned into a browser grant with a blank authorization URL; the blank has to
  // be noticed before a sign-in starts.
  json blank = auth_json;
  blank["oauth2"]["grant_type"] = "authorization_code";
  blank["oauth2"]["auth_url"] = " ";
  // The `x` in R"x(...)x" is needed because the message ends in a bracket followed by a quote,
  // which would close a plain raw string. `oauth2_cancel` reads no arguments, so even an array
  // will do, and with no sign-in under way it still answers null.
  const ReplyCase cases[] = {
      {"oauth2_get_new_token", {{"auth", blank}, {"label", "x"}, {"onProgress", "__CHANNEL__:1"}},
       json::parse(R"x({"error":{"kind":"AuthError","message":"OAuth 2.0: enter the Auth URL (authorization endpoint)"}})x")},
      {"oauth2_get_new_token", {{"auth", auth_json}, {"label", "x"}, {"onProgress", 5}}, "refused"},
      {"oauth2_get_new_token", {{"auth", auth_json}, {"onProgress", "__CHANNEL__:1"}}, "refused"},
      {"oauth2_cancel", json::array({1, 2}), json({{"ok", nullptr}})},
  };
  expect_replies(cases);
  // Still the one request of the successful call: the error and the refusals came before anything
  // was sent.
  EXPECT_EQ(endpoint.requests().size(), 1u);
}

TEST_F(CommandRepliesTest, LiveSessionFamily) {
  // A tab without sessions hangs up nothing and answers null, like one with sessions.
  const ReplyCase cases[] = {
      {"live_close_tab", {{"sessionId", "tab-without-sessions"}}, json({{"ok", nullptr}})},
      {"live_close_tab", json::object(), "refused"},
      {"graphql_unsubscribe", {{"sessionId", "tab-without-sessions"}}, json({{"ok", false}})},
      {"graphql_unsubscribe", json::object(), "refused"},
  };
  expect_replies(cases);

  // The tab's id becomes the session's id, which is why `graphql_unsubscribe` below is called with
  // "tab-1".
  RequestTabState tab;
  tab.id = "tab-1";
  tab.protocol = RequestProtocol::Graphql;
  tab.url = "ws://127.0.0.1:9/graphql";
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // The tab has no body, and the missing subscription is reported instead of a failed connection.
  const ReplyCase subscribe_cases[] = {
      {"graphql_subscribe", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:1"}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Write a subscription first, e.g. subscription { countdown(from: 5) }"}})x")},
      {"graphql_subscribe", {{"tab", tab_json}}, "refused"},
  };
  expect_replies(subscribe_cases);

  // A subscription to the demo API, ended by the user.
  tab.url = "corvanite://debug/graphql";
  tab.body = "subscription { ticker { seq } }";
  const json demo_json = json::parse(reader::to_json(tab).dump());
  // The second case needs the subscription opened by the first: true means that it was there to be
  // ended.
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
  EXPECT_TRUE(first["ok"].get<std::string>().starts_with("mqtt://localhost:")) << first.dump();
  // The whole reply must be equal, port included, so a second broker on another port would fail
  // the test.
  EXPECT_EQ(call("mqtt_start_demo_broker", json::object()), first);
}

TEST_F(CommandRepliesTest, GrpcStartDemoServerAnswersOneUrl) {
  // The fixture's demo gRPC server takes a free port; a second start finds it running.
  const json first = call("grpc_start_demo_server", json::object());
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_TRUE(first["ok"].get<std::string>().starts_with("grpc://localhost:")) << first.dump();
  // As for the broker, an equal URL shows that the running server was found and no second one
  // started.
  EXPECT_EQ(call("grpc_start_demo_server", json::object()), first);
}

TEST_F(CommandRepliesTest, GrpcLoadDescriptors) {
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the command reads it.
  std::ofstream(dir / "greeter.proto") << "syntax = \"proto3\";\npackage hello;\n"
                                          "// Says hello.\nservice Greeter { rpc SayHello (Hi) returns (Hi); }\n"
                                          "message Hi { string name = 1; }\n";
  RequestTabState tab;
  tab.protocol = RequestProtocol::Grpc;
  // No server is started on this port here: with proto files as the source, the services come from
  // the file.
  tab.url = "grpc://localhost:50051";
  tab.auth.type = AuthType::None;
  tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
  tab.grpc.proto_files = {(dir / "greeter.proto").string()};
  const json reply = call("grpc_load_descriptors", {{"tab", json::parse(reader::to_json(tab).dump())}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json& catalog = reply["ok"];
  // The key is built from the kind of source and the path. Later calls name the loaded services by
  // it.
  EXPECT_EQ(catalog["key"], "proto|" + (dir / "greeter.proto").string() + "|");
  EXPECT_EQ(catalog["origin"], "1 .proto file");
  EXPECT_TRUE(catalog["reflection_version"].is_null());
  EXPECT_EQ(catalog["services"][0]["name"], "hello.Greeter");
  // The description is the comment that stands above the service in the file.
  EXPECT_EQ(catalog["services"][0]["description"], "Says hello.");
  EXPECT_EQ(catalog["services"][0]["methods"][0]["kind"], "unary");
  EXPECT_EQ(catalog["files"], json::array({"greeter.proto"}));

  tab.grpc.proto_files = {(dir / "absent.proto").string()};
  const json missing = call("grpc_load_descriptors", {{"tab", json::parse(reader::to_json(tab).dump())}});
  // A missing file is reported with its full path, while the catalog above names files by their
  // short names.
  EXPECT_EQ(missing, json({{"error", {{"kind", "NotFound"},
                                       {"message", "Proto file '" + (dir / "absent.proto").string() + "' does not exist"}}}}));
  EXPECT_EQ(call("grpc_load_descriptors", json::object()).begin().key(), "refused");
}

TEST_F(CommandRepliesTest, GrpcCallCommands) {
  // Calls on the fixture's demo gRPC server, its services read from their .proto texts.
  std::filesystem::create_directories(dir / "corvanite/demo/v1");
  std::ofstream(dir / "hello.proto") << kDemoHelloProto;
  std::ofstream(dir / "corvanite/demo/v1/demo.proto") << kDemoServiceProto;
  // Makes a tab for one method. The import path is the same for both files, since both lie below
  // the test's directory.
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
  // On a bidirectional call the messages are sent one by one later, so what stands in the tab's
  // editor is not read on Invoke; text that is no JSON must not stop the call.
  const json bidi = tab_json("tab-g", "hello.proto", "hello.HelloService", "BidiHello", "not JSON: never read");
  // Twenty ticks a second apart keep this call open for some 20 seconds, long enough for the cases
  // below to find it running.
  const json countdown = tab_json("tab-h", "corvanite/demo/v1/demo.proto", "corvanite.demo.v1.DemoService",
                                  "Countdown", R"({"count": 20, "interval_ms": 1000})");
  const json no_call =
      json::parse(R"x({"error":{"kind":"InvalidConfig","message":"No open call. Click Invoke first."}})x");
  // Without an open call, ending and cancelling answer false, while sending is an error. A message
  // must be the text of a JSON document, so an object is refused. The refused invoke must not open
  // anything.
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
  // A gRPC call's path is made of the full service name and the method.
  EXPECT_EQ(info["ok"]["path"], "/hello.HelloService/BidiHello");
  EXPECT_EQ(info["ok"]["kind"], "bidi_streaming");
  // Zero stands for a call without a deadline.
  EXPECT_EQ(info["ok"]["deadline_ms"], 0);
  EXPECT_TRUE(info["ok"]["tls"].is_null());
  const json ticking = call("grpc_invoke", {{"tab", countdown}, {"onEvent", "__CHANNEL__:2"}});
  // Call ids are numbers written as text and given out one after the other, so the second call has
  // the next number.
  ASSERT_TRUE(ticking.contains("ok")) << ticking.dump();
  EXPECT_EQ(std::stoull(ticking["ok"]["call_id"].get<std::string>()),
            std::stoull(info["ok"]["call_id"].get<std::string>()) + 1);

  // "a" takes 3 bytes as protobuf: tag, length and one character. "{{name}}" is not resolved and
  // is sent as its 8 characters, so 10. A misspelt field is an error. A server streaming call
  // takes no further messages and has no sending side to end; ending the other call works once.
  // Cancelling comes last, as the earlier cases need the call open.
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
  expect_replies(during);
}

TEST_F(CommandRepliesTest, GrpcMessageFamily) {
  RequestTabState tab;
  tab.protocol = RequestProtocol::Grpc;
  tab.url = "grpc://localhost:50051";
  tab.auth.type = AuthType::None;
  tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
  // Writes the same services under a new file name and loads them. The key contains the path, so
  // each name makes an entry of its own in the cache.
  auto load = [&](const std::string& name) {
    std::ofstream(dir / name) << "syntax = \"proto3\";\npackage hello;\n"
                                 "service Greeter { rpc SayHello (Hi) returns (Hi); rpc Ping (Nothing) returns (Nothing); }\n"
                                 "message Hi { string name = 1; int32 count = 2; }\nmessage Nothing {}\n";
    // Changes the shared tab, which then points to the file loaded last.
    tab.grpc.proto_files = {(dir / name).string()};
    const json reply = call("grpc_load_descriptors", {{"tab", json::parse(reader::to_json(tab).dump())}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply["ok"]["key"].get<std::string>();
  };
  const std::string key = load("greeter.proto");
  // The value of `n` is a bare number and that of `q` contains a double quote. Put into a message,
  // the first can complete its JSON and the second can break it.
  const json variables = json::parse(R"([["v1","n","5","",false,true,""], ["v2","q","a\"b","",false,true,""]])");
  // The environment has to be active for its variables to be filled in.
  auto saved = call("upsert_environment", {{"envId", nullptr}, {"name", "Grpc"}, {"isActive", true},
                                           {"variables", variables}, {"color", nullptr}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();

  // The key is that of the first load, also when this is used after it has been pushed out of the
  // cache.
  auto validate = [&](const std::string& message) {
    return json{{"descriptorKey", key}, {"service", "hello.Greeter"}, {"method", "SayHello"}, {"message", message}};
  };
  const json not_loaded = {{"error", {{"kind", "NotFound"},
                                      {"message", "The services are not loaded yet. Click Reflect Services or Import .proto first."}}}};
  // In {"count": {{n}}, "nmae": 1} the text is JSON only once `n` is 5, so "nmae" is placed in
  // {"count": 5, "nmae": 1}: column 14, from 13 to 19. {"name": "{{n}}", "nmae": 1} is JSON as
  // typed, so its own positions hold: column 19, from 18 to 24. The range includes the quotes. A
  // blank message is valid, and a service name may have blanks or a dot in front.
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
  expect_replies(cases);

  // JSON as typed, but the value with a double quote breaks the resolved text: its issues
  // have no place in the editor.
  const json quoted = call("grpc_validate_message", validate(R"({"name": "{{q}}"})"));
  ASSERT_TRUE(quoted.contains("ok")) << quoted.dump();
  EXPECT_EQ(quoted["ok"]["valid"], false);
  ASSERT_EQ(quoted["ok"]["issues"].size(), 1u);
  const json& issue = quoted["ok"]["issues"][0];
  EXPECT_TRUE(issue["message"].get<std::string>().starts_with("Not valid JSON: ")) << issue.dump();
  // Places are null and not 0, so the editor has no position to mark by mistake.
  for (const char* place : {"line", "column", "from", "to"}) EXPECT_TRUE(issue[place].is_null()) << place;

  // Sixteen newer loads push the first out of the cache.
  for (int i = 0; i < 16; ++i) load("greeter" + std::to_string(i) + ".proto");
  EXPECT_EQ(call("grpc_sample_message", {{"descriptorKey", key}, {"service", "hello.Greeter"}, {"method", "Ping"}}),
            not_loaded);
  // An empty object would be a valid message; the error shows that the services are looked up
  // first.
  EXPECT_EQ(call("grpc_validate_message", validate("{}")), not_loaded);
}

TEST_F(CommandRepliesTest, GraphqlValidateFamily) {
  auto schema = build_schema_from_sdl("type Query { country(code: ID!): Country }\ntype Country { name: String }");
  ASSERT_TRUE(schema) << schema.error().message;
  // The schema goes into the cache under a name of the test's choosing, without a fetch.
  engine.graphql_schemas->put("countries", std::make_shared<const GraphqlSchema>(std::move(*schema)));
  // `country` starts at column 3 and `nme` at 22, which is offset 21 counted from 0, ending at 24.
  // The number 1 is accepted for `code`, since an ID may be written as an integer.
  const json with_schema = {{"schemaKey", "countries"},
                            {"query", "{ country(code: 1) { nme } }"},
                            {"variables", ""},
                            {"operationName", ""}};
  auto checked = call("graphql_validate", with_schema);
  ASSERT_TRUE(checked.contains("ok")) << checked.dump();
  // Compared as text, which fixes the order of the members and the way numbers and nulls are
  // written.
  EXPECT_EQ(checked["ok"].dump(),
            R"({"diagnostics":[{"message":"Cannot query field \"nme\" on type \"Country\". Did you mean \"name\"?",)"
            R"("severity":"error","target":"query","line":1,"column":22,"from":21,"to":24}],)"
            R"("operations":[{"name":null,"kind":"query","line":1,"variables":[]}],"selected":0,"syntax_ok":true,)"
            R"("schema_checked":true,"error_count":1,"warning_count":0})");

  // A key the cache does not hold, or none, checks without a schema.
  for (const json& key : {json("no-such-schema"), json(nullptr)}) {
    json args = with_schema;
    args["schemaKey"] = key;
    auto unchecked = call("graphql_validate", args);
    ASSERT_TRUE(unchecked.contains("ok")) << unchecked.dump();
    EXPECT_FALSE(unchecked["ok"]["schema_checked"].get<bool>());
    EXPECT_TRUE(unchecked["ok"]["diagnostics"].empty());
  }
  // Evicted by sixteen newer schemas.
  for (int i = 0; i < 16; ++i) {
    engine.graphql_schemas->put("newer-" + std::to_string(i), std::make_shared<const GraphqlSchema>());
  }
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
  // `v` is a number where a String! is declared, and the other name is not declared at all: two
  // findings, with the unused one first.
  ASSERT_EQ(escaped["ok"]["diagnostics"].size(), 2u) << escaped.dump();
  // The variable's name holds a quote and a line feed. Both must come out of the reply as they
  // went in, which they would not if the message were written unescaped.
  EXPECT_EQ(escaped["ok"]["diagnostics"][0]["message"],
            "\"a\"\nb\" is not a variable of operation \"Q\"; it is sent but unused.");

  // `operationName` has to be sent, empty if need be; `schemaKey` may be left out.
  const ReplyCase cases[] = {
      {"graphql_validate", {{"query", "{ a }"}, {"variables", ""}}, "refused"},
      {"graphql_validate", {{"query", "{ a }"}, {"variables", ""}, {"operationName", ""}}, "ok"},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, GraphqlFetchSchemaAndCompleteFamily) {
  const std::filesystem::path sdl = dir / "countries.graphql";
  // The description and the @deprecated mark are there to turn up in the completions below.
  std::ofstream(sdl) << "type Query {\n  \"One country\"\n  country(code: ID!): Country\n}\n"
                        "type Country { name: String @deprecated }\n";
  RequestTabState tab;
  tab.id = "tab-g";
  tab.protocol = RequestProtocol::Graphql;
  tab.graphql.schema_source = GraphqlSchemaSource::SdlFile;
  // The tab has no URL; with an SDL file as the source the path is all that is needed.
  tab.graphql.schema_file = sdl.string();
  auto fetched = call("graphql_fetch_schema", {{"tab", json::parse(reader::to_json(tab).dump())}});
  ASSERT_TRUE(fetched.contains("ok")) << fetched.dump();
  // Built from the kind of source and the file's path, so the test can state it beforehand.
  const std::string key = "sdl|" + sdl.string();
  EXPECT_EQ(fetched["ok"]["key"], key);
  EXPECT_EQ(fetched["ok"]["type_count"], 7);  // Query, Country and the five built-in scalars

  // A path of blanks counts as no file chosen.
  tab.graphql.schema_file = " ";
  const json no_file = {{"tab", json::parse(reader::to_json(tab).dump())}};
  // In "{ " the cursor at 2 has no word before it, so `from` equals `to`. `__schema` and `__type`
  // are offered at the top of a query but not inside `country`. 4294967295 is the largest offset
  // the argument takes and is cut to the text's length, 12; one more is refused, like -1 and 1.5.
  // After "query " there is nothing to offer, and that is an empty list and no error.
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
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, WebSocketFamily) {
  RequestTabState tab;
  tab.id = "tab-w";
  tab.url = "corvanite://debug/ws-echo";
  tab.protocol = RequestProtocol::Websocket;
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // One session from before its connection to its end, so the order counts. Close code 1002 is
  // rejected even without a session, while 70000 does not fit a close code at all and is refused.
  // "Hello {{name}}" goes out as typed, 14 bytes, with the unresolved name listed. The last
  // disconnect is true because there is now a session to close.
  const ReplyCase cases[] = {
      {"ws_open_sessions", json::object(), json::parse(R"({"ok":[]})")},
      {"ws_disconnect", {{"sessionId", "tab-w"}}, json::parse(R"({"ok":false})")},
      {"ws_disconnect", {{"sessionId", "tab-w"}, {"code", 1002}, {"reason", nullptr}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Close code 1002 cannot be sent by a client. Use 1000 (Normal Closure), 1001 or 3000-4999"}})x")},
      {"ws_disconnect", {{"sessionId", "tab-w"}, {"code", 70000}}, "refused"},
      {"ws_send", {{"sessionId", "tab-w"}, {"format", "TEXT"}, {"payload", "x"}}, "refused"},
      {"ws_send", {{"sessionId", "tab-w"}, {"format", "json"}, {"payload", "{"}, {"note", nullptr}}, "error"},
      {"ws_ping", {{"sessionId", "tab-w"}, {"payload", ""}},
       json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Not connected. Click Connect first."}})x")},
      {"ws_connect", {{"tab", tab_json}, {"onEvent", "no channel"}}, "refused"},
      {"ws_connect", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:1"}}, "ok"},
      {"ws_send", {{"sessionId", "tab-w"}, {"format", "text"}, {"payload", "Hello {{name}}"}},
       json::parse(R"({"ok":{"bytes":14,"unresolved_variables":["name"]}})")},
      {"ws_ping", {{"sessionId", "tab-w"}, {"payload", "p"}}, json({{"ok", nullptr}})},
      {"ws_open_sessions", json::object(), json::parse(R"({"ok":["tab-w"]})")},
      {"ws_disconnect", {{"sessionId", "tab-w"}, {"code", 1000}, {"reason", "bye"}}, json::parse(R"({"ok":true})")},
  };
  expect_replies(cases);
}

TEST_F(CommandRepliesTest, MqttSessionCommands) {
  const json not_connected =
      json::parse(R"x({"error":{"kind":"InvalidConfig","message":"Not connected. Click Connect first."}})x");
  // A complete and valid set of arguments. The cases change one thing at a time, so a failure can
  // be put down to that change.
  const json publish_args = {{"sessionId", "tab-m"}, {"topic", "a"}, {"payload", "x"}, {"format", "text"},
                             {"qos", 0},            {"retain", false}, {"note", nullptr}};
  // Works on a copy, so the changes do not add up from case to case.
  auto with = [&](const char* key, json value) {
    json args = publish_args;
    args[key] = std::move(value);
    return args;
  };
  json without_retain = publish_args;
  without_retain.erase("retain");
  // A QoS of 3 fits the argument and is turned down by the command; 256 and 1.5 do not fit it and
  // are refused. Subscribing to an empty list needs no session and answers null. A filter may
  // leave out its `qos`, which is why that case gets as far as "Not connected", but not its
  // `topic`.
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
  expect_replies(cases);

  // The same commands on a session with the demo broker (on the fixture's free port).
  const json started = call("mqtt_start_demo_broker", json::object());
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  RequestTabState tab;
  tab.id = "tab-m";
  // The URL is taken from the reply, since the port is chosen when the broker starts.
  tab.url = started["ok"].get<std::string>();
  tab.protocol = RequestProtocol::Mqtt;
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // These need the connection made by the first case. The publish is the same as above with QoS 1,
  // now with a session to carry it.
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
  // Uses the engine's own way of starting the server on demand and gives the port it got.
  auto port = start_test_server_on_first_use(engine);
  ASSERT_TRUE(port.has_value()) << port.error().message;
  RequestTabState tab;
  tab.id = "tab-s";
  tab.url = "http://127.0.0.1:" + std::to_string(*port);
  tab.protocol = RequestProtocol::Socketio;
  const json tab_json = json::parse(reader::to_json(tab).dump());
  // Fills in a valid emit; `extra` replaces members or adds new ones. Called with nothing, it
  // gives the plain arguments.
  auto emit_args = [](json extra) {
    json args = {{"sessionId", "tab-s"}, {"event", "echo"}, {"payload", R"({"a":1})"}, {"format", "json"},
                 {"spread", false}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
  };
  // The reserved name "connect" is reported although the session is missing too. Leaving out
  // `spread` is refused, and so is a timeout of 4294967296, one more than 32 bits hold. A null
  // timeout is the same as none. {"a":1} and {{who}} are 7 bytes each, the second sent as typed
  // because `who` is unknown.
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
  expect_replies(cases);
  // Connects again under the same id, which the disconnect above has freed.
  const json connected = call("socketio_connect", {{"tab", tab_json}, {"onEvent", "__CHANNEL__:2"}});
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  EXPECT_EQ(connected["ok"]["session_id"], "tab-s");
  EXPECT_EQ(connected["ok"]["details"].size(), 7u);
  EXPECT_TRUE(connected["ok"]["tls"].is_null());
  // Closing the tab also ends a session that is still connected, and the answer is the same null
  // as for a tab without one.
  EXPECT_EQ(call("live_close_tab", {{"sessionId", "tab-s"}}), json({{"ok", nullptr}}));
}

TEST_F(CommandRepliesTest, ImportPastedRequest) {
  // Text that is no request at all answers null and is no error, as a paste may be anything. Once
  // it is recognised as a curl command, a mistake in it is reported.
  const ReplyCase cases[] = {
      {"import_pasted_request", {{"text", "Please send the report."}}, json({{"ok", nullptr}})},
      {"import_pasted_request", {{"text", "curl -X POST -H 'Authorization: Bearer $TOKEN' --json '{\"a\":1}' h.test"}},
       "ok"},
      {"import_pasted_request", {{"text", "mqtt://b.test/room%201"}}, "ok"},
      {"import_pasted_request", {{"text", "curl 'h.test"}},
       json({{"error", {{"kind", "InvalidConfig"}, {"message", "The command has an unclosed single quote (')."}}}})},
      {"import_pasted_request", {{"text", 7}}, "refused"},
  };
  expect_replies(cases);
  // The password in this command is a reference to a stored secret. It is not taken over: the
  // password comes out empty, and one warning says so.
  const json reply = call("import_pasted_request", {{"text", "curl -u 'x:$keychain:auth:collection:c:basic.password' "
                                                             "http://h.test"}});
  const json& ok = reply.at("ok");
  EXPECT_EQ(ok["source"], "curl");
  EXPECT_EQ(ok["source_label"], "cURL");
  EXPECT_EQ(ok["request"]["auth"]["type"], "basic");
  EXPECT_EQ(ok["request"]["auth"]["basic"]["password"], "");
  // \xC2\xB7 is the middle dot in UTF-8, written as bytes so that the source file's encoding does
  // not matter.
  EXPECT_EQ(ok["summary"], "GET http://h.test \xC2\xB7 Basic Auth");
  EXPECT_EQ(ok["warnings"].size(), 1u);
  EXPECT_EQ(ok["variables"], json::array());
}

TEST_F(CommandRepliesTest, ImportCollections) {
  const std::string path = (dir / "export.json").string();
  // One variable and no secrets, the numbers the preview has to repeat.
  transfer::Environment dev = transfer::testing::environment("Dev", 1, 0);
  transfer::Collection api;
  api.name = "Imported API";
  api.root = transfer::testing::folder(api.name, {transfer::testing::request("Get", "https://h.test/")});
  // Written in the application's own export format, which the preview recognises from the content
  // and names in `format`.
  transfer::testing::write_file(path, transfer::testing::native_text({api}, {dev}));
  const json empty_preview = json::parse(R"({"ok":{"sources":[],"collections":[],"environments":[],"warnings":[]}})");
  const json source = {{"path", path},           {"file_name", "export.json"}, {"format", "corvanite"},
                       {"format_label", "Corvanite export"}, {"error", nullptr}};
  // Counts and names only: the preview tells what an import would bring in. `folders` is 0, so the
  // root folder is not counted.
  const json preview = {{"ok",
                         {{"sources", json::array({source})},
                          {"collections", json::array({{{"name", "Imported API"}, {"folders", 0}, {"requests", 1},
                                                        {"variables", 0}, {"has_auth", false}}})},
                          {"environments", json::array({{{"name", "Dev"}, {"variables", 1}, {"secrets", 0}}})},
                          {"warnings", json::array()}}}};
  const std::string missing = (dir / "missing.json").string();
  // A missing file does not fail the preview, which has an `error` member for each source, but it
  // does fail the import. The options may be an object or an array with the values in field order.
  // The zeros in [path], [0], [0] are the positions of the chosen collection and environment in
  // the preview. A path without its list is refused.
  const ReplyCase cases[] = {
      {"import_collections_preview", {{"paths", json::array()}}, empty_preview},
      {"import_collections_preview", {{"paths", json::array({path})}}, preview},
      {"import_collections_preview", {{"paths", json::array({missing})}}, "ok"},
      {"import_collections_preview", {{"paths", path}}, "refused"},
      {"import_collections_preview", json::object(), "refused"},
      {"import_collections", {{"options", {{"paths", json::array({missing})}, {"collections", {0}},
                                           {"environments", json::array()}, {"format", "yaml"},
                                           {"variables_as_environment", false}}}},
       "error"},
      {"import_collections", {{"options", {{"paths", json::array({path})}, {"collections", {0}}}}}, "refused"},
      {"import_collections", {{"options", json::array({json::array({path}), {0}, {0}, "TOML", false})}}, "refused"},
      {"import_collections", {{"options", json::array({json::array({path}), {0}, {0}, "toml", false})}},
       json::parse(R"({"ok":{"collection_ids":["col-imported-api"],"collection_names":["Imported API"],)"
                   R"("environment_names":["Dev"],"requests":1,"warnings":[]}})")},
  };
  expect_replies(cases);
  // The refusal quotes the text it found in place of the list.
  const json wrong = call("import_collections_preview", {{"paths", path}});
  EXPECT_EQ(wrong["refused"], "invalid args `paths` for command `import_collections_preview`: invalid type: string \"" +
                                 path + "\", expected a sequence");
  // The chosen format decides the files: the request "Get" of "Imported API" becomes
  // imported-api/get.toml.
  EXPECT_TRUE(std::filesystem::exists(dir / "collections" / "imported-api" / "get.toml"));
}


TEST_F(CommandRepliesTest, ExportCollections) {
  CollectionSummary summary;
  summary.id = "col-export";
  summary.name = "Orders";
  SavedRequestItem request;
  request.id = "req-1";
  request.name = "List";
  request.url = "https://h.test/orders";
  request.auth.type = AuthType::Bearer;
  // `set_secret` stores the token and returns the reference to it, which is what a saved request
  // holds in its place.
  request.auth.bearer.token = set_secret(engine.storage.vault, "auth:req:req-1:bearer.token", "tok-1").value();
  summary.requests = {request};
  // The collection goes straight into the store's cache, so the export needs no files on disk.
  update_collection_cache(*engine.collections, summary);
  // "include" asks for the secrets in clear; the plan then counts them, so that the user can be
  // told.
  const json options = {{"format", "corvanite"},
                        {"collection_ids", {"col-export"}},
                        {"environment_ids", json::array()},
                        {"secrets", "include"}};
  // The folder "exports" is not created by the test; the export has to make it.
  const std::string target = (dir / "exports" / "orders.json").string();
  // The same selection gives 1 secret in clear with "include" and 0 with "omit". Options in array
  // form need all four values, and an unknown format is refused. An empty selection is well formed
  // and so is an error from the command. The successful export comes last, after the failures with
  // the same target.
  const ReplyCase cases[] = {
      {"export_collections_plan", {{"options", options}},
       json::parse(R"({"ok":{"single_file":true,"file_names":["Orders.corvanite.json"],"extension":"json",)"
                   R"("secrets_in_plain_text":1,"warnings":[]}})")},
      {"export_collections_plan", {{"options", json::array({"corvanite", {"col-export"}, json::array(), "omit"})}},
       json::parse(R"({"ok":{"single_file":true,"file_names":["Orders.corvanite.json"],"extension":"json",)"
                   R"("secrets_in_plain_text":0,"warnings":[]}})")},
      {"export_collections_plan",
       {{"options", {{"format", "corvanite"}, {"collection_ids", json::array()}, {"environment_ids", json::array()},
                     {"secrets", "omit"}}}},
       json({{"error",
              {{"kind", "InvalidConfig"}, {"message", "Choose at least one collection or environment to export"}}}})},
      {"export_collections_plan", {{"options", json::array({"csv", {"col-export"}, json::array(), "omit"})}},
       "refused"},
      {"export_collections_plan", {{"options", json::array({"corvanite", {"col-export"}, json::array()})}},
       "refused"},
      {"export_collections_plan", json::object(), "refused"},
      {"export_collections", {{"options", options}}, "refused"},
      {"export_collections",
       {{"options", {{"format", "corvanite"}, {"collection_ids", {"col-gone"}}, {"environment_ids", json::array()},
                     {"secrets", "omit"}}},
        {"target", target}},
       json({{"error", {{"kind", "NotFound"}, {"message", "Collection 'col-gone' not found"}}}})},
      {"export_collections", {{"options", options}, {"target", target}},
       json({{"ok", {{"files", {target}}, {"collections", 1}, {"environments", 0}, {"requests", 1},
                     {"warnings", json::array()}}}})},
  };
  expect_replies(cases);
  EXPECT_EQ(call("export_collections", {{"options", options}})["refused"],
            "invalid args `target` for command `export_collections`: command export_collections missing required key target");
  // Both arguments are bad here, the options by their format and the target by its absence. Only
  // the options may be named, as they are read first.
  const json bad = call("export_collections", {{"options", {{"format", "Corvanite"}}}});
  EXPECT_NE(bad["refused"].get<std::string>().find("`options`"), std::string::npos) << bad.dump();
  EXPECT_EQ(bad["refused"].get<std::string>().find("target"), std::string::npos) << bad.dump();
  // The file holds the token itself and not its reference, as "include" asked.
  EXPECT_NE(read_file_text(target).find("\"token\": \"tok-1\""), std::string::npos);
}

}  // namespace
}  // namespace corvanite::desktop
