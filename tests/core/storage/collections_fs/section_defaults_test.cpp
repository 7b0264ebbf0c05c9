// The default tests that decide which sections a collection document leaves out.

#include <gtest/gtest.h>

#include "core/storage/collections_fs/section_defaults.h"

namespace corvanite {
namespace {

// One row of a test table. change is a plain function pointer, so only a lambda that captures
// nothing converts to it; it edits a freshly built R in place, and the predicate is then asked
// about the result.
template <class R>
struct DefaultCase {
  const char* what;
  void (*change)(R&);
  bool is_default;
};

TEST(SectionDefaults, AuthAndSchemeTests) {
  // Each row but the first departs from the default in a single field, so a predicate that
  // overlooks that field answers true and fails its row. The username row leaves type alone:
  // filled-in details count even when the type was not changed.
  const DefaultCase<AuthConfig> cases[] = {
      {"untouched", [](AuthConfig&) {}, true},
      {"type none", [](AuthConfig& a) { a.type = AuthType::None; }, false},
      {"inherit with a basic username", [](AuthConfig& a) { a.basic.username = "u"; }, false},
      {"lower-case bearer prefix", [](AuthConfig& a) { a.bearer.prefix = "bearer"; }, false},
      {"empty bearer prefix", [](AuthConfig& a) { a.bearer.prefix.clear(); }, false},
      {"jwt query_param token", [](AuthConfig& a) { a.jwt.query_param = "token"; }, false},
      {"jwt auto_iat off", [](AuthConfig& a) { a.jwt.auto_iat = false; }, false},
      {"api key in the query", [](AuthConfig& a) { a.api_key.location = ApiKeyLocation::Query; }, false},
      {"aws region", [](AuthConfig& a) { a.aws.region = "eu-west-1"; }, false},
      {"oauth2 without pkce", [](AuthConfig& a) { a.oauth2.use_pkce = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AuthConfig auth;
    c.change(auth);
    EXPECT_EQ(auth_config_is_default(auth), c.is_default);
  }
  JwtAuth jwt;
  jwt.query_param = "token";
  EXPECT_FALSE(jwt_auth_is_default(jwt));
  EXPECT_TRUE(jwt_auth_is_default(JwtAuth{}));
  OAuth2Auth oauth2;
  oauth2.scope = "read";
  EXPECT_FALSE(oauth2_auth_is_default(oauth2));
  EXPECT_TRUE(oauth2_auth_is_default(OAuth2Auth{}));
  // The prefix is compared as exact text: Bearer is the default, while bearer, Token and an empty
  // prefix are not.
  EXPECT_TRUE(bearer_auth_is_default(BearerAuth{"", "Bearer"}));
  EXPECT_FALSE(bearer_auth_is_default(BearerAuth{"", "Token"}));
  EXPECT_FALSE(aws_sigv4_auth_eq(AwsSigV4Auth{"", "", "tok", "", ""}, AwsSigV4Auth{}));
}

TEST(SectionDefaults, ProtocolTests) {
  // The keep-alive row shows that 0 is a value of its own and is not taken for unset.
  const DefaultCase<MqttSettings> mqtt[] = {
      {"untouched", [](MqttSettings&) {}, true},
      {"keep-alive 0", [](MqttSettings& m) { m.keep_alive_secs = 0; }, false},
      {"unclean session", [](MqttSettings& m) { m.clean_session = false; }, false},
      {"a publish path", [](MqttSettings& m) { m.disabled_publish_paths = {"/a"}; }, false},
  };
  for (const auto& c : mqtt) {
    SCOPED_TRACE(c.what);
    MqttSettings settings;
    c.change(settings);
    EXPECT_EQ(mqtt_settings_is_default(settings), c.is_default);
  }
  SocketIoSettings socketio;
  // Writing 10000 and Json by hand still gives the default, since values are compared and not
  // whether a field was assigned. The switch to Text below then changes the answer by itself.
  socketio.ack_timeout_ms = 10000;
  socketio.payload_format = WsPayloadFormat::Json;
  EXPECT_TRUE(socketio_settings_is_default(socketio));
  socketio.payload_format = WsPayloadFormat::Text;
  EXPECT_FALSE(socketio_settings_is_default(socketio));
  WebSocketSettings websocket;
  websocket.hide_control_frames = true;
  EXPECT_FALSE(websocket_settings_is_default(websocket));
  GrpcSettings grpc;
  grpc.disabled_message_paths = {"/m"};
  EXPECT_FALSE(grpc_settings_is_default(grpc));
  GraphqlSettings graphql;
  EXPECT_TRUE(graphql_settings_is_default(graphql));
  graphql.schema_source = GraphqlSchemaSource::SdlFile;
  EXPECT_FALSE(graphql_settings_is_default(graphql));
}

}  // namespace
}  // namespace corvanite
