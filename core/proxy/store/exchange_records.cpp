#include "core/proxy/store/exchange_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ProxyExchangeSummary>& describe_record(reader::tag<ProxyExchangeSummary>) {
  static constexpr std::array kFields{
      field<&ProxyExchangeSummary::id>("id"),
      field<&ProxyExchangeSummary::seq>("seq", Presence::Defaulted, "1, 2, 3, ... since the app started."),
      field<&ProxyExchangeSummary::started_at>("started_at", Presence::Defaulted, "RFC 3339 with milliseconds."),
      field<&ProxyExchangeSummary::method>("method"),
      field<&ProxyExchangeSummary::scheme>("scheme", Presence::Defaulted, "`http` or `https`."),
      field<&ProxyExchangeSummary::host>("host"),
      field<&ProxyExchangeSummary::port>("port"),
      field<&ProxyExchangeSummary::path>("path", Presence::Defaulted,
                                         "Path and query (`/get?x=1`); `host:port` for tunnels."),
      field<&ProxyExchangeSummary::url>("url"),
      field<&ProxyExchangeSummary::state>("state"),
      field<&ProxyExchangeSummary::status>("status"),
      field<&ProxyExchangeSummary::request_content_type>("request_content_type"),
      field<&ProxyExchangeSummary::response_content_type>("response_content_type"),
      field<&ProxyExchangeSummary::request_size>("request_size", Presence::Defaulted,
                                                 "Request body bytes (tunnels: bytes sent by the client)."),
      field<&ProxyExchangeSummary::response_size>("response_size", Presence::Defaulted,
                                                  "Response body bytes (tunnels: bytes received from the server)."),
      field<&ProxyExchangeSummary::duration_ms>("duration_ms"),
      field<&ProxyExchangeSummary::error>("error"),
      field<&ProxyExchangeSummary::client_ip>("client_ip"),
      field<&ProxyExchangeSummary::decrypted>("decrypted", Presence::Defaulted,
                                              "Captured inside a decrypted HTTPS connection."),
      field<&ProxyExchangeSummary::chaos>("chaos", Presence::MayBeAbsent,
                                          "What Chaos Mode did to this exchange (`latency +812 ms, HTTP 503`)"),
  };
  static constexpr reader::RecordSpec<ProxyExchangeSummary> kSpec{
      "ProxyExchangeSummary", kFields, "One captured request / response, as listed in the traffic table."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyExchangeSummary)

const reader::RecordSpec<ProxyTiming>& describe_record(reader::tag<ProxyTiming>) {
  static constexpr std::array kFields{
      field<&ProxyTiming::connect_ms>("connect_ms", Presence::Defaulted, "TCP connect to the server."),
      field<&ProxyTiming::tls_ms>("tls_ms", Presence::Defaulted, "TLS handshake with the server (HTTPS)."),
      field<&ProxyTiming::ttfb_ms>("ttfb_ms", Presence::Defaulted, "Until the response head arrived."),
      field<&ProxyTiming::total_ms>("total_ms", Presence::Defaulted, "Until the response body ended."),
  };
  static constexpr reader::RecordSpec<ProxyTiming> kSpec{
      "ProxyTiming", kFields, "Timing of an exchange, in milliseconds from the moment the request head arrived."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyTiming)

namespace {

std::uint64_t rows_bytes(const std::vector<KeyValueRow>& rows) {
  std::uint64_t bytes = rows.size() * sizeof(KeyValueRow);
  for (const KeyValueRow& row : rows) bytes += row.id.size() + row.key.size() + row.value.size() + row.description.size();
  return bytes;
}

}  // namespace

std::uint64_t ProxyExchangeRecord::stored_head_bytes() const {
  return rows_bytes(request_headers) + rows_bytes(response_headers) + http_version.size() +
         response_status_text.size() + summary.method.size() + summary.host.size() + summary.path.size() +
         summary.url.size();
}

}  // namespace corvanite
