#include "core/storage/collections_fs/section_defaults.h"

namespace corvanite {

// Every record compares member by member (`operator==` = default); its default
// constructor holds exactly the defaults the documents leave out.

bool auth_config_is_default(const AuthConfig& auth) { return auth == default_auth_config(); }
bool basic_auth_is_default(const BasicAuth& basic) { return basic == BasicAuth{}; }
bool bearer_auth_is_default(const BearerAuth& bearer) { return bearer == BearerAuth{}; }
bool api_key_auth_is_default(const ApiKeyAuth& api_key) { return api_key == ApiKeyAuth{}; }
bool digest_auth_is_default(const DigestAuth& digest) { return digest == DigestAuth{}; }
bool jwt_auth_is_default(const JwtAuth& jwt) { return jwt == JwtAuth{}; }
bool oauth2_auth_is_default(const OAuth2Auth& oauth2) { return oauth2 == OAuth2Auth{}; }
bool aws_sigv4_auth_eq(const AwsSigV4Auth& a, const AwsSigV4Auth& b) { return a == b; }

bool websocket_settings_is_default(const WebSocketSettings& settings) { return settings == WebSocketSettings{}; }
bool grpc_settings_is_default(const GrpcSettings& settings) { return settings == GrpcSettings{}; }
bool graphql_settings_is_default(const GraphqlSettings& settings) { return settings == GraphqlSettings{}; }
bool mqtt_settings_is_default(const MqttSettings& settings) { return settings == MqttSettings{}; }
bool socketio_settings_is_default(const SocketIoSettings& settings) { return settings == SocketIoSettings{}; }

}  // namespace corvanite
