#include "core/models/network_settings.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<DnsOverride>& describe_record(reader::tag<DnsOverride>) {
  static constexpr std::array kFields{
      CORV_FIELD(DnsOverride, id, Presence::MayBeAbsent),
      CORV_FIELD(DnsOverride, host, Presence::Required),
      CORV_FIELD(DnsOverride, port, Presence::MayBeAbsent),
      CORV_FIELD(DnsOverride, ip, Presence::Required),
      CORV_FIELD(DnsOverride, enabled, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<DnsOverride> kSpec{
      "DnsOverride", kFields, "A `curl --resolve host:port:ip` style DNS override. `port == 0` matches any port."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DnsOverride)

const reader::RecordSpec<NetworkSettings>& describe_record(reader::tag<NetworkSettings>) {
  using N = NetworkSettings;
  constexpr auto absent = Presence::MayBeAbsent;
  static constexpr std::array kFields{
      CORV_FIELD(N, resolve_overrides, absent),
      CORV_FIELD(N, dns_servers, absent,
                 "Custom DNS nameserver IPs (e.g. `1.1.1.1`). Empty means the OS DNS configuration."),
      CORV_FIELD(N, allow_insecure_tls, absent),
      CORV_FIELD(N, ca_bundle_path, absent,
                 "Extra trusted root CA bundle (`.pem`), added on top of the OS trust store."),
      CORV_FIELD(N, client_cert_path, absent,
                 "Client certificate for mTLS: `.pem` / `.crt` chain or a `.pfx` / `.p12` bundle."),
      CORV_FIELD(N, client_key_path, absent,
                 "Private key `.pem` (leave empty when the key is inside the cert file or the `.pfx`)."),
      CORV_FIELD(N, client_cert_passphrase, absent,
                 "`.pfx` passphrase. Persisted only as a `$keychain:<secret_id>` reference."),
      CORV_FIELD(N, http_version, absent),
      CORV_FIELD(N, proxy_mode, absent),
      CORV_FIELD(N, proxy_url, absent,
                 "The proxy's URL: `http://user:pass@127.0.0.1:8888` or `socks5://127.0.0.1:1080`."),
      CORV_FIELD(N, timeout_ms, absent, "Whole-request timeout. `0` disables the timeout."),
      CORV_FIELD(N, follow_redirects, absent),
      CORV_FIELD(N, max_redirects, absent),
      CORV_FIELD(N, decompress, absent,
                 "Send `Accept-Encoding` and transparently decode gzip / deflate / br / zstd."),
      CORV_FIELD(N, use_cookie_jar, absent, "Send and store cookies using the persistent cookie jar."),
  };
  static constexpr reader::RecordSpec<NetworkSettings> kSpec{
      "NetworkSettings", kFields, "Per-request network, DNS, TLS and transfer settings (the request's \"Network\" tab)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(NetworkSettings)

std::size_t match_network_settings_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<NetworkSettings>{}), key);
}

std::size_t match_dns_override_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<DnsOverride>{}), key);
}

}  // namespace corvanite
