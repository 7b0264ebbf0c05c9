#include "core/code_snippet/curl_command.h"

#include <optional>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/http/body/request_body.h"
#include "core/http/engine.h"
#include "core/util/text.h"

namespace corvanite::pipeline {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

//! curl reads a `--form` value between double quotes with backslash escapes, so both the
//! backslash and the double quote need one.
std::string form_quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

bool has_content_type_header(const RequestTabState& tab) {
  for (const auto& row : tab.headers) {
    if (row.enabled && ascii_iequals(trim_unicode_whitespace(row.key), "content-type")) return true;
  }
  return false;
}

std::string_view raw_content_type(RawBodyLanguage language) {
  switch (language) {
    case RawBodyLanguage::Json: return "application/json";
    case RawBodyLanguage::Text: return "text/plain";
    case RawBodyLanguage::Xml: return "application/xml";
    case RawBodyLanguage::Html: return "text/html";
    case RawBodyLanguage::Javascript: return "application/javascript";
    case RawBodyLanguage::Yaml: return "application/yaml";
  }
  return "text/plain";
}

bool has_data(const RequestTabState& tab) {
  switch (tab.body_mode) {
    case BodyMode::None: return false;
    case BodyMode::Raw:
    case BodyMode::Binary:
    case BodyMode::Graphql: return !tab.body.empty();
    case BodyMode::FormData:
      for (const auto& field : tab.form_data) {
        if (field.enabled && !field.key.empty()) return true;
      }
      return false;
    case BodyMode::UrlEncoded:
      for (const auto& row : tab.url_encoded) {
        if (row.enabled && !row.key.empty()) return true;
      }
      return false;
  }
  return false;
}

//! The method words at the method's place, or nothing where curl picks the method itself.
std::string method_part(const RequestTabState& tab) {
  const std::string_view name = kHttpMethodNames[static_cast<std::size_t>(tab.method)];
  const bool data = has_data(tab);
  // curl waits for the body of a response to a HEAD sent with `--request HEAD`; `--head`
  // tells it that none follows.
  if (tab.method == HttpMethod::Head && !data) return "--head";
  bool explicit_method;
  if (tab.body_mode == BodyMode::None) {
    explicit_method = tab.method != HttpMethod::Get;
  } else if (tab.method == HttpMethod::Get) {
    explicit_method = data;
  } else if (tab.method == HttpMethod::Post) {
    explicit_method = !data;
  } else {
    explicit_method = true;
  }
  return explicit_method ? "--request " + std::string(name) : std::string();
}

//! The URL as the engine sends it: curl refuses a space and sends other bytes raw where the
//! engine percent-encodes them. A URL the engine cannot read is written as typed.
std::string url_text(const RequestTabState& tab) {
  if (auto parsed = parse_request_url(tab.url)) return parsed->href_without_fragment();
  return std::string(trim_unicode_whitespace(tab.url));
}

std::string graphql_data(const RequestTabState& tab) {
  RequestTabState payload = tab;
  // Variables that do not read as JSON are left out of the data.
  const std::string_view variables = trim_unicode_whitespace(payload.graphql_variables);
  if (!variables.empty() && !nlohmann::ordered_json::accept(variables)) payload.graphql_variables.clear();
  auto text = build_graphql_body(payload);
  return text ? *text : std::string();
}

void add_body(std::vector<std::string>& parts, const RequestTabState& tab) {
  const bool own_content_type = has_content_type_header(tab);
  switch (tab.body_mode) {
    case BodyMode::None: return;
    case BodyMode::Raw:
      if (tab.body.empty()) return;
      if (!own_content_type) {
        parts.push_back("--header " + shell_quote("Content-Type: " + std::string(raw_content_type(tab.raw_language))));
      }
      parts.push_back("--data-raw " + shell_quote(tab.body));
      return;
    case BodyMode::FormData:
      for (const auto& field : tab.form_data) {
        if (!field.enabled || field.key.empty()) continue;
        const std::string value = field.is_file ? "=@" + form_quoted(field.value) : "=" + form_quoted(field.value);
        parts.push_back("--form " + shell_quote(field.key + value));
      }
      return;
    case BodyMode::UrlEncoded:
      // curl sends the name part as given and reads a file for an "@" in it; the engine
      // encodes the key, so the key goes encoded and the value is left to curl.
      for (const auto& row : tab.url_encoded) {
        if (!row.enabled || row.key.empty()) continue;
        parts.push_back("--data-urlencode " + shell_quote(form_urlencode(row.key) + "=" + row.value));
      }
      return;
    case BodyMode::Binary:
      if (tab.body.empty()) return;
      if (!own_content_type) parts.push_back("--header 'Content-Type: application/octet-stream'");
      parts.push_back("--data-binary " + shell_quote("@" + tab.body));
      return;
    case BodyMode::Graphql:
      if (tab.body.empty()) return;
      if (!own_content_type) parts.push_back("--header 'Content-Type: application/json'");
      parts.push_back("--data-raw " + shell_quote(graphql_data(tab)));
      return;
  }
}

void add_engine_auth(std::vector<std::string>& parts, const AuthConfig& auth) {
  if (auth.type == AuthType::Digest) {
    parts.push_back("--digest");
    parts.push_back("--user " + shell_quote(auth.digest.username + ":" + auth.digest.password));
  } else if (auth.type == AuthType::AwsSigV4) {
    const auto& aws = auth.aws;
    parts.push_back("--aws-sigv4 " + shell_quote(fmt::format("aws:amz:{}:{}", trim_unicode_whitespace(aws.region),
                                                             trim_unicode_whitespace(aws.service))));
    parts.push_back("--user " + shell_quote(fmt::format("{}:{}", trim_unicode_whitespace(aws.access_key),
                                                        trim_unicode_whitespace(aws.secret_key))));
    const std::string_view token = trim_unicode_whitespace(aws.session_token);
    if (!token.empty()) parts.push_back("--header " + shell_quote("x-amz-security-token: " + std::string(token)));
  }
}

//! The host and port a URL connects to, when the engine reads it.
struct Target {
  std::string host;
  std::uint16_t port = 0;
};

std::optional<Target> url_target(const RequestTabState& tab) {
  auto parsed = parse_request_url(tab.url);
  if (!parsed) return std::nullopt;
  return Target{parsed->hostname(), parsed->port_or_default().value_or(0)};
}

//! The ports of one `--resolve` entry. An override for any port (0) is written for 80 and
//! 443; curl matches host and port together, so the URL's own port is added when the URL
//! names the host on another port, as the engine's override covers it too.
std::vector<std::uint16_t> resolve_ports(const DnsOverride& entry, const std::optional<Target>& target) {
  if (entry.port != 0) return {entry.port};
  std::vector<std::uint16_t> ports{80, 443};
  if (target && ascii_iequals(target->host, entry.host) && target->port != 80 && target->port != 443 &&
      target->port != 0) {
    ports.push_back(target->port);
  }
  return ports;
}

void add_network(std::vector<std::string>& parts, const NetworkSettings& network, std::string_view url,
                 const std::optional<Target>& target) {
  if (network.decompress) parts.push_back("--compressed");
  if (network.http_version == HttpVersionPref::Http1) parts.push_back("--http1.1");
  if (network.http_version == HttpVersionPref::Http2) {
    parts.push_back(ascii_istarts_with(url, "http://") ? "--http2-prior-knowledge" : "--http2");
  }
  if (network.allow_insecure_tls) parts.push_back("--insecure");
  for (const auto& entry : network.resolve_overrides) {
    if (!entry.enabled || entry.host.empty()) continue;
    for (auto port : resolve_ports(entry, target)) parts.push_back("--resolve " + shell_quote(fmt::format("{}:{}:{}", entry.host, port, entry.ip)));
  }
  if (!network.dns_servers.empty()) {
    std::string joined;
    for (const auto& server : network.dns_servers) joined += (joined.empty() ? "" : ",") + server;
    parts.push_back("--dns-servers " + shell_quote(joined));
  }
  const std::string_view proxy = trim_unicode_whitespace(network.proxy_url);
  if (network.proxy_mode != ProxyMode::None && !proxy.empty()) {
    const bool add_scheme = network.proxy_mode == ProxyMode::Socks5 && proxy.find("://") == std::string_view::npos;
    parts.push_back("--proxy " + shell_quote((add_scheme ? "socks5h://" : "") + std::string(proxy)));
  }
  const std::string_view ca = trim_unicode_whitespace(network.ca_bundle_path);
  if (!ca.empty()) parts.push_back("--cacert " + shell_quote(ca));
  const std::string_view cert = trim_unicode_whitespace(network.client_cert_path);
  if (!cert.empty()) {
    if (ascii_iends_with(cert, ".pfx") || ascii_iends_with(cert, ".p12")) parts.push_back("--cert-type P12");
    parts.push_back("--cert " + shell_quote(cert));
    const std::string_view key = trim_unicode_whitespace(network.client_key_path);
    if (!key.empty()) parts.push_back("--key " + shell_quote(key));
  }
  if (network.timeout_ms != 0) parts.push_back("--max-time " + timeout_seconds_text(network.timeout_ms));
}

}  // namespace

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string timeout_seconds_text(std::uint32_t timeout_ms) {
  std::string text = fmt::format("{}.{:03}", timeout_ms / 1000, timeout_ms % 1000);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string build_curl_command(const PreparedRequest& prepared) {
  const RequestTabState& tab = prepared.tab;
  const NetworkSettings& network = tab.network;
  std::vector<std::string> parts{"curl"};
  if (network.follow_redirects) {
    parts.push_back("--location");
    parts.push_back(fmt::format("--max-redirs {}", network.max_redirects));
  }
  if (std::string method = method_part(tab); !method.empty()) parts.push_back(std::move(method));
  const std::string url = url_text(tab);
  parts.push_back(shell_quote(url));
  for (const auto& row : tab.headers) {
    const std::string_view key = trim_unicode_whitespace(row.key);
    if (!row.enabled || key.empty()) continue;
    parts.push_back("--header " + shell_quote(std::string(key) + ": " + row.value));
  }
  add_body(parts, tab);
  if (!prepared.auth_warning) add_engine_auth(parts, tab.auth);
  add_network(parts, network, url, url_target(tab));
  std::string command;
  for (const auto& part : parts) {
    if (!command.empty()) command += " \\\n  ";
    command += part;
  }
  return command;
}

}  // namespace corvanite::pipeline
