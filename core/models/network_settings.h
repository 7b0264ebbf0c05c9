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

//! A `curl --resolve host:port:ip` style DNS override. `port == 0` matches any port.
struct DnsOverride {
  std::string id;
  std::string host;        //!< required when read
  std::uint16_t port = 0;  //!< 0 matches any port
  std::string ip;          //!< required when read
  bool enabled = true;     //!< an unticked row stays in the list but is not applied

  bool operator==(const DnsOverride&) const = default;
};

//! Which HTTP version the engine should negotiate.
enum class HttpVersionPref : std::uint8_t {
  Auto,   //!< ALPN `h2, http/1.1` over TLS, HTTP/1.1 over plain TCP.
  Http1,  //!< ALPN http/1.1 only over TLS, HTTP/1.1 over plain TCP.
  Http2,  //!< ALPN `h2` only over TLS; prior-knowledge `h2c` over plain TCP.
};
inline constexpr std::array<std::string_view, 3> kHttpVersionPrefNames{"auto", "http1", "http2"};
constexpr reader::EnumSpec describe_enum(reader::tag<HttpVersionPref>) {
  return {"HttpVersionPref", kHttpVersionPrefNames};
}

//! Outbound proxy type.
enum class ProxyMode : std::uint8_t { None, Http, Socks5 };
inline constexpr std::array<std::string_view, 3> kProxyModeNames{"none", "http", "socks5"};
constexpr reader::EnumSpec describe_enum(reader::tag<ProxyMode>) { return {"ProxyMode", kProxyModeNames}; }

struct NetworkSettings {
  std::vector<DnsOverride> resolve_overrides;  //!< applied before any DNS lookup
  //! Custom DNS nameserver IPs (e.g. `1.1.1.1`). Empty means the OS DNS configuration.
  std::vector<std::string> dns_servers;
  bool allow_insecure_tls = false;
  //! Extra trusted root CA bundle (`.pem`), added on top of the OS trust store.
  std::string ca_bundle_path;
  //! Client certificate for mTLS: `.pem` / `.crt` chain or a `.pfx` / `.p12` bundle.
  std::string client_cert_path;
  //! Private key `.pem` (leave empty when the key is inside the cert file or the `.pfx`).
  std::string client_key_path;
  //! `.pfx` passphrase. Persisted only as a `$keychain:<secret_id>` reference.
  std::string client_cert_passphrase;
  HttpVersionPref http_version = HttpVersionPref::Auto;
  ProxyMode proxy_mode = ProxyMode::None;
  std::string proxy_url;  //!< http://127.0.0.1:8888, socks5://127.0.0.1:1080; used unless mode is none
  //! Whole-request timeout in milliseconds. `0` disables the timeout.
  std::uint32_t timeout_ms = 30000;
  bool follow_redirects = true;
  std::uint32_t max_redirects = 10;
  //! Send `Accept-Encoding` and transparently decode gzip / deflate / br / zstd.
  bool decompress = true;
  //! Send and store cookies using the persistent cookie jar.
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
