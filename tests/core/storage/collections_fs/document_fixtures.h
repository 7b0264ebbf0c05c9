/*
 * Builds the request documents that the writer tests turn into text: a small one with only an id,
 * a name and a URL set, and a full one that starts from it and puts values in its lists and
 * sections. Both return by value, so a test can change its copy without affecting another test.
 * The full one is compared byte for byte with a YAML and a TOML golden file, so an edit to its
 * values needs the same edit in both.
 */
#pragma once
// Documents shared by the writer tests.

#include "core/storage/collections_fs/disk_request_document.h"
#include "core/storage/collections_fs/manifest_records.h"

namespace corvanite::testing_docs {

inline DiskRequestDocument minimal_request() {
  DiskRequestDocument doc;
  doc.id = "req-get-user-0a1b2c3d";
  doc.name = "Get user";
  doc.url = "https://api.example.com/users/1";
  return doc;
}

//! Every key of a request document written, with lists of one and two entries.
inline DiskRequestDocument every_section_request() {
  DiskRequestDocument doc = minimal_request();
  doc.method = HttpMethod::Post;
  doc.params = {{"p1", "page", "2", "", true}};
  doc.headers = {{"h1", "Accept", "application/json", "", true}, {"h2", "X-Trace", "on", "trace id", false}};
  doc.body = "{\n  \"name\": \"Ada\"\n}";
  doc.body_mode = BodyMode::Raw;
  doc.raw_language = RawBodyLanguage::Text;
  doc.form_data = {{"f1", "file", "/tmp/a.png", true, "", true}};
  doc.url_encoded = {{"u1", "q", "1", "", true}};
  doc.graphql_variables = "{}";
  doc.disabled_json_paths = {"$.a", "$.b"};
  doc.disabled_variable_paths = {"/x"};
  NetworkSettings network;
  network.resolve_overrides = {{"o1", "api.example.com", 443, "127.0.0.1", true}};
  network.dns_servers = {"1.1.1.1", "8.8.8.8"};
  network.client_cert_passphrase = "$keychain:col-demo/req/cert";
  network.http_version = HttpVersionPref::Http2;
  doc.network = network;
  doc.auth.type = AuthType::Bearer;
  doc.auth.bearer.token = "$keychain:col-demo/req/bearer.token";
  // Set although the type is bearer: a scheme is written when it differs from its default, so
  // basic, jwt and oauth2 reach the text too.
  doc.auth.basic.username = "ada";
  doc.auth.jwt.query_param = "token";
  doc.auth.oauth2.scope = "read write";
  doc.pre_request_script = "pm.environment.set('a', 1);\n";
  doc.test_script = "pm.test('ok', () => {});";
  doc.protocol = RequestProtocol::Websocket;
  doc.websocket.subprotocols = {"graphql-ws"};
  // The payload holds a line break, so the template also exercises multi-line text nested inside a
  // list.
  doc.websocket.templates = {{"t1", "hello", WsPayloadFormat::Json, "{\"a\":1}\n{\"b\":2}"}};
  doc.websocket.reconnect = WsReconnect::Limited;
  doc.grpc.disabled_message_paths = {"/m"};
  doc.graphql.schema_source = GraphqlSchemaSource::SdlFile;
  doc.mqtt.subscriptions = {{"s1", "home/+/temp", 1, true}, {"s2", "alerts/#", 2, false}};
  doc.socketio.payload_format = WsPayloadFormat::Text;
  doc.socketio.disabled_auth_paths = {"/token"};
  return doc;
}

}  // namespace corvanite::testing_docs
