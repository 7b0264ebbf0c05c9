#pragma once
// The tests that decide which sections a collection document leaves out: a section is
// written only when it holds something other than its defaults. Texts compare byte for
// byte; `type` plays no part in the scheme tests, so the settings of a scheme not in use
// survive a switch of scheme.

#include "core/auth/auth_config.h"
#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"

namespace corvanite {

//! `type` `inherit` and every scheme at its default (`default_auth_config`).
bool auth_config_is_default(const AuthConfig& auth);

bool basic_auth_is_default(const BasicAuth& basic);       //!< username and password empty
bool bearer_auth_is_default(const BearerAuth& bearer);    //!< token empty, prefix exactly "Bearer"
bool api_key_auth_is_default(const ApiKeyAuth& api_key);  //!< key and value empty, location header
bool digest_auth_is_default(const DigestAuth& digest);    //!< username and password empty
bool jwt_auth_is_default(const JwtAuth& jwt);             //!< every field at the `JwtAuth` default
bool oauth2_auth_is_default(const OAuth2Auth& oauth2);    //!< every field at the `OAuth2Auth` default
//! The five texts pairwise equal; the writers compare with an all-empty record.
bool aws_sigv4_auth_eq(const AwsSigV4Auth& a, const AwsSigV4Auth& b);

bool websocket_settings_is_default(const WebSocketSettings& settings);
bool grpc_settings_is_default(const GrpcSettings& settings);
bool graphql_settings_is_default(const GraphqlSettings& settings);
bool mqtt_settings_is_default(const MqttSettings& settings);
bool socketio_settings_is_default(const SocketIoSettings& settings);

}  // namespace corvanite
