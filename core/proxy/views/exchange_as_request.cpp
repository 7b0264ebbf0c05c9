#include "core/proxy/views/exchange_as_request.h"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "core/proxy/store/exchange_store.h"
#include "core/util/uuid.h"
#include "core/capture/body_kind.h"

namespace corvanite {

StoredHit exchange_as_captured_hit(const ProxyExchangeRecord& record) {
  const ProxyExchangeSummary& summary = record.summary;
  StoredHit hit;
  hit.summary.id = summary.id;
  hit.summary.inbox_id = summary.host;
  hit.summary.received_at = summary.started_at;
  hit.summary.method = summary.method;
  const auto mark = summary.path.find('?');
  hit.summary.path = summary.path.substr(0, mark);
  hit.summary.query = mark == std::string::npos ? std::string() : summary.path.substr(mark + 1);
  hit.summary.client_ip = summary.client_ip;
  hit.summary.content_type = summary.request_content_type;
  hit.summary.body_size = summary.request_size;
  hit.summary.body_kind = classify_body_kind(summary.request_content_type, record.request_body);
  hit.summary.response_status = summary.status.value_or(0);
  hit.summary.header_count = static_cast<std::uint32_t>(record.request_headers.size());
  hit.url = summary.url;
  hit.http_version = record.http_version;
  hit.headers = record.request_headers;
  return hit;
}

boost::asio::awaitable<Result<WebhookRequestDraft>> proxy_exchange_as_request(ProxyServer& server,
                                                                              boost::asio::thread_pool& pool,
                                                                              std::string exchange_id,
                                                                              std::filesystem::path attachments_root) {
  Result<ProxyExchangeRecord> copy = get_exchange_record(server, exchange_id);
  if (!copy) co_return std::unexpected(std::move(copy).error());
  const ProxyExchangeSummary& summary = copy->summary;
  if (summary.state == ProxyExchangeState::Tunnel || summary.method == "CONNECT") {
    co_return make_error(CoreErrorKind::InvalidConfig,
                         fmt::format("This HTTPS connection to {} was tunnelled without decryption, so its requests "
                                     "were not captured. Turn on HTTPS decryption and send it again.",
                                     summary.host));
  }
  StoredHit hit = exchange_as_captured_hit(*copy);
  const std::string name = fmt::format("{} {}{}", summary.method, summary.host, hit.summary.path);
  auto body = std::make_shared<const std::string>(std::move(copy->request_body));
  Result<WebhookRequestDraft> draft =
      co_await captured_to_request_draft(pool, std::move(hit), std::move(body), std::move(attachments_root));
  if (!draft) co_return std::unexpected(std::move(draft).error());
  draft->tab.id = "tab-px-" + uuid_v4_hex();
  draft->tab.name = name;
  co_return std::move(*draft);
}

}  // namespace corvanite
