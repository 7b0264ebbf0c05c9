#include <gtest/gtest.h>

#include "core/models/request_tab.h"
#include "core/reader/json_parser.h"
#include "core/util/json_text.h"
#include "tests/core/reader/read_case.h"

namespace corvanite {
namespace {

using testing::expect_cases;
using testing::read_ok;
using reader::ReadMode;

constexpr const char* kMethods = "expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`, `HEAD`, `OPTIONS`";

TEST(RequestTab, NewTabWrittenAsJsonHasAll27Keys) {
  RequestTabState tab = new_request_tab("t1", "New request");
  nlohmann::ordered_json json = reader::to_json(tab);
  ASSERT_EQ(json.size(), 27u);
  const char* keys[] = {"id", "name", "method", "url", "params", "headers", "body", "body_mode", "raw_language",
                        "form_data", "url_encoded", "network", "network_inherit", "disabled_json_paths",
                        "graphql_variables", "disabled_variable_paths", "auth", "pre_request_script", "test_script",
                        "protocol", "websocket", "grpc", "graphql", "mqtt", "socketio", "dirty", "collection_id"};
  std::size_t i = 0;
  for (auto it = json.begin(); it != json.end(); ++it, ++i) EXPECT_EQ(it.key(), keys[i]);
  EXPECT_TRUE(json["collection_id"].is_null());
  EXPECT_EQ(json["method"], "GET");
  EXPECT_EQ(json["body_mode"], "none");
  EXPECT_EQ(json["raw_language"], "json");
  EXPECT_EQ(json["protocol"], "http");
  EXPECT_EQ(json["mqtt"]["publish_format"], "text");
  EXPECT_EQ(json["socketio"]["payload_format"], "json");
  EXPECT_EQ(json["network"]["timeout_ms"], 30000);
  EXPECT_EQ(json["auth"]["type"], "inherit");
  EXPECT_EQ(tab.auth, default_auth_config());
  EXPECT_FALSE(tab.collection_id.has_value());
  EXPECT_FALSE(tab.dirty);
  // Written and read back in either form gives the same tab.
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    EXPECT_EQ(read_ok<RequestTabState>(dump_compact(json), mode), tab);
  }
}

TEST(RequestTab, FourRequiredKeysAloneReadAsANewTab) {
  for (auto mode : {ReadMode::Stored, ReadMode::Command}) {
    auto tab = read_ok<RequestTabState>(R"({"id": "t1", "name": "New", "method": "POST", "url": "/ping"})", mode);
    RequestTabState expected = new_request_tab("t1", "New");
    expected.method = HttpMethod::Post;
    expected.url = "/ping";
    EXPECT_EQ(tab, expected);
    auto positional = read_ok<RequestTabState>(R"(["t1", "New", "POST", "/ping"])", mode);
    EXPECT_EQ(positional, expected);
  }
}

TEST(RequestTab, EdgeCasesInBothModes) {
  const std::string base = R"("id": "t1", "name": "n", "method": "GET", "url": "")";
  auto with = [&](const char* extra) { return "{" + base + ", " + extra + "}"; };
  // Every position holds a valid value, so only the surplus 29th fails.
  const std::string twenty_nine = R"(["t1", "n", "GET", "", [], [], "", "none", "json", [], [], {}, false, [], "", [], {}, "", "",)"
                 R"( "http", {}, {}, {}, {}, {}, false, null, false, 1])";
  std::string cases_storage[] = {
      with(R"("bodyMode": "raw", "preRequestScript": "x", "collectionId": "c")"),
      with(R"("collection_id": null)"),
      with(R"("collection_id": "")"),
      with(R"("collection_id": 7)"),
      with(R"("body": null)"),
      with(R"("dirty": "true")"),
      with(R"("dirty": 1)"),
      with(R"("network_inherit": "true")"),
      with(R"("params": null)"),
      with(R"("params": [])"),
      with(R"("headers": {"Accept": "*/*"})"),
      with(R"("headers": [{"key": "Accept"}])"),
      with(R"("headers": [{"key": "Accept", "value": "*/*"}])"),
      with(R"("headers": [["h1", "Accept"]])"),
      with(R"("headers": [["h1"]])"),
      with(R"("headers": [["h1", "k", "v", "", true, 1]])"),
      with(R"("form_data": [{"key": "file", "value": "C:/tmp/a.png", "is_file": true}])"),
      with(R"("form_data": [{"value": "x"}])"),
      with(R"("form_data": [["f1"]])"),
      with(R"("graphql_variables": {"id": 1})"),
      with(R"("graphql_variables": "{\"id\": 1}")"),
      with(R"("file_path": 12, "file_path": [])"),
      with(R"("id": "t1")"),
      with(R"("body_mode": "raw")"),
      with(R"("body_mode": {"raw": null})"),
      with(R"("body_mode": {"raw": {}})"),
      with(R"("body_mode": {"raw": []})"),
      with(R"("body_mode": {})"),
      with(R"("body_mode": "Raw")"),
      with(R"("body_mode": "formdata")"),
      with(R"("body_mode": 2)"),
      with(R"("raw_language": "JSON")"),
      with(R"("protocol": "WebSocket")"),
      with(R"("network": null)"),
      with(R"("auth": null)"),
      with(R"("mqtt": {})"),
      with(R"("socketio": null)"),
      with(R"("websocket": {"templates": [{"id": "x"}]})"),
      with(R"("mqtt": {"subscriptions": [{"id": "s"}]})"),
      twenty_nine,
  };
  const std::string m = kMethods;
  expect_cases<RequestTabState>({
      {"{}", "missing field `id`"},
      {R"({"id": "t1"})", "missing field `name`"},
      {R"({"id": "t1", "name": "n", "url": ""})", "missing field `method`"},
      {R"({"method": "GET", "url": ""})", "missing field `id`"},
      {R"({"id": "t1", "name": "n", "method": "get", "url": ""})", "unknown variant `get`, " + m},
      {R"({"id": "t1", "name": "n", "method": {"POST": null}, "url": ""})", ""},
      {cases_storage[0], ""},
      {cases_storage[1], ""},
      {cases_storage[2], ""},
      {cases_storage[3], "invalid type: integer `7`, expected a string"},
      {cases_storage[4], "invalid type: null, expected a string"},
      {cases_storage[5], "invalid type: string \"true\", expected a boolean"},
      {cases_storage[6], "invalid type: integer `1`, expected a boolean"},
      {cases_storage[7], "invalid type: string \"true\", expected a boolean"},
      {cases_storage[8], "invalid type: null, expected a sequence"},
      {cases_storage[9], ""},
      {cases_storage[10], "invalid type: map, expected a sequence"},
      {cases_storage[11], "missing field `value`"},
      {cases_storage[12], ""},
      {cases_storage[13], "invalid length 2, expected struct KeyValueRow with 5 elements"},
      {cases_storage[14], "invalid length 1, expected struct KeyValueRow with 5 elements"},
      {cases_storage[15], "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {cases_storage[16], ""},
      {cases_storage[17], "missing field `key`"},
      {cases_storage[18], "invalid length 1, expected struct FormDataField with 6 elements"},
      {cases_storage[19], "invalid type: map, expected a string"},
      {cases_storage[20], ""},
      {cases_storage[21], ""},
      {cases_storage[22], "duplicate field `id`", ""},
      {cases_storage[23], ""},
      {cases_storage[24], ""},
      {cases_storage[25], "", "invalid type: map, expected unit"},
      {cases_storage[26], "invalid type: sequence, expected unit"},
      {cases_storage[27], "invalid value: map, expected map with a single key"},
      {cases_storage[28], "unknown variant `Raw`, expected one of `none`, `raw`, `form_data`, `url_encoded`, `binary`, `graphql`"},
      {cases_storage[29], "unknown variant `formdata`, expected one of `none`, `raw`, `form_data`, `url_encoded`, `binary`, `graphql`"},
      {cases_storage[30], "invalid type: integer `2`, expected string or map"},
      {cases_storage[31], "unknown variant `JSON`, expected one of `json`, `text`, `xml`, `html`, `javascript`, `yaml`"},
      {cases_storage[32], "unknown variant `WebSocket`, expected one of `http`, `websocket`, `grpc`, `graphql`, `mqtt`, `socketio`"},
      {cases_storage[33], "invalid type: null, expected struct NetworkSettings"},
      {cases_storage[34], "invalid type: null, expected struct AuthConfig"},
      {cases_storage[35], ""},
      {cases_storage[36], "invalid type: null, expected struct SocketIoSettings"},
      {cases_storage[37], "missing field `name`"},
      {cases_storage[38], "missing field `topic`"},
      {cases_storage[39], "invalid length 29, expected 28 elements in sequence",
       "invalid length 29, expected fewer elements in array"},
  });

  auto camel = read_ok<RequestTabState>(cases_storage[0]);
  EXPECT_EQ(camel.body_mode, BodyMode::None);
  EXPECT_EQ(camel.pre_request_script, "");
  EXPECT_FALSE(camel.collection_id.has_value());
  EXPECT_FALSE(read_ok<RequestTabState>(cases_storage[1], ReadMode::Command).collection_id.has_value());
  EXPECT_EQ(read_ok<RequestTabState>(cases_storage[2]).collection_id, std::optional<std::string>(""));
  auto mqtt = read_ok<RequestTabState>(cases_storage[35]).mqtt;
  EXPECT_EQ(mqtt.keep_alive_secs, 60);
  EXPECT_TRUE(mqtt.clean_session);
  auto header = read_ok<RequestTabState>(cases_storage[12], ReadMode::Command).headers;
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0], (KeyValueRow{"", "Accept", "*/*", "", true}));
  auto file = read_ok<RequestTabState>(cases_storage[16], ReadMode::Command).form_data;
  ASSERT_EQ(file.size(), 1u);
  EXPECT_TRUE(file[0].is_file && file[0].enabled);
  EXPECT_EQ(read_ok<RequestTabState>(cases_storage[20]).graphql_variables, "{\"id\": 1}");
  EXPECT_EQ(read_ok<RequestTabState>(cases_storage[25]).body_mode, BodyMode::Raw);
}

TEST(RequestTab, ParseHttpMethodIsLenient) {
  struct Case {
    const char* text;
    HttpMethod method;
  };
  const Case cases[] = {
      {"POST", HttpMethod::Post},
      {"post", HttpMethod::Post},
      {"  post\n", HttpMethod::Post},
      {"Delete", HttpMethod::Delete},
      {"\toptions\r\n", HttpMethod::Options},
      {"put", HttpMethod::Put},
      {"PaTcH", HttpMethod::Patch},
      {"head", HttpMethod::Head},
      {"\u00a0PATCH\u00a0", HttpMethod::Patch},
      {"\u3000delete\u3000", HttpMethod::Delete},
      {"GET", HttpMethod::Get},
      {"", HttpMethod::Get},
      {"   ", HttpMethod::Get},
      {"CONNECT", HttpMethod::Get},
      {"TRACE", HttpMethod::Get},
      {"QUERY", HttpMethod::Get},
      {"POSTS", HttpMethod::Get},
      {"PO ST", HttpMethod::Get},
      {"p\u00f6st", HttpMethod::Get},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_http_method(c.text), c.method) << c.text;
}

TEST(RequestTab, CopiesAreDeep) {
  RequestTabState tab = new_request_tab("t1", "n");
  tab.headers.push_back({"h", "Accept", "*/*", "", true});
  tab.websocket.templates.push_back({"w", "Ping", WsPayloadFormat::Text, "ping"});
  tab.mqtt.subscriptions.push_back({"s", "a/#", 1, true});
  RequestTabState copy = tab;
  copy.headers[0].value = "text/html";
  copy.websocket.templates[0].payload = "pong";
  copy.mqtt.subscriptions[0].topic = "b/#";
  copy.auth.basic.password = "secret";
  copy.network.dns_servers.push_back("1.1.1.1");
  EXPECT_EQ(tab.headers[0].value, "*/*");
  EXPECT_EQ(tab.websocket.templates[0].payload, "ping");
  EXPECT_EQ(tab.mqtt.subscriptions[0].topic, "a/#");
  EXPECT_EQ(tab.auth.basic.password, "");
  EXPECT_TRUE(tab.network.dns_servers.empty());
}

//! The least a saved collection request needs to give a tab.
struct SavedRequest : RequestTabState {
  std::string collection_id;
  std::string folder_path;
  std::string file_name;
};

TEST(RequestTab, SavedRequestBecomesATabOfItsCollection) {
  SavedRequest root;
  static_cast<RequestTabState&>(root) = new_request_tab("req-1", "Get echo");
  root.url = "https://example.test/get";
  root.headers.push_back({"h", "Accept", "*/*", "", true});
  root.auth.type = AuthType::Basic;
  root.auth.basic.password = "$keychain:auth:req:req-1:basic.password";
  root.dirty = true;
  root.collection_id = "col-1";
  SavedRequest nested = root;
  nested.folder_path = "users/admin";
  nested.file_name = "get-echo.yaml";

  RequestTabState a = saved_request_to_tab(root);
  RequestTabState b = saved_request_to_tab(nested);
  EXPECT_EQ(a, b);  // the folder is not part of the tab
  EXPECT_EQ(a.collection_id, std::optional<std::string>("col-1"));
  EXPECT_FALSE(a.dirty);
  EXPECT_EQ(a.auth.basic.password, "$keychain:auth:req:req-1:basic.password");
  EXPECT_EQ(a.headers, root.headers);
  root.collection_id = "";
  EXPECT_EQ(saved_request_to_tab(root).collection_id, std::optional<std::string>(""));
}

TEST(RequestTab, MatcherSharesTheFieldNumbers) {
  EXPECT_EQ(match_request_tab_field("id"), 0u);
  EXPECT_EQ(match_request_tab_field("socketio"), 24u);
  EXPECT_EQ(match_request_tab_field("collection_id"), 26u);
  EXPECT_EQ(match_request_tab_field("omit_default_headers"), 27u);
  EXPECT_EQ(match_request_tab_field("collectionId"), 28u);
  EXPECT_EQ(match_request_tab_field("ID"), 28u);
}

}  // namespace
}  // namespace corvanite
