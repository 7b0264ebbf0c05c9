#include "core/models/network_settings.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<DnsOverride>& describe_record(reader::tag<DnsOverride>) {
  static constexpr std::array kFields{
      field<&DnsOverride::id>("id", Presence::MayBeAbsent),
      field<&DnsOverride::host>("host", Presence::Required),
      field<&DnsOverride::port>("port", Presence::MayBeAbsent),
      field<&DnsOverride::ip>("ip", Presence::Required),
      field<&DnsOverride::enabled>("enabled", Presence::MayBeAbsent),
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
      field<&N::resolve_overrides>("resolve_overrides", absent),
      field<&N::dns_servers>("dns_servers", absent,
                             "Custom DNS nameserver IPs (e.g. `1.1.1.1`). Empty means the OS DNS configuration."),
      field<&N::allow_insecure_tls>("allow_insecure_tls", absent),
      field<&N::ca_bundle_path>("ca_bundle_path", absent,
                                "Extra trusted root CA bundle (`.pem`), added on top of the OS trust store."),
      field<&N::client_cert_path>("client_cert_path", absent,
                                  "Client certificate for mTLS: `.pem` / `.crt` chain or a `.pfx` / `.p12` bundle."),
      field<&N::client_key_path>("client_key_path", absent,
                                 "Private key `.pem` (leave empty when the key is inside the cert file or the `.pfx`)."),
      field<&N::client_cert_passphrase>("client_cert_passphrase", absent,
                                        "`.pfx` passphrase. Persisted only as a `$keychain:<secret_id>` reference."),
      field<&N::http_version>("http_version", absent),
      field<&N::proxy_mode>("proxy_mode", absent),
      field<&N::proxy_url>("proxy_url", absent,
                           "The proxy's URL: `http://user:pass@127.0.0.1:8888` or `socks5://127.0.0.1:1080`."),
      field<&N::timeout_ms>("timeout_ms", absent, "Whole-request timeout. `0` disables the timeout."),
      field<&N::follow_redirects>("follow_redirects", absent),
      field<&N::max_redirects>("max_redirects", absent),
      field<&N::decompress>("decompress", absent,
                            "Send `Accept-Encoding` and transparently decode gzip / deflate / br / zstd."),
      field<&N::use_cookie_jar>("use_cookie_jar", absent, "Send and store cookies using the persistent cookie jar."),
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
