// Reading one argument of a call with the production readers: the texts a bad argument
// is refused with, for records, enumerations and lists.

#include <gtest/gtest.h>

#include "core/models/auth_config.h"
#include "core/models/mqtt_settings.h"
#include "core/models/network_settings.h"
#include "core/models/request_tab.h"
#include "core/models/websocket_settings.h"
#include "desktop/bridge/arg_readers.h"

namespace corvanite::desktop {
namespace {

// Builds a command call from JSON text, reads one argument of it as a given type, and compares the
// refusal text word for word. The local read helper makes the call and hands it to read_argument,
// so no runtime or command table is involved. The cases cover records, optional records,
// enumerations and lists, and one test checks that arguments survive the conversion from JSON and
// back. This text is the tail shared by the messages for an unknown payload format.
constexpr const char* kFormats = "expected one of `text`, `json`, `hex`, `base64`";

//! The argument `key` of a call of `command` whose argument object is `args` (JSON text).
template <class V>
std::expected<V, std::string> read(std::string command, const std::string& args, std::string_view key) {
  // The text must be valid JSON, because the parser throws on anything else before the argument
  // reader is reached.
  CommandCall call;
  call.name = std::move(command);
  call.args = arguments_from_json(nlohmann::json::parse(args));
  return read_argument<V>(call, key);
}

TEST(ArgReaders, RecordArgumentFailuresAreBareTexts) {
  // An absent key and a null are refused differently: the absent key is reported as missing from
  // the command, while a null reaches the record's own reader and is reported as a wrong type.
  auto missing = read<RequestTabState>("execute_http_request", "{}", "tab");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `tab` for command `execute_http_request`: command execute_http_request missing required key tab");
  // Only the first missing field is named, although this object holds nothing but an id. The
  // accepted tab further down shows that id, name, method and url are enough.
  auto bad = read<RequestTabState>("ws_connect", R"({"tab": {"id": "t"}})", "tab");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `tab` for command `ws_connect`: missing field `name`");
  auto null_tab = read<RequestTabState>("grpc_invoke", R"({"tab": null})", "tab");
  ASSERT_FALSE(null_tab);
  EXPECT_EQ(null_tab.error(),
            "invalid args `tab` for command `grpc_invoke`: invalid type: null, expected struct RequestTabState");
  auto ok = read<RequestTabState>("mqtt_connect", R"({"tab": {"id": "t", "name": "n", "method": "GET", "url": "u"}})",
                                  "tab");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->url, "u");

  // Optional record arguments: absent or null clears, anything else is read.
  auto cleared = read<std::optional<NetworkSettings>>("set_folder_network", R"({"network": null})", "network");
  // Two layers are checked: the reading succeeded, and the optional inside it is empty.
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_value());
  auto socks =
      read<std::optional<NetworkSettings>>("set_folder_network", R"({"network": {"proxy_mode": "socks5"}})", "network");
  ASSERT_TRUE(socks && socks->has_value());
  EXPECT_EQ((*socks)->proxy_mode, ProxyMode::Socks5);
  auto required_null = read<NetworkSettings>("set_global_network_settings", R"({"network": null})", "network");
  EXPECT_EQ(required_null.error(),
            "invalid args `network` for command `set_global_network_settings`: invalid type: null, expected struct "
            "NetworkSettings");
  auto auth_null = read<AuthConfig>("preview_jwt", R"({"auth": null})", "auth");
  EXPECT_EQ(auth_null.error(), "invalid args `auth` for command `preview_jwt`: invalid type: null, expected struct AuthConfig");
}

TEST(ArgReaders, ArgumentsAreTheDocumentsAgainAndTooDeepOnesAreRefusedWhenRead) {
  const auto document = nlohmann::json::parse(R"({"b":[1,-2,2.5,"x",null,true],"a":{"d":{},"c":[]}})");
  const CallArguments args = arguments_from_json(document);
  EXPECT_EQ(arguments_to_json(args), document);
  // A null payload turns into an empty object, so its arguments count as absent; an array stays an
  // array.
  EXPECT_EQ(arguments_to_json(arguments_from_json(nullptr)), nlohmann::json::object());
  EXPECT_EQ(arguments_to_json(arguments_from_json({1, 2})), nlohmann::json({1, 2}));

  // One level deeper than the reader allows. Converting the whole document still works, and the
  // refusal comes only when the deep argument is read, so its neighbour "name" stays readable.
  std::string deep(reader::kMaxValueDepth + 1, '[');
  deep += std::string(reader::kMaxValueDepth + 1, ']');
  const std::string text = R"({"deep":)" + deep + R"(,"name":"n"})";
  EXPECT_EQ(read<std::vector<std::string>>("c", text, "deep").error(),
            "invalid args `deep` for command `c`: recursion limit exceeded");
  EXPECT_EQ(*read<std::string>("c", text, "name"), "n");
}

TEST(ArgReaders, EnumerationAndListArguments) {
  struct Case {
    const char* command;
    const char* args;
    std::string failure;  // empty: read
  };
  // A variant is given by its exact name or as an object with that one key and a null value. The
  // name is case-sensitive, and {"json": {}} fails because the value under the key must be null.
  const Case format_cases[] = {
      {"ws_send", R"({"format": "hex"})", ""},
      {"mqtt_publish", R"({"format": {"base64": null}})", ""},
      {"socketio_emit", R"({"format": "Text"})",
       std::string("invalid args `format` for command `socketio_emit`: unknown variant `Text`, ") + kFormats},
      {"ws_send", R"({"format": {"json": {}}})",
       "invalid args `format` for command `ws_send`: invalid type: map, expected unit"},
      {"mqtt_publish", R"({})",
       "invalid args `format` for command `mqtt_publish`: command mqtt_publish missing required key format"},
  };
  for (const auto& c : format_cases) {
    auto r = read<WsPayloadFormat>(c.command, c.args, "format");
    // A successful read is mapped to an empty text, so one comparison serves both outcomes and a
    // wrong refusal shows its text.
    EXPECT_EQ(r ? std::string() : r.error(), c.failure) << c.args;
  }
  // The reader checks only that qos fits in 8 bits, so 3 is read and 256 is refused. An empty list
  // is a valid value, but a null list is not.
  const Case filter_cases[] = {
      {"mqtt_subscribe", R"({"filters": [{"topic": "sensors/#"}]})", ""},
      {"mqtt_subscribe", R"({"filters": [{"topic": "home/+/temp", "qos": 3}]})", ""},
      {"mqtt_subscribe", R"({"filters": []})", ""},
      {"mqtt_subscribe", R"({"filters": [{"topic": "t", "qos": 256}]})",
       "invalid args `filters` for command `mqtt_subscribe`: invalid value: integer `256`, expected u8"},
      {"mqtt_subscribe", R"({"filters": [{"qos": 1}]})",
       "invalid args `filters` for command `mqtt_subscribe`: missing field `topic`"},
      {"mqtt_subscribe", R"({"filters": null})",
       "invalid args `filters` for command `mqtt_subscribe`: invalid type: null, expected a sequence"},
      {"mqtt_subscribe", R"({"sessionId": "s"})",
       "invalid args `filters` for command `mqtt_subscribe`: command mqtt_subscribe missing required key filters"},
  };
  for (const auto& c : filter_cases) {
    auto r = read<std::vector<MqttSubscription>>(c.command, c.args, "filters");
    EXPECT_EQ(r ? std::string() : r.error(), c.failure) << c.args;
  }
  auto filters =
      read<std::vector<MqttSubscription>>("mqtt_subscribe", R"({"filters": [{"topic": "sensors/#"}]})", "filters");
  ASSERT_TRUE(filters);
  // Only the topic was given; the empty text, the 0 and the true are the defaults of the other
  // fields.
  EXPECT_EQ(filters->front(), (MqttSubscription{"", "sensors/#", 0, true}));
}

}  // namespace
}  // namespace corvanite::desktop
