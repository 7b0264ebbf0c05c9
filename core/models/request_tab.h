#pragma once
// RequestTabState: the request of one editor tab, everything needed to send it over any of
// the six protocols. A plain value: copies are deep and share nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/models/auth_config.h"
#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' meanings are documented in their table (request_tab.cpp), which the generated
// bindings show; the comments here add only what C++ callers need.
struct RequestTabState {
  std::string id;  //!< a tab opened from a saved request keeps that request's id
  std::string name;
  HttpMethod method = HttpMethod::Get;
  std::string url;  //!< for MQTT the broker, for Socket.IO the server
  std::vector<KeyValueRow> params;
  std::vector<KeyValueRow> headers;
  std::string body;  //!< raw text, the file path for `binary`, the query for `graphql`
  BodyMode body_mode = BodyMode::None;
  RawBodyLanguage raw_language = RawBodyLanguage::Json;
  std::vector<FormDataField> form_data;
  std::vector<KeyValueRow> url_encoded;
  NetworkSettings network;
  bool network_inherit = false;
  std::vector<std::string> disabled_json_paths;
  std::string graphql_variables;
  std::vector<std::string> disabled_variable_paths;
  AuthConfig auth;
  std::string pre_request_script;
  std::string test_script;
  RequestProtocol protocol = RequestProtocol::Http;
  WebSocketSettings websocket;
  GrpcSettings grpc;
  GraphqlSettings graphql;
  MqttSettings mqtt;
  SocketIoSettings socketio;
  bool dirty = false;  //!< kept for the user interface; the engine only carries it
  //! The collection of the saved request the tab came from; absent: searched by `id`.
  std::optional<std::string> collection_id;
  //! True: no User-Agent, Accept, Accept-Encoding or cookie of the jar is added to the
  //! request's own header rows (a request opened from a captured one); a body's
  //! Content-Type still is when no row names one.
  bool omit_default_headers = false;

  bool operator==(const RequestTabState&) const = default;
};

CORV_DECLARE_RECORD(RequestTabState);

//! The blank tab: GET, no body, protocol `http`, auth `inherit`, every section at its
//! defaults, no collection.
RequestTabState new_request_tab(std::string id, std::string name);

//! The tab of a request saved in a collection: every field of the same name copied,
//! `collection_id` present (even when empty) and `dirty` false. The saved request's type
//! belongs to the collection store; any type with the 26 shared fields and a
//! `collection_id` text works.
template <class Saved>
RequestTabState saved_request_to_tab(const Saved& saved) {
  RequestTabState tab;
  tab.id = saved.id;
  tab.name = saved.name;
  tab.method = saved.method;
  tab.url = saved.url;
  tab.params = saved.params;
  tab.headers = saved.headers;
  tab.body = saved.body;
  tab.body_mode = saved.body_mode;
  tab.raw_language = saved.raw_language;
  tab.form_data = saved.form_data;
  tab.url_encoded = saved.url_encoded;
  tab.network = saved.network;
  tab.network_inherit = saved.network_inherit;
  tab.disabled_json_paths = saved.disabled_json_paths;
  tab.graphql_variables = saved.graphql_variables;
  tab.disabled_variable_paths = saved.disabled_variable_paths;
  tab.auth = saved.auth;
  tab.pre_request_script = saved.pre_request_script;
  tab.test_script = saved.test_script;
  tab.protocol = saved.protocol;
  tab.websocket = saved.websocket;
  tab.grpc = saved.grpc;
  tab.graphql = saved.graphql;
  tab.mqtt = saved.mqtt;
  tab.socketio = saved.socketio;
  tab.omit_default_headers = saved.omit_default_headers;
  tab.dirty = false;
  tab.collection_id = std::string(saved.collection_id);
  return tab;
}

//! Lenient reading of a method name: Unicode white space trimmed, ASCII upper-cased, and
//! `GET` for anything that is not one of the other six methods.
HttpMethod parse_http_method(std::string_view text);

//! Stored form: the tab inside a stored document (a stored load-test target).
Result<RequestTabState> deserialize_request_tab_content(const reader::Value& v);
//! Command form: the `tab` argument of the commands that send, prepare or save a request.
Result<RequestTabState> deserialize_request_tab(const reader::Value& v);

std::size_t match_request_tab_field(std::string_view key);  //!< 28 for an unknown key

}  // namespace corvanite
