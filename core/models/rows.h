#pragma once
// The small records and enumerations a request is built from: key/value rows, multipart
// fields, methods, body modes, raw body languages and protocols.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The records' and enumerations' meanings are documented in their tables (rows.cpp, and
// `describe_enum` below), which the generated bindings show; the comments here add only
// what C++ callers need.

struct KeyValueRow {
  std::string id;
  std::string key;    //!< required when read
  std::string value;  //!< required when read
  std::string description;
  bool enabled = true;

  bool operator==(const KeyValueRow&) const = default;
};

struct FormDataField {
  std::string id;
  std::string key;  //!< required when read
  std::string value;
  bool is_file = false;
  std::string description;
  bool enabled = true;

  bool operator==(const FormDataField&) const = default;
};

enum class HttpMethod : std::uint8_t { Get, Post, Put, Patch, Delete, Head, Options };
inline constexpr std::array<std::string_view, 7> kHttpMethodNames{"GET", "POST", "PUT", "PATCH",
                                                                  "DELETE", "HEAD", "OPTIONS"};
constexpr reader::EnumSpec describe_enum(reader::tag<HttpMethod>) {
  return {"HttpMethod", kHttpMethodNames, "Supported HTTP methods in the Request Builder."};
}

//! The body's contents stay in the tab whatever the mode.
enum class BodyMode : std::uint8_t { None, Raw, FormData, UrlEncoded, Binary, Graphql };
inline constexpr std::array<std::string_view, 6> kBodyModeNames{"none",        "raw",    "form_data",
                                                                "url_encoded", "binary", "graphql"};
inline constexpr std::array<std::string_view, 6> kBodyModeDocs{
    "", "", "", "", "The whole body is the bytes of one local file (`body` holds the path).",
    "GraphQL over HTTP: `body` is the query, `graphql_variables` the JSON variables."};
constexpr reader::EnumSpec describe_enum(reader::tag<BodyMode>) {
  return {"BodyMode", kBodyModeNames, "Postman-style request body mode.", kBodyModeDocs};
}

enum class RawBodyLanguage : std::uint8_t { Json, Text, Xml, Html, Javascript, Yaml };
inline constexpr std::array<std::string_view, 6> kRawBodyLanguageNames{"json", "text",       "xml",
                                                                       "html", "javascript", "yaml"};
constexpr reader::EnumSpec describe_enum(reader::tag<RawBodyLanguage>) {
  return {"RawBodyLanguage", kRawBodyLanguageNames, "Language of a `raw` body; picks the default `Content-Type` header."};
}

//! It picks the protocol section in use.
enum class RequestProtocol : std::uint8_t { Http, Websocket, Grpc, Graphql, Mqtt, Socketio };
inline constexpr std::array<std::string_view, 6> kRequestProtocolNames{"http",    "websocket", "grpc",
                                                                       "graphql", "mqtt",      "socketio"};
inline constexpr std::array<std::string_view, 6> kRequestProtocolDocs{
    "", "", "gRPC client (QRX-502).",
    "GraphQL over HTTP (queries / mutations) and WebSocket (subscriptions) (QRX-503).", "MQTT 3.1.1 client (QRX-503).",
    "Socket.IO client (QRX-503)."};
constexpr reader::EnumSpec describe_enum(reader::tag<RequestProtocol>) {
  return {"RequestProtocol", kRequestProtocolNames, "Which protocol a request tab speaks (QRX-501).",
          kRequestProtocolDocs};
}

CORV_DECLARE_RECORD(KeyValueRow);
CORV_DECLARE_RECORD(FormDataField);

// ---- readers ----

//! A row list stored as JSON text (history headers, stored latest responses). Errors name
//! line and column; anything after the list is "trailing characters".
Result<std::vector<KeyValueRow>> parse_key_value_rows(std::string_view text);

// Stored form (a node of a stored document's value tree).
Result<std::vector<KeyValueRow>> content_to_key_value_rows(const reader::Value& v);
Result<std::vector<FormDataField>> content_to_form_data_fields(const reader::Value& v);
Result<HttpMethod> content_to_http_method(const reader::Value& v);
Result<RawBodyLanguage> content_to_raw_body_language(const reader::Value& v);
Result<BodyMode> content_to_body_mode(const reader::Value& v);
CORV_DEFINE_READERS(RequestProtocol, request_protocol)

// Command form (a command argument's value).
Result<std::vector<KeyValueRow>> value_to_key_value_row(const reader::Value& v);
Result<std::vector<FormDataField>> deserialize_form_data_fields(const reader::Value& v);
//! One value naming a body mode (a script's change, an export document): the one-key
//! object form takes null only.
Result<BodyMode> body_mode_from_json(const reader::Value& v);

// ---- matchers (exact, case-sensitive; a key that names no field gives the field count) ----

std::size_t match_key_value_row_field(std::string_view key);
std::size_t match_form_data_field(std::string_view key);
Result<HttpMethod> match_http_method(std::string_view name);
Result<BodyMode> match_body_mode(std::string_view name);
Result<RawBodyLanguage> match_raw_body_language(std::string_view name);
Result<RequestProtocol> match_request_protocol_variant(std::string_view name);

}  // namespace corvanite
