/*
 * Finishes a recognised paste and describes it in one line. The finishing step takes the
 * importer's request by value, blanks keychain references in it, completes the warnings, and then
 * fills the answer, moving the large parts in. The summary is built as a list of short phrases:
 * the method or protocol with the URL comes first, details that do not apply add nothing, and a
 * single join at the end sets the separators. The steps have a fixed order: the request is blanked
 * before anything is copied out of it, and summarised before it is moved away.
 */
#include "core/importers/paste/pasted_request.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/reader/record_table.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/proxy_password.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite::importers {

// The table is read by position, so its order must be that of PasteSource: Httpie has the value 6
// and finds "HTTPie". A new source needs an entry at the same place here and in kPasteSourceNames.
// The index is not range-checked.
std::string_view source_label(PasteSource source) {
  static constexpr std::array<std::string_view, 9> kLabels{
      "cURL", "grpcurl", "wscat", "websocat", "mosquitto_pub", "mosquitto_sub", "HTTPie", "fetch", "URL"};
  return kLabels[static_cast<std::size_t>(source)];
}

// The tables are function-local statics, so the returned reference stays valid for the whole run.
const reader::RecordSpec<PastedRequest>& describe_record(reader::tag<PastedRequest>) {
  using reader::Presence;
  using R = PastedRequest;
  static constexpr std::array kFields{
      CORV_FIELD(R, source, Presence::Required),
      CORV_FIELD(R, source_label, Presence::Required, "`cURL`, `grpcurl`, `HTTPie`, …"),
      CORV_FIELD(R, request, Presence::Required,
                 "A new, unsaved request (it inherits auth / network settings unless the command set them)."),
      CORV_FIELD(R, summary, Presence::Required,
                 "`POST https://api.example.com/v1/users · 1 header · JSON body · Bearer Token`."),
      CORV_FIELD(R, warnings, Presence::Required,
                 "Parts that were not imported (unknown flags, bodies read from files, …)."),
      CORV_FIELD(R, variables, Presence::Required,
                 "Shell variables that became `{{variables}}` (`$API_TOKEN` → `{{API_TOKEN}}`)."),
  };
  static constexpr reader::RecordSpec<R> kSpec{"PastedRequest", kFields, "A request built from pasted text."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(PastedRequest)

void push_warning(WarningList& warnings, std::string_view text) { warnings.add(std::string(text)); }

// Takes over the caller's buffer, where the other overload has to copy. A bare string literal
// converts equally well to both parameter types and would be ambiguous, so callers with a literal
// name the type, as finish_pasted_request does.
void push_warning(WarningList& warnings, std::string&& text) { warnings.add(std::move(text)); }

// Counts and cuts by code point, so that a multi-byte character is not split. With a limit of 90,
// a text of 90 characters comes back whole, and one of 91 keeps 89 and gets the ellipsis, 90 in
// all.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  const auto chars = utf8_code_points(text);
  if (chars.size() <= max_chars) return std::string(text);
  std::string out;
  // Written as i + 1 < max_chars because max_chars - 1 would wrap around for a limit of 0.
  for (std::size_t i = 0; i + 1 < max_chars; ++i) out.append(chars[i]);
  out += "\xE2\x80\xA6";
  return out;
}

namespace {

// Only exactly 1 takes the singular, so an empty form reads "0 fields".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// Indexed by the enum value: the words must stand in the order of RawBodyLanguage.
std::string_view language_word(RawBodyLanguage language) {
  static constexpr std::array<std::string_view, 6> kWords{"JSON", "text", "XML", "HTML", "JavaScript", "YAML"};
  return kWords[static_cast<std::size_t>(language)];
}

// An empty result means "say nothing", and the caller then adds no part. The switch has no
// default, so compilers that check enum switches can point out a new AuthType that is not handled
// here.
std::string_view auth_part(AuthType type) {
  switch (type) {
    case AuthType::Basic: return "Basic Auth";
    case AuthType::Bearer: return "Bearer Token";
    case AuthType::ApiKey: return "API Key";
    case AuthType::Digest: return "Digest Auth";
    case AuthType::Jwt: return "JWT Bearer";
    case AuthType::AwsSigV4: return "AWS Signature";
    case AuthType::OAuth2: return "OAuth 2.0";
    case AuthType::Inherit:
    case AuthType::None: break;
  }
  return "";
}

// Names only what departs from the ordinary settings, which are written here as literals: a 30000
// ms timeout and 10 followed redirects go unmentioned. Insecure TLS with a timeout of 5000 gives
// "network: insecure TLS, timeout 5000 ms"; nothing to tell gives an empty string.
std::string network_part(const NetworkSettings& n) {
  std::vector<std::string> items;
  if (n.allow_insecure_tls) items.emplace_back("insecure TLS");
  if (n.proxy_mode != ProxyMode::None) items.emplace_back("proxy");
  if (n.timeout_ms != 30000) items.push_back(fmt::format("timeout {} ms", n.timeout_ms));
  if (n.http_version == HttpVersionPref::Http1) items.emplace_back("HTTP/1.1");
  if (n.http_version == HttpVersionPref::Http2) items.emplace_back("HTTP/2");
  if (!n.resolve_overrides.empty()) {
    items.push_back(counted(n.resolve_overrides.size(), "DNS override", "DNS overrides"));
  }
  if (!n.dns_servers.empty()) items.emplace_back("DNS servers");
  if (!n.client_cert_path.empty()) items.emplace_back("client certificate");
  if (!n.ca_bundle_path.empty()) items.emplace_back("CA bundle");
  // One word covers both a changed limit and redirects switched off.
  if (n.max_redirects != 10 || !n.follow_redirects) items.emplace_back("redirects");
  if (items.empty()) return "";
  return fmt::format("network: {}", fmt::join(items, ", "));
}

}  // namespace

std::string summarize_request_tab(const RequestTabState& r) {
  std::vector<std::string> parts;
  // Shortened for the summary alone; the request keeps its full URL.
  const std::string url = truncate_with_ellipsis(r.url, 90);
  switch (r.protocol) {
    case RequestProtocol::Http:
      parts.push_back(fmt::format("{} {}", kHttpMethodNames[static_cast<std::size_t>(r.method)], url));
      break;
    case RequestProtocol::Websocket: parts.push_back(fmt::format("WebSocket {}", url)); break;
    case RequestProtocol::Grpc:
      // The service is shown only together with a method; without one the URL stands alone.
      parts.push_back(r.grpc.method.empty() ? fmt::format("gRPC {}", url)
                                            : fmt::format("gRPC {} {}/{}", url, r.grpc.service, r.grpc.method));
      break;
    case RequestProtocol::Graphql: parts.push_back(fmt::format("GraphQL {}", url)); break;
    case RequestProtocol::Mqtt: parts.push_back(fmt::format("MQTT {}", url)); break;
    case RequestProtocol::Socketio: parts.push_back(fmt::format("Socket.IO {}", url)); break;
  }
  // Rows that are switched off do not count, and a request with none enabled gets no header part.
  const auto headers = static_cast<std::size_t>(
      std::count_if(r.headers.begin(), r.headers.end(), [](const KeyValueRow& row) { return row.enabled; }));
  if (headers > 0) {
    parts.push_back(r.protocol == RequestProtocol::Grpc ? counted(headers, "metadata entry", "metadata entries")
                                                        : counted(headers, "header", "headers"));
  }
  switch (r.protocol) {
    case RequestProtocol::Http:
      switch (r.body_mode) {
        case BodyMode::None: break;
        case BodyMode::Raw: parts.push_back(fmt::format("{} body", language_word(r.raw_language))); break;
        case BodyMode::FormData:
          parts.push_back(fmt::format("form-data ({})", counted(r.form_data.size(), "field", "fields")));
          break;
        case BodyMode::UrlEncoded:
          parts.push_back(fmt::format("x-www-form-urlencoded ({})", counted(r.url_encoded.size(), "field", "fields")));
          break;
        case BodyMode::Binary: parts.emplace_back("file body"); break;
        case BodyMode::Graphql: parts.emplace_back("GraphQL body"); break;
      }
      break;
    case RequestProtocol::Websocket:
      if (!r.websocket.subprotocols.empty()) {
        parts.push_back(fmt::format("subprotocol {}", fmt::join(r.websocket.subprotocols, ", ")));
      }
      if (!r.websocket.draft.empty()) parts.emplace_back("message draft");
      break;
    case RequestProtocol::Grpc: {
      // An empty JSON object counts as no message, as it does for the GraphQL variables below.
      const std::string_view message = trim_unicode_whitespace(r.grpc.message);
      if (!message.empty() && message != "{}") parts.emplace_back("JSON message");
      if (!r.grpc.proto_files.empty()) parts.push_back(counted(r.grpc.proto_files.size(), ".proto file", ".proto files"));
      break;
    }
    case RequestProtocol::Graphql: {
      const std::string_view name = trim_unicode_whitespace(r.graphql.operation_name);
      parts.push_back(name.empty() ? std::string("query") : fmt::format("operation {}", name));
      const std::string_view variables = trim_unicode_whitespace(r.graphql_variables);
      if (!variables.empty() && variables != "{}") parts.emplace_back("variables");
      break;
    }
    case RequestProtocol::Mqtt:
      if (!r.mqtt.publish_topic.empty()) parts.push_back(fmt::format("publish to {}", r.mqtt.publish_topic));
      if (!r.mqtt.subscriptions.empty()) {
        // The views point into r, which outlives the join.
        std::vector<std::string_view> topics;
        for (const auto& s : r.mqtt.subscriptions) topics.push_back(s.topic);
        parts.push_back(fmt::format("subscribe to {}", fmt::join(topics, ", ")));
      }
      break;
    case RequestProtocol::Socketio: break;
  }
  if (const std::string_view auth = auth_part(r.auth.type); !auth.empty()) parts.emplace_back(auth);
  // A request that inherits its network settings does not use its own, so they are left out even
  // if they hold unusual values.
  if (!r.network_inherit) {
    if (std::string network = network_part(r.network); !network.empty()) parts.push_back(std::move(network));
  }
  return fmt::format("{}", fmt::join(parts, " \xC2\xB7 "));
}

namespace {

//! Blanks every `$keychain:` reference Send would resolve; true when one was found.
bool blank_keychain_references(RequestTabState& request) {
  // The search goes on after a hit, since several fields can hold a reference and every one has to
  // be blanked.
  bool found = false;
  // The list holds pointers to the strings inside request.auth, so clearing through them changes
  // the request itself.
  for (std::string* field : auth_secret_fields(request.auth)) {
    if (is_secret_reference(*field)) {
      field->clear();
      found = true;
    }
  }
  if (is_secret_reference(request.network.client_cert_passphrase)) {
    request.network.client_cert_passphrase.clear();
    found = true;
  }
  if (proxy_url_password_reference(request.network.proxy_url)) {
    // Only the password is replaced, so that the proxy setting itself survives.
    request.network.proxy_url = url::replace_url_password(request.network.proxy_url, "");
    found = true;
  }
  return found;
}

}  // namespace

PastedRequest finish_pasted_request(PasteSource source, RequestTabState request, WarningList warnings,
                                    std::vector<std::string> variables) {
  // Has to come before the summary and the move below, so that both work on the blanked request.
  if (blank_keychain_references(request)) {
    push_warning(warnings,
                 std::string_view("A keychain reference ($keychain:…) in the pasted text was left out: "
                                  "enter the secret in the Auth or Network tab."));
  }
  if (!variables.empty()) {
    std::vector<std::string> refs;
    // Plain concatenation keeps the braces as they are; in a format string each would have to be
    // doubled. The names API_TOKEN and ORG are listed as "{{API_TOKEN}}, {{ORG}}".
    for (const auto& name : variables) refs.push_back("{{" + name + "}}");
    push_warning(warnings, fmt::format("Shell variables became {}: set them in an environment.", fmt::join(refs, ", ")));
  }
  PastedRequest out;
  out.source = source;
  out.source_label = std::string(source_label(source));
  // Must precede the next line, after which the moved-from request has no dependable content.
  out.summary = summarize_request_tab(request);
  out.request = std::move(request);
  // take() can be called only on an rvalue, hence the std::move around the list rather than around
  // the result.
  out.warnings = std::move(warnings).take();
  out.variables = std::move(variables);
  return out;
}

}  // namespace corvanite::importers
