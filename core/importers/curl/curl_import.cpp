#include "core/importers/curl/curl_import.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/importers/common/importer_steps.h"
#include "core/importers/curl/curl_body.h"
#include "core/util/text.h"

namespace corvanite::importers {

namespace {

//! The URL among the positional words: the first that looks like one, else the first.
std::size_t choose_url(const std::vector<std::string>& urls) {
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string& u = urls[i];
    if (u.find("://") != std::string::npos || u.starts_with("{{") || u.starts_with("localhost") ||
        u.find_first_of(".:") != std::string::npos) {
      return i;
    }
  }
  return 0;
}

bool has_authorization_header(const CurlOptions& o) {
  return std::any_of(o.headers.begin(), o.headers.end(),
                     [](const auto& header) { return equals_ascii_ci(header.first, "authorization"); });
}

//! URL credentials stand in for a missing -u, as curl uses them: for Basic, Digest, AWS
//! signing and the schemes that are not supported alike, and without asking for a
//! password. -u, --oauth2-bearer and an Authorization header each take their place.
void apply_curl_auth(RequestTabState& request, const CurlOptions& o, std::optional<UrlCredentials> from_url,
                     WarningList& warnings) {
  if (from_url) {
    const char* replaced_by = o.oauth2_bearer             ? "--oauth2-bearer"
                              : o.user                    ? "-u"
                              : has_authorization_header(o) ? "the Authorization header"
                                                            : nullptr;
    if (replaced_by != nullptr) {
      warn_url_credentials_replaced(warnings, replaced_by);
      from_url.reset();
    }
  }
  if (o.oauth2_bearer) {
    request.auth.type = AuthType::Bearer;
    request.auth.bearer.token = *o.oauth2_bearer;
    return;
  }
  if (from_url && from_url->username.empty() && from_url->password.empty()) return;
  if (!from_url && (!o.user || *o.user == ":")) return;
  auto [user, password] = from_url ? std::pair{std::move(from_url->username), std::move(from_url->password)}
                                   : split_credentials(*o.user);
  if (o.other_auth_option) {
    push_warning(warnings,
                 fmt::format("{} authentication is not supported; set up auth in the Auth tab.", *o.other_auth_option));
    return;
  }
  if (o.aws_sigv4) {
    request.auth.type = AuthType::AwsSigV4;
    request.auth.aws.access_key = std::move(user);
    request.auth.aws.secret_key = std::move(password);
    std::vector<std::string_view> pieces;
    std::string_view rest = *o.aws_sigv4;
    while (true) {
      const std::size_t colon = rest.find(':');
      pieces.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    request.auth.aws.region = pieces.size() > 2 ? std::string(pieces[2]) : "";
    request.auth.aws.service = pieces.size() > 3 ? std::string(pieces[3]) : "";
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
      if (equals_ascii_ci(it->key, "x-amz-security-token")) {
        request.auth.aws.session_token = std::move(it->value);
        request.headers.erase(it);
        break;
      }
    }
    return;
  }
  if (o.user && o.user->find(':') == std::string::npos) {
    push_warning(warnings, std::string_view("curl would ask for the password: enter it in the Auth tab."));
  }
  if (o.digest) {
    request.auth.type = AuthType::Digest;
    request.auth.digest.username = std::move(user);
    request.auth.digest.password = std::move(password);
  } else {
    request.auth.type = AuthType::Basic;
    request.auth.basic.username = std::move(user);
    request.auth.basic.password = std::move(password);
  }
}

void apply_proxy_user(NetworkSettings& network, const std::optional<std::string>& proxy_user) {
  if (!proxy_user || network.proxy_mode == ProxyMode::None) return;
  const std::size_t scheme = network.proxy_url.find("://");
  if (scheme == std::string::npos) return;
  if (network.proxy_url.find('@', scheme + 3) != std::string::npos) return;
  network.proxy_url.insert(scheme + 3, *proxy_user + "@");
}

//! A port-80 and a port-443 override of the same host and address become one for any port.
void merge_web_port_overrides(std::vector<DnsOverride>& overrides) {
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    if (overrides[i].port != 80) continue;
    for (std::size_t j = 0; j < overrides.size(); ++j) {
      if (overrides[j].port == 443 && overrides[j].host == overrides[i].host && overrides[j].ip == overrides[i].ip) {
        overrides[i].port = 0;
        overrides.erase(overrides.begin() + static_cast<std::ptrdiff_t>(j));
        if (j < i) --i;
        break;
      }
    }
  }
}

}  // namespace

Result<RequestTabState> import_curl_command(std::vector<std::string> words, WarningList& warnings) {
  return parse_curl_command(read_curl_options(words, warnings), warnings);
}

Result<RequestTabState> parse_curl_command(CurlOptions o, WarningList& warnings) {
  RequestTabState request = new_request_tab(new_import_id("tab"), "Imported Request");
  request.network_inherit = true;
  if (o.urls.empty()) return make_error(CoreErrorKind::InvalidConfig, "The curl command has no URL.");
  const std::size_t chosen = choose_url(o.urls);
  std::vector<std::string_view> extra;
  for (std::size_t i = 0; i < o.urls.size(); ++i) {
    if (i != chosen && o.urls[i] != o.urls[chosen]) extra.push_back(o.urls[i]);
  }
  if (!extra.empty()) {
    push_warning(warnings, fmt::format("Extra arguments were ignored: {}.",
                                       truncate_with_ellipsis(fmt::format("{}", fmt::join(extra, " ")), 120)));
  }
  std::string url = url_with_default_scheme(o.urls[chosen], "http");
  std::optional<UrlCredentials> url_credentials = take_url_credentials(url, UserinfoDecoding::PercentDecoded);
  url = append_curl_url_queries(url, o, warnings);
  add_curl_json_headers(o);
  const std::optional<std::string> content_type = curl_content_type(o);
  const HttpMethod default_method = build_curl_body(request, o, url, content_type, warnings);
  add_curl_data_content_type(request, o, content_type);

  if (o.method) {
    std::string name(trim_unicode_whitespace(*o.method));
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const auto known = match_http_method(name);
    if (known) {
      request.method = *known;
    } else {
      push_warning(warnings, fmt::format("The method {} is not supported; the request uses {}.", name,
                                         kHttpMethodNames[static_cast<std::size_t>(default_method)]));
      request.method = default_method;
    }
  } else {
    request.method = o.head ? HttpMethod::Head : o.get ? HttpMethod::Get : default_method;
  }

  for (auto& [name, value] : o.headers) request.headers.push_back(new_header_row(name, std::move(value)));
  apply_curl_auth(request, o, std::move(url_credentials), warnings);
  apply_proxy_user(o.network, o.proxy_user);
  merge_web_port_overrides(o.network.resolve_overrides);
  request.network = std::move(o.network);
  request.network_inherit = !o.network_changed;
  if (!o.not_imported.empty()) {
    push_warning(warnings,
                 fmt::format("Not imported (no equivalent in Corvanite): {}.", fmt::join(o.not_imported, ", ")));
  }
  if (!o.unknown_options.empty()) {
    push_warning(warnings, fmt::format("Unknown options were ignored: {}.", fmt::join(o.unknown_options, ", ")));
  }
  request.url = std::move(url);
  request.params = query_rows_from_url(request.url);
  finish_http_import(request);
  return request;
}

}  // namespace corvanite::importers
