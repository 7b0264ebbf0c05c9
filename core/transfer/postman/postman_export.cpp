#include "core/transfer/postman/postman_export.h"

#include <vector>

#include "core/reader/pretty_json_writer.h"
#include "core/util/text.h"
#include "core/util/uuid.h"

namespace corvanite::transfer {

namespace {

using reader::JsonWriter;

void member_text(JsonWriter& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.text(value);
}

//! Splits at every `separator`, empty pieces kept.
std::vector<std::string> split_all(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (true) {
    const auto end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

void url_object(JsonWriter& w, const RequestTabState& request) {
  const std::string_view url = request.url;
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  std::optional<std::string_view> protocol;
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    protocol = rest.substr(0, scheme_end);
    rest.remove_prefix(scheme_end + 3);
  }
  const auto slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

  w.begin_object();
  member_text(w, "raw", url);
  w.key("host");
  if (host.size() > 1 && host.starts_with("{{")) {
    w.begin_array();
    w.text(host);
    w.end_array();
  } else {
    json_string_list(w, split_all(host, '.'));
  }
  if (protocol) member_text(w, "protocol", *protocol);
  if (!path.empty()) {
    w.key("path");
    json_string_list(w, split_all(path, '/'));
  }
  if (!request.params.empty()) {
    w.key("query");
    postman_key_value_list(w, request.params);
  }
  w.end_object();
}

void row_state(JsonWriter& w, bool enabled, std::string_view description) {
  if (!enabled) {
    w.key("disabled");
    w.boolean(true);
  }
  if (!description.empty()) member_text(w, "description", description);
}

void form_data_rows(JsonWriter& w, std::span<const FormDataField> fields) {
  w.begin_array();
  for (const auto& field : fields) {
    w.begin_object();
    member_text(w, "key", field.key);
    if (field.is_file) {
      member_text(w, "type", "file");
      member_text(w, "src", field.value);
    } else {
      member_text(w, "value", field.value);
      member_text(w, "type", "text");
    }
    row_state(w, field.enabled, field.description);
    w.end_object();
  }
  w.end_array();
}

std::string_view language_word(RawBodyLanguage language) {
  // Postman has no YAML language: such a body travels as text.
  return language == RawBodyLanguage::Yaml ? "text" : kRawBodyLanguageNames[static_cast<std::size_t>(language)];
}

void body_object(JsonWriter& w, const RequestTabState& request) {
  const BodyMode mode = request.protocol == RequestProtocol::Graphql ? BodyMode::Graphql : request.body_mode;
  if (mode == BodyMode::None) return;
  w.key("body");
  w.begin_object();
  switch (mode) {
    case BodyMode::Raw:
      member_text(w, "mode", "raw");
      member_text(w, "raw", request.body);
      w.key("options");
      w.begin_object();
      w.key("raw");
      w.begin_object();
      member_text(w, "language", language_word(request.raw_language));
      w.end_object();
      w.end_object();
      break;
    case BodyMode::FormData:
      member_text(w, "mode", "formdata");
      w.key("formdata");
      form_data_rows(w, request.form_data);
      break;
    case BodyMode::UrlEncoded:
      member_text(w, "mode", "urlencoded");
      w.key("urlencoded");
      postman_key_value_list(w, request.url_encoded);
      break;
    case BodyMode::Binary:
      member_text(w, "mode", "file");
      w.key("file");
      w.begin_object();
      member_text(w, "src", request.body);
      w.end_object();
      break;
    case BodyMode::Graphql:
      member_text(w, "mode", "graphql");
      w.key("graphql");
      w.begin_object();
      member_text(w, "query", request.body);
      member_text(w, "variables", request.graphql_variables);
      w.end_object();
      break;
    case BodyMode::None: break;
  }
  w.end_object();
}

class AuthRows {
 public:
  explicit AuthRows(JsonWriter& w) : w_(w) { w_.begin_array(); }
  ~AuthRows() { w_.end_array(); }
  AuthRows(const AuthRows&) = delete;
  AuthRows& operator=(const AuthRows&) = delete;

  AuthRows& text(std::string_view key, std::string_view value) {
    row(key);
    w_.text(value);
    member_text(w_, "type", "string");
    w_.end_object();
    return *this;
  }
  AuthRows& boolean(std::string_view key, bool value) {
    row(key);
    w_.boolean(value);
    member_text(w_, "type", "boolean");
    w_.end_object();
    return *this;
  }

 private:
  void row(std::string_view key) {
    w_.begin_object();
    member_text(w_, "key", key);
    w_.key("value");
  }
  JsonWriter& w_;
};

std::string_view grant_word(const OAuth2Auth& oauth) {
  switch (oauth.grant_type) {
    case OAuth2GrantType::AuthorizationCode:
      return oauth.use_pkce ? "authorization_code_with_pkce" : "authorization_code";
    case OAuth2GrantType::ClientCredentials: return "client_credentials";
    case OAuth2GrantType::Password: return "password_credentials";
    case OAuth2GrantType::Implicit: return "implicit";
  }
  return "authorization_code";
}

void auth_rows(JsonWriter& w, const AuthConfig& auth) {
  AuthRows rows(w);
  switch (auth.type) {
    case AuthType::Basic: rows.text("username", auth.basic.username).text("password", auth.basic.password); break;
    case AuthType::Bearer: rows.text("token", auth.bearer.token); break;
    case AuthType::ApiKey:
      rows.text("key", auth.api_key.key)
          .text("value", auth.api_key.value)
          .text("in", auth.api_key.location == ApiKeyLocation::Query ? "query" : "header");
      break;
    case AuthType::Digest: rows.text("username", auth.digest.username).text("password", auth.digest.password); break;
    case AuthType::Jwt:
      rows.text("algorithm", kJwtAlgorithmNames[static_cast<std::size_t>(auth.jwt.algorithm)])
          .text("secret", auth.jwt.secret)
          .boolean("isSecretBase64Encoded", auth.jwt.secret_base64)
          .text("payload", auth.jwt.payload)
          .text("header", auth.jwt.extra_headers)
          .text("addTokenTo", auth.jwt.placement == JwtPlacement::Query ? "queryParam" : "header")
          .text("headerPrefix", auth.jwt.header_prefix)
          .text("queryParamKey", auth.jwt.query_param);
      break;
    case AuthType::AwsSigV4:
      rows.text("accessKey", auth.aws.access_key)
          .text("secretKey", auth.aws.secret_key)
          .text("sessionToken", auth.aws.session_token)
          .text("region", auth.aws.region)
          .text("service", auth.aws.service);
      break;
    case AuthType::OAuth2: {
      const OAuth2Auth& o = auth.oauth2;
      rows.text("grant_type", grant_word(o))
          .text("authUrl", o.auth_url)
          .text("accessTokenUrl", o.token_url)
          .text("clientId", o.client_id)
          .text("clientSecret", o.client_secret)
          .text("scope", o.scope)
          .text("redirect_uri", o.redirect_uri)
          .text("username", o.username)
          .text("password", o.password)
          .text("audience", o.audience)
          .text("challengeAlgorithm", o.pkce_method == PkceMethod::Plain ? "plain" : "S256")
          .text("client_authentication", o.client_auth == OAuth2ClientAuth::RequestBody ? "body" : "header")
          .text("headerPrefix", o.header_prefix)
          .text("addTokenTo", "header");
      break;
    }
    case AuthType::Inherit:
    case AuthType::None: break;
  }
}

std::string_view postman_type_word(AuthType type) {
  switch (type) {
    case AuthType::Basic: return "basic";
    case AuthType::Bearer: return "bearer";
    case AuthType::ApiKey: return "apikey";
    case AuthType::Digest: return "digest";
    case AuthType::Jwt: return "jwt";
    case AuthType::AwsSigV4: return "awsv4";
    case AuthType::OAuth2: return "oauth2";
    case AuthType::Inherit:
    case AuthType::None: break;
  }
  return "noauth";
}

bool exported_protocol(RequestProtocol protocol) {
  return protocol == RequestProtocol::Http || protocol == RequestProtocol::Graphql;
}

//! The script's lines: split at each line feed with one carriage return before it removed;
//! a trailing line feed gives no empty last line.
std::vector<std::string> script_lines(std::string_view script) {
  std::vector<std::string> lines;
  while (!script.empty()) {
    const auto end = script.find('\n');
    std::string_view line = script.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    script.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

void json_string_list(JsonWriter& w, std::span<const std::string> texts) {
  w.begin_array();
  for (const auto& text : texts) w.text(text);
  w.end_array();
}

void postman_key_value_list(JsonWriter& w, std::span<const KeyValueRow> rows) {
  w.begin_array();
  for (const auto& row : rows) {
    if (row.key.empty() && row.value.empty()) continue;
    w.begin_object();
    member_text(w, "key", row.key);
    member_text(w, "value", row.value);
    member_text(w, "type", "text");
    row_state(w, row.enabled, row.description);
    w.end_object();
  }
  w.end_array();
}

bool postman_script_event(JsonWriter& w, std::string_view listen, std::string_view script) {
  if (is_blank_text(script)) return false;
  w.begin_object();
  member_text(w, "listen", listen);
  w.key("script");
  w.begin_object();
  member_text(w, "type", "text/javascript");
  w.key("exec");
  json_string_list(w, script_lines(script));
  w.end_object();
  w.end_object();
  return true;
}

std::optional<std::string> postman_auth(const AuthConfig& auth) {
  if (auth.type == AuthType::Inherit) return std::nullopt;
  JsonWriter w;
  w.begin_object();
  const std::string_view word = postman_type_word(auth.type);
  member_text(w, "type", word);
  if (auth.type != AuthType::None) {
    w.key(word);
    auth_rows(w, auth);
  }
  w.end_object();
  return w.take();
}

void postman_request_item(JsonWriter& w, const RequestTabState& request) {
  w.begin_object();
  member_text(w, "name", request.name);
  w.key("request");
  w.begin_object();
  member_text(w, "method", request.protocol == RequestProtocol::Graphql
                               ? std::string_view("POST")
                               : kHttpMethodNames[static_cast<std::size_t>(request.method)]);
  w.key("header");
  postman_key_value_list(w, request.headers);
  w.key("url");
  url_object(w, request);
  body_object(w, request);
  if (auto auth = postman_auth(request.auth)) {
    w.key("auth");
    w.raw(*auth);
  }
  w.end_object();
  if (!is_blank_text(request.pre_request_script) || !is_blank_text(request.test_script)) {
    w.key("event");
    w.begin_array();
    postman_script_event(w, "prerequest", request.pre_request_script);
    postman_script_event(w, "test", request.test_script);
    w.end_array();
  }
  w.end_object();
}

void export_postman_collection(JsonWriter& w, const Folder& folder, std::uint32_t& skipped) {
  for (const auto& child : folder.folders) {
    w.begin_object();
    member_text(w, "name", child.name);
    w.key("item");
    w.begin_array();
    export_postman_collection(w, child, skipped);
    w.end_array();
    if (child.auth) {
      if (auto auth = postman_auth(*child.auth)) {
        w.key("auth");
        w.raw(*auth);
      }
    }
    w.end_object();
  }
  for (const auto& request : folder.requests) {
    if (exported_protocol(request.protocol)) {
      postman_request_item(w, request);
    } else {
      ++skipped;
    }
  }
}

std::string postman_collection_document(const Collection& collection, std::uint32_t& skipped) {
  JsonWriter w(reader::DoubleForm::Decimal, 64 * 1024);
  w.begin_object();
  w.key("info");
  w.begin_object();
  member_text(w, "_postman_id", uuid_v4());
  member_text(w, "name", collection.name);
  member_text(w, "schema", kPostmanCollectionSchema);
  w.end_object();
  w.key("item");
  w.begin_array();
  export_postman_collection(w, collection.root, skipped);
  w.end_array();
  if (collection.root.auth) {
    if (auto auth = postman_auth(*collection.root.auth)) {
      w.key("auth");
      w.raw(*auth);
    }
  }
  if (!collection.variables.empty()) {
    w.key("variable");
    w.begin_array();
    for (const auto& variable : collection.variables) {
      w.begin_object();
      member_text(w, "key", variable.key);
      member_text(w, "value", variable.value);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  reader::PrettyJsonWriter pretty(w.str().size() * 2);
  pretty.compact_value(w.str());
  return pretty.take();
}

std::string postman_environment_document(const Environment& environment) {
  JsonWriter w;
  w.begin_object();
  member_text(w, "id", uuid_v4());
  member_text(w, "name", environment.name);
  w.key("values");
  w.begin_array();
  for (const auto& variable : environment.variables) {
    w.begin_object();
    member_text(w, "key", variable.key);
    member_text(w, "value", variable.value);
    member_text(w, "type", variable.secret ? "secret" : "default");
    w.key("enabled");
    w.boolean(variable.enabled);
    w.end_object();
  }
  w.end_array();
  member_text(w, "_postman_variable_scope", "environment");
  member_text(w, "_postman_exported_using", "Corvanite");
  w.end_object();
  reader::PrettyJsonWriter pretty(w.str().size() * 2);
  pretty.compact_value(w.str());
  return pretty.take();
}

}  // namespace corvanite::transfer
