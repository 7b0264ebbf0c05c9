#include "core/models/network_settings.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<DnsOverride>& describe_record(reader::tag<DnsOverride>) {
  static constexpr std::array kFields{
      field<&DnsOverride::id>("id"),
      field<&DnsOverride::host>("host", Presence::Required),
      field<&DnsOverride::port>("port"),
      field<&DnsOverride::ip>("ip", Presence::Required),
      field<&DnsOverride::enabled>("enabled"),
  };
  static constexpr reader::RecordSpec<DnsOverride> kSpec{"DnsOverride", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DnsOverride)

const reader::RecordSpec<NetworkSettings>& describe_record(reader::tag<NetworkSettings>) {
  using N = NetworkSettings;
  static constexpr std::array kFields{
      field<&N::resolve_overrides>("resolve_overrides"),
      field<&N::dns_servers>("dns_servers"),
      field<&N::allow_insecure_tls>("allow_insecure_tls"),
      field<&N::ca_bundle_path>("ca_bundle_path"),
      field<&N::client_cert_path>("client_cert_path"),
      field<&N::client_key_path>("client_key_path"),
      field<&N::client_cert_passphrase>("client_cert_passphrase"),
      field<&N::http_version>("http_version"),
      field<&N::proxy_mode>("proxy_mode"),
      field<&N::proxy_url>("proxy_url"),
      field<&N::timeout_ms>("timeout_ms"),
      field<&N::follow_redirects>("follow_redirects"),
      field<&N::max_redirects>("max_redirects"),
      field<&N::decompress>("decompress"),
      field<&N::use_cookie_jar>("use_cookie_jar"),
  };
  static constexpr reader::RecordSpec<NetworkSettings> kSpec{"NetworkSettings", kFields};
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
