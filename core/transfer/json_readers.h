#pragma once
// The readers of request records and their parts inside an imported JSON document. They
// are the command-form readers: the document is parsed with repeated keys merged (the last
// value in the first key's place), an enumeration's one-key object must hold null, and a
// surplus array element is "fewer elements in array". Errors are SerializationError with
// the bare reader message; the caller adds the document's own words.

#include <vector>

#include "core/models/request_tab.h"
#include "core/storage/collections_fs/manifest_records.h"

namespace corvanite {

#define CORV_JSON_READER(Type, snake)                                               \
  inline Result<Type> json_read_##snake(const reader::Value& v) {                   \
    return reader::read_as<Type>(v, reader::ReadMode::Command);                     \
  }

CORV_JSON_READER(RequestTabState, request_tab)
CORV_JSON_READER(HttpMethod, http_method)
CORV_JSON_READER(RawBodyLanguage, raw_body_language)
CORV_JSON_READER(RequestProtocol, request_protocol)
CORV_JSON_READER(std::vector<KeyValueRow>, key_value_rows)
CORV_JSON_READER(std::vector<FormDataField>, form_data_fields)
CORV_JSON_READER(WebSocketSettings, websocket_settings)
CORV_JSON_READER(std::vector<WsMessageTemplate>, ws_message_templates)
CORV_JSON_READER(WsReconnect, ws_reconnect)
CORV_JSON_READER(WsPayloadFormat, ws_payload_format)
CORV_JSON_READER(GrpcSettings, grpc_settings)
CORV_JSON_READER(GraphqlSettings, graphql_settings)
CORV_JSON_READER(MqttSettings, mqtt_settings)
CORV_JSON_READER(std::vector<MqttSubscription>, mqtt_subscriptions)
CORV_JSON_READER(SocketIoSettings, socketio_settings)
CORV_JSON_READER(SocketIoVersion, socketio_version)
CORV_JSON_READER(AuthConfig, auth_config)
CORV_JSON_READER(AuthType, auth_type)
CORV_JSON_READER(ApiKeyLocation, api_key_location)
CORV_JSON_READER(JwtAuth, jwt_auth)
CORV_JSON_READER(JwtAlgorithm, jwt_algorithm)
CORV_JSON_READER(JwtPlacement, jwt_placement)
CORV_JSON_READER(AwsSigV4Auth, aws_sigv4_auth)
CORV_JSON_READER(OAuth2Auth, oauth2_auth)
CORV_JSON_READER(NetworkSettings, network_settings)
CORV_JSON_READER(std::vector<DnsOverride>, dns_overrides)
CORV_JSON_READER(HttpVersionPref, http_version_pref)
CORV_JSON_READER(ProxyMode, proxy_mode)
//! The `format` of the import options and of the command that creates a collection.
CORV_JSON_READER(CollectionFormat, collection_format)
//! A row list read from a value the caller keeps (mock and webhook response headers).
inline Result<std::vector<KeyValueRow>> value_to_key_value_rows(const reader::Value& v) {
  return json_read_key_value_rows(v);
}

#undef CORV_JSON_READER

}  // namespace corvanite
