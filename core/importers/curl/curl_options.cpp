#include "core/importers/curl/curl_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "core/importers/cli/cli_helpers.h"
#include "core/importers/common/ascii_text.h"
#include "core/importers/common/import_blocks.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite::importers {

namespace {

constexpr std::string_view kNextWarning = "Only the first request of a --next command was imported.";

void add_cookie(CurlOptions& o, std::string_view word, const std::string& value) {
  if (value.find('=') == std::string::npos) {
    o.not_imported.push_back(fmt::format("{} {} (cookie file)", word, value));
    return;
  }
  const std::string_view v = trim_unicode_whitespace(value);
  for (auto& [name, existing] : o.headers) {
    if (equals_ascii_ci(name, "cookie")) {
      existing += "; ";
      existing += v;
      return;
    }
  }
  o.headers.emplace_back("Cookie", std::string(v));
}

void apply_max_redirs(CurlOptions& o, std::string_view word, const std::string& value, WarningList& warnings) {
  const std::string_view text = trim_unicode_whitespace(value);
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    push_warning(warnings, fmt::format("{} {} is not a number and was ignored.", word, value));
    return;
  }
  o.network.max_redirects = number < 0 ? 100u : static_cast<std::uint32_t>(std::min<std::int64_t>(number, 1000));
  o.network_changed = true;
}

//! curl's [+]host:port:address[,address…]; none when the entry does not read.
std::optional<DnsOverride> read_resolve_entry(std::string_view value) {
  std::string_view text = trim_unicode_whitespace(value);
  while (text.starts_with('+')) text.remove_prefix(1);
  std::string_view host;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 2);
  } else {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    rest = text.substr(colon + 1);
  }
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view port_text = trim_unicode_whitespace(rest.substr(0, colon));
  if (port_text.starts_with('+')) port_text.remove_prefix(1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return std::nullopt;
  }
  std::string_view address = rest.substr(colon + 1);
  address = trim_unicode_whitespace(address.substr(0, address.find(',')));
  while (address.starts_with('[')) address.remove_prefix(1);
  while (address.ends_with(']')) address.remove_suffix(1);
  if (host.empty() || host == "*" || address.empty()) return std::nullopt;
  return DnsOverride{new_import_id("dns"), std::string(host), static_cast<std::uint16_t>(port), std::string(address),
                     true};
}

void apply_cert(CurlOptions& o, const std::string& value, WarningList& warnings) {
  std::size_t separator = std::string::npos;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ':') {
      ++i;
      continue;
    }
    if (value[i] != ':') continue;
    const bool drive = i == 1 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                       i + 1 < value.size() && (value[2] == '/' || value[2] == '\\');
    if (drive) continue;
    separator = i;
    break;
  }
  std::string path = value.substr(0, separator);
  for (std::size_t at = path.find("\\:"); at != std::string::npos; at = path.find("\\:", at + 1)) path.erase(at, 1);
  o.network.client_cert_path = std::move(path);
  o.network_changed = true;
  if (separator != std::string::npos) {
    push_warning(warnings, std::string_view("The certificate passphrase was not imported: enter it in the Network "
                                            "tab (it is kept in the OS keychain)."));
  }
}

}  // namespace

void apply_curl_option(CurlOptions& o, CurlOptionKind kind, std::string_view word, std::string value,
                       WarningList& warnings) {
  using K = CurlOptionKind;
  switch (kind) {
    case K::Request: o.method = std::move(value); break;
    case K::Header:
      if (value.starts_with('@')) {
        o.not_imported.push_back(fmt::format("{} @{} (headers from a file)", word, value.substr(1)));
      } else if (auto pair = parse_header_line(value)) {
        o.headers.push_back(std::move(*pair));
      }
      break;
    case K::UserAgent: o.headers.emplace_back("User-Agent", std::move(value)); break;
    case K::Referer: {
      std::string_view referer = value;
      while (referer.ends_with(";auto")) referer.remove_suffix(5);
      if (!referer.empty()) o.headers.emplace_back("Referer", std::string(referer));
      break;
    }
    case K::Cookie: add_cookie(o, word, value); break;
    case K::Data: o.data.push_back({CurlDataKind::Data, std::move(value)}); break;
    case K::DataRaw: o.data.push_back({CurlDataKind::Raw, std::move(value)}); break;
    case K::DataBinary: o.data.push_back({CurlDataKind::Binary, std::move(value)}); break;
    case K::DataUrlencode: o.data.push_back({CurlDataKind::Urlencode, std::move(value)}); break;
    case K::Json:
      o.data.push_back({CurlDataKind::Json, std::move(value)});
      o.json = true;
      break;
    case K::Form: o.form.push_back({false, std::move(value)}); break;
    case K::FormString: o.form.push_back({true, std::move(value)}); break;
    case K::Get: o.get = true; break;
    case K::Head: o.head = true; break;
    case K::UploadFile: o.upload_file = std::move(value); break;
    case K::User: o.user = std::move(value); break;
    case K::Digest: o.digest = true; break;
    case K::AwsSigv4: o.aws_sigv4 = std::move(value); break;
    case K::Oauth2Bearer: o.oauth2_bearer = std::move(value); break;
    case K::OtherAuth: o.other_auth_option = std::string(word); break;
    case K::Insecure:
      o.network.allow_insecure_tls = true;
      o.network_changed = true;
      break;
    case K::MaxRedirs: apply_max_redirs(o, word, value, warnings); break;
    case K::MaxTime:
      if (auto ms = parse_seconds_as_ms(value)) {
        o.network.timeout_ms = *ms;
        o.network_changed = true;
      } else {
        push_warning(warnings, fmt::format("{} {} is not a number of seconds and was ignored.", word, value));
      }
      break;
    case K::Http1:
      o.network.http_version = HttpVersionPref::Http1;
      o.network_changed = true;
      break;
    case K::Http2:
      // curl asks for HTTP/2 where the server can agree to it: through ALPN over TLS,
      // falling back to HTTP/1.1, and through an Upgrade that an HTTP/1.1 server ignores
      // over plain TCP. The engine's negotiation does the first and speaks HTTP/1.1 over
      // plain TCP; only prior knowledge starts a plain connection in HTTP/2.
      o.network.http_version = HttpVersionPref::Auto;
      o.network_changed = true;
      break;
    case K::Http2PriorKnowledge:
      o.network.http_version = HttpVersionPref::Http2;
      o.network_changed = true;
      break;
    case K::Resolve:
      if (auto entry = read_resolve_entry(value)) {
        o.network.resolve_overrides.push_back(std::move(*entry));
        o.network_changed = true;
      } else {
        o.not_imported.push_back(fmt::format("{} {}", word, value));
      }
      break;
    case K::DnsServers: {
      o.network.dns_servers.clear();
      std::string_view rest = value;
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = trim_unicode_whitespace(rest.substr(0, comma));
        if (!piece.empty()) o.network.dns_servers.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      o.network_changed = true;
      break;
    }
    case K::Proxy:
      o.network_changed = true;
      if (!apply_proxy_argument(o.network, value)) {
        o.not_imported.push_back(fmt::format("{} {} (only HTTP and SOCKS5 proxies)", word, value));
      }
      break;
    case K::Socks5:
      o.network_changed = true;
      apply_proxy_argument(o.network, "socks5://" + std::string(trim_unicode_whitespace(value)));
      break;
    case K::Socks5Hostname:
      o.network_changed = true;
      apply_proxy_argument(o.network, "socks5h://" + std::string(trim_unicode_whitespace(value)));
      break;
    case K::ProxyUser: o.proxy_user = std::move(value); break;
    case K::Cacert:
      o.network.ca_bundle_path = std::move(value);
      o.network_changed = true;
      break;
    case K::Cert: apply_cert(o, value, warnings); break;
    case K::Key:
      o.network.client_key_path = std::move(value);
      o.network_changed = true;
      break;
    case K::Pass:
      push_warning(warnings, std::string_view("The key passphrase (--pass) was not imported: enter it in the Network "
                                              "tab (it is kept in the OS keychain)."));
      break;
    case K::Url: o.urls.push_back(std::move(value)); break;
    case K::UrlQuery: o.url_queries.push_back(std::move(value)); break;
    case K::Range: {
      // curl appends the dash a range needs when the value is a bare start offset.
      std::string range(trim_unicode_whitespace(value));
      if (!range.empty() && range[0] >= '0' && range[0] <= '9' && range.find('-') == std::string::npos) range += '-';
      o.headers.emplace_back("Range", "bytes=" + range);
      break;
    }
    case K::NotImported: o.not_imported.emplace_back(word); break;
    case K::Next:
    case K::Ignored: break;
  }
}

CurlOptions read_curl_options(std::span<const std::string> words, WarningList& warnings) {
  CurlOptions o;
  bool positional_only = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (positional_only || word.empty() || word == "-" || word[0] != '-') {
      o.urls.push_back(word);
      continue;
    }
    if (word == "--") {
      positional_only = true;
      continue;
    }
    auto next_word = [&]() -> std::optional<std::string> {
      if (i + 1 < words.size()) return words[++i];
      return std::nullopt;
    };
    if (word.starts_with("--")) {
      const std::string_view rest = std::string_view(word).substr(2);
      std::string_view name = rest;
      std::optional<std::string> attached;
      if (const std::size_t eq = rest.find('='); eq != std::string_view::npos) {
        const auto match = match_curl_long_option(rest.substr(0, eq));
        if (match && match->takes_value) {
          name = rest.substr(0, eq);
          attached = std::string(rest.substr(eq + 1));
        }
      }
      const auto match = match_curl_long_option(ascii_lower(name));
      if (!match) {
        o.unknown_options.push_back(word);
        continue;
      }
      if (match->kind == CurlOptionKind::Next) {
        push_warning(warnings, kNextWarning);
        return o;
      }
      std::string value;
      if (match->takes_value) {
        if (!attached) attached = next_word();
        if (!attached) {
          push_warning(warnings, fmt::format("{} has no value and was ignored.", word));
          continue;
        }
        value = std::move(*attached);
      }
      apply_curl_option(o, match->kind, word, std::move(value), warnings);
      continue;
    }
    for (std::size_t at = 1; at < word.size();) {
      const std::size_t length = utf8_step(word, at).length;
      const std::string option_word = "-" + word.substr(at, length);
      const auto match = length == 1 ? match_curl_short_option(word[at]) : std::nullopt;
      at += length;
      if (!match) {
        o.unknown_options.push_back(option_word);
        continue;
      }
      if (match->kind == CurlOptionKind::Next) {
        push_warning(warnings, kNextWarning);
        return o;
      }
      if (!match->takes_value) {
        apply_curl_option(o, match->kind, option_word, {}, warnings);
        continue;
      }
      std::optional<std::string> value;
      if (at < word.size()) {
        value = word.substr(at);
      } else {
        value = next_word();
      }
      if (!value) {
        push_warning(warnings, fmt::format("{} has no value and was ignored.", option_word));
      } else {
        apply_curl_option(o, match->kind, option_word, std::move(*value), warnings);
      }
      break;
    }
  }
  return o;
}

}  // namespace corvanite::importers
