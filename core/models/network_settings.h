#pragma once
// Per-request network, DNS, TLS and transfer settings, with their DNS override rows.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' meanings are documented in their tables (network_settings.cpp, and
// `describe_enum` below), which the generated bindings show; the comments here add only
// what C++ callers need.

struct DnsOverride {
  std::string id;
  std::string host;        //!< required when read
  std::uint16_t port = 0;
  std::string ip;          //!< required when read
  bool enabled = true;     //!< an unticked row stays in the list but is not applied

  bool operator==(const DnsOverride&) const = default;
};

enum class HttpVersionPref : std::uint8_t { Auto, Http1, Http2 };
inline constexpr std::array<std::string_view, 3> kHttpVersionPrefNames{"auto", "http1", "http2"};
inline constexpr std::array<std::string_view, 3> kHttpVersionPrefDocs{
    "ALPN `h2, http/1.1` over TLS, HTTP/1.1 over plain TCP.", "",
    "ALPN `h2` only over TLS; prior-knowledge `h2c` over plain TCP."};
constexpr reader::EnumSpec describe_enum(reader::tag<HttpVersionPref>) {
  return {"HttpVersionPref", kHttpVersionPrefNames, "Which HTTP version the engine should negotiate.",
          kHttpVersionPrefDocs};
}

enum class ProxyMode : std::uint8_t { None, Http, Socks5 };
inline constexpr std::array<std::string_view, 3> kProxyModeNames{"none", "http", "socks5"};
constexpr reader::EnumSpec describe_enum(reader::tag<ProxyMode>) {
  return {"ProxyMode", kProxyModeNames, "Outbound proxy type."};
}

struct NetworkSettings {
  std::vector<DnsOverride> resolve_overrides;  //!< applied before any DNS lookup
  std::vector<std::string> dns_servers;
  bool allow_insecure_tls = false;
  std::string ca_bundle_path;
  std::string client_cert_path;
  std::string client_key_path;
  std::string client_cert_passphrase;
  HttpVersionPref http_version = HttpVersionPref::Auto;
  ProxyMode proxy_mode = ProxyMode::None;
  std::string proxy_url;  //!< used unless the mode is none
  std::uint32_t timeout_ms = 30000;
  bool follow_redirects = true;
  std::uint32_t max_redirects = 10;
  bool decompress = true;
  bool use_cookie_jar = true;

  bool operator==(const NetworkSettings&) const = default;
};

CORV_DECLARE_RECORD(DnsOverride);
CORV_DECLARE_RECORD(NetworkSettings);

CORV_DEFINE_READERS(NetworkSettings, network_settings)
CORV_DEFINE_READERS(std::vector<DnsOverride>, dns_overrides)
CORV_DEFINE_READERS(HttpVersionPref, http_version_pref)
CORV_DEFINE_READERS(ProxyMode, proxy_mode)

//! A deep copy (the record owns all its lists and texts).
inline NetworkSettings clone_network_settings(const NetworkSettings& settings) { return settings; }

std::size_t match_network_settings_field(std::string_view key);  //!< 15 for an unknown key
std::size_t match_dns_override_field(std::string_view key);      //!< 5 for an unknown key

}  // namespace corvanite
