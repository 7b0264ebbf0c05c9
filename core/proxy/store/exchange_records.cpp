#include "core/proxy/store/exchange_records.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ProxyExchangeSummary>& describe_record(reader::tag<ProxyExchangeSummary>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyExchangeSummary, id),
      CORV_FIELD(ProxyExchangeSummary, seq, Presence::Defaulted, "1, 2, 3, ... since the app started."),
      CORV_FIELD(ProxyExchangeSummary, started_at, Presence::Defaulted, "RFC 3339 with milliseconds."),
      CORV_FIELD(ProxyExchangeSummary, method),
      CORV_FIELD(ProxyExchangeSummary, scheme, Presence::Defaulted, "`http` or `https`."),
      CORV_FIELD(ProxyExchangeSummary, host),
      CORV_FIELD(ProxyExchangeSummary, port),
      CORV_FIELD(ProxyExchangeSummary, path, Presence::Defaulted,
                 "Path and query (`/get?x=1`); `host:port` for tunnels."),
      CORV_FIELD(ProxyExchangeSummary, url),
      CORV_FIELD(ProxyExchangeSummary, state),
      CORV_FIELD(ProxyExchangeSummary, status),
      CORV_FIELD(ProxyExchangeSummary, request_content_type),
      CORV_FIELD(ProxyExchangeSummary, response_content_type),
      CORV_FIELD(ProxyExchangeSummary, request_size, Presence::Defaulted,
                 "Request body bytes (tunnels: bytes sent by the client)."),
      CORV_FIELD(ProxyExchangeSummary, response_size, Presence::Defaulted,
                 "Response body bytes (tunnels: bytes received from the server)."),
      CORV_FIELD(ProxyExchangeSummary, duration_ms),
      CORV_FIELD(ProxyExchangeSummary, error),
      CORV_FIELD(ProxyExchangeSummary, client_ip),
      CORV_FIELD(ProxyExchangeSummary, decrypted, Presence::Defaulted,
                 "Captured inside a decrypted HTTPS connection."),
      CORV_FIELD(ProxyExchangeSummary, chaos, Presence::MayBeAbsent,
                 "What Chaos Mode did to this exchange (`latency +812 ms, HTTP 503`)"),
  };
  static constexpr reader::RecordSpec<ProxyExchangeSummary> kSpec{
      "ProxyExchangeSummary", kFields, "One captured request / response, as listed in the traffic table."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyExchangeSummary)

const reader::RecordSpec<ProxyTiming>& describe_record(reader::tag<ProxyTiming>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyTiming, connect_ms, Presence::Defaulted, "TCP connect to the server."),
      CORV_FIELD(ProxyTiming, tls_ms, Presence::Defaulted, "TLS handshake with the server (HTTPS)."),
      CORV_FIELD(ProxyTiming, ttfb_ms, Presence::Defaulted, "Until the response head arrived."),
      CORV_FIELD(ProxyTiming, total_ms, Presence::Defaulted, "Until the response body ended."),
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
