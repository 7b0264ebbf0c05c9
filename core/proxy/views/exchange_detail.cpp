#include "core/proxy/views/exchange_detail.h"

#include <utility>

#include "core/proxy/store/exchange_store.h"
#include "core/reader/record_table.h"
#include "core/capture/query_rows.h"

namespace corvanite {


const reader::RecordSpec<ProxyExchangeDetail>& describe_record(reader::tag<ProxyExchangeDetail>) {
  static constexpr std::array kFields{
      CORV_FIELD(ProxyExchangeDetail, summary),
      CORV_FIELD(ProxyExchangeDetail, http_version),
      CORV_FIELD(ProxyExchangeDetail, request_headers),
      CORV_FIELD(ProxyExchangeDetail, query_params),
      CORV_FIELD(ProxyExchangeDetail, request_body),
      CORV_FIELD(ProxyExchangeDetail, response_status_text),
      CORV_FIELD(ProxyExchangeDetail, response_headers),
      CORV_FIELD(ProxyExchangeDetail, response_body),
      CORV_FIELD(ProxyExchangeDetail, timing),
  };
  static constexpr reader::RecordSpec<ProxyExchangeDetail> kSpec{"ProxyExchangeDetail", kFields,
                                                                 "A captured exchange opened in the inspector."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ProxyExchangeDetail)

std::vector<KeyValueRow> exchange_query_rows(const ProxyExchangeSummary& summary) {
  if (summary.method == "CONNECT") return {};
  const auto mark = summary.path.find('?');
  if (mark == std::string::npos) return {};
  return query_to_key_value_rows(std::string_view(summary.path).substr(mark + 1));
}

boost::asio::awaitable<Result<ProxyExchangeDetail>> proxy_exchange_detail(ProxyServer& server,
                                                                           boost::asio::thread_pool& pool,
                                                                           std::string exchange_id) {
  Result<ProxyExchangeRecord> copy = get_exchange_record(server, exchange_id);
  if (!copy) co_return std::unexpected(std::move(copy).error());
  ProxyExchangeRecord& record = *copy;
  const ProxyExchangeSummary& summary = record.summary;

  Result<ProxyBodyView> request_body = co_await build_proxy_body_view(
      pool, std::move(record.request_body), record.request_headers, summary.request_content_type,
      summary.request_size);
  if (!request_body) co_return std::unexpected(std::move(request_body).error());
  Result<ProxyBodyView> response_body = co_await build_proxy_body_view(
      pool, std::move(record.response_body), record.response_headers, summary.response_content_type,
      summary.response_size);
  if (!response_body) co_return std::unexpected(std::move(response_body).error());

  ProxyExchangeDetail detail;
  detail.query_params = exchange_query_rows(summary);
  detail.summary = std::move(record.summary);
  detail.http_version = std::move(record.http_version);
  detail.request_headers = std::move(record.request_headers);
  detail.request_body = std::move(*request_body);
  detail.response_status_text = std::move(record.response_status_text);
  detail.response_headers = std::move(record.response_headers);
  detail.response_body = std::move(*response_body);
  detail.timing = record.timing;
  co_return detail;
}

}  // namespace corvanite
