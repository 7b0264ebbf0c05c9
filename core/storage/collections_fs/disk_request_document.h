#pragma once
// DiskRequestDocument: one saved request as a collection's request file holds it (TOML or
// YAML). Its field table gives the keys in file order and drives the file readers.

#include <optional>
#include <string>
#include <vector>

#include "core/models/auth_config.h"
#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"
#include "core/reader/record_reader.h"

namespace corvanite {

//! The 25 keys of a request file, in declaration (and writing) order. `name` and `url` are
//! required; every other key takes the default below when the file leaves it out.
struct DiskRequestDocument {
  std::string id;
  std::string name;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<KeyValueRow> params;
  std::vector<KeyValueRow> headers;
  bool omit_default_headers = false;  //!< only `headers` are sent; written only when true
  std::string body;
  BodyMode body_mode = BodyMode::None;
  RawBodyLanguage raw_language = RawBodyLanguage::Json;
  std::vector<FormDataField> form_data;
  std::vector<KeyValueRow> url_encoded;
  std::string graphql_variables;                     //!< the JSON variables of a GraphQL body
  std::vector<std::string> disabled_json_paths;      //!< unticked raw-body paths, kept in `body`, not sent
  std::vector<std::string> disabled_variable_paths;  //!< unticked GraphQL variable pointers
  //! The request's own network settings; none: inherited from its folder or collection.
  //! A `network` table in the file, even an empty one, gives present settings.
  std::optional<NetworkSettings> network;
  AuthConfig auth = default_auth_config();  //!< `inherit` when the file has no `auth`
  std::string pre_request_script;
  std::string test_script;
  RequestProtocol protocol = RequestProtocol::Http;
  WebSocketSettings websocket;
  GrpcSettings grpc;
  GraphqlSettings graphql;
  MqttSettings mqtt;
  SocketIoSettings socketio;

  bool operator==(const DiskRequestDocument&) const = default;
};

CORV_DECLARE_RECORD(DiskRequestDocument);

}  // namespace corvanite
