#include "core/proxy/store/exchange_chaos.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/http/request_head.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/store/exchange_store.h"
#include "core/servers/http1/head_rows.h"
#include "core/util/uuid.h"

namespace corvanite {

std::string chaos_log_path(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  const auto slash = url.find('/', scheme_end + 3);
  if (slash == std::string_view::npos) return "/";
  return std::string(url.substr(slash));
}

void log_proxy_chaos(ProxyServer& server, const ChaosRequestInfo& info, std::optional<std::uint16_t> status,
                     ChaosOutcome outcome, std::vector<ChaosAction> actions, std::vector<KeyValueRow> response_headers,
                     std::string_view response_body) {
  const std::shared_ptr<ChaosEngine> chaos = server.chaos.load();
  if (!chaos) return;
  ChaosLogDetail detail;
  ChaosLogEntry& entry = detail.entry;
  entry.id = "mk-" + uuid_v4_hex();
  entry.seq = chaos->seq.fetch_add(1, std::memory_order_relaxed) + 1;
  entry.at = iso_timestamp_text(utc_now());
  entry.source = ChaosSource::Proxy;
  entry.method = info.method;
  entry.url = info.url;
  entry.path = chaos_log_path(info.url);
  entry.status = status;
  entry.duration_ms = exchange_elapsed_ms(info.started);
  entry.outcome = outcome;
  entry.client_ip = info.client_ip;
  entry.request_size = 0;
  entry.response_size = saturating_u32(response_body.size());
  entry.note = "Chaos: " + describe_chaos_actions(actions);
  entry.chaos = std::move(actions);
  detail.request_headers = info.request_headers;
  detail.response_headers = std::move(response_headers);
  ChaosLogBody kept = chaos_log_body(response_body);
  detail.response_body = std::move(kept.text);
  detail.response_body_truncated = kept.truncated;
  record_chaos_log_entry(*chaos, std::move(detail));
}

void set_chaos_header(boost::beast::http::fields& response_head, const std::vector<ChaosAction>& actions) {
  const std::string value = chaos_header_value(actions);
  if (value.empty() || !is_valid_header_value(value)) return;
  response_head.erase(kChaosHeaderName);
  response_head.insert(kChaosHeaderName, value);
}

std::optional<CapturingBody> record_exchange_chaos(ProxyServer& server, const ChaosRequestInfo& info,
                                                   const std::optional<std::string>& exchange_id,
                                                   const std::vector<ChaosAction>& actions, std::uint16_t status,
                                                   boost::beast::http::fields& response_head) {
  set_chaos_header(response_head, actions);
  log_proxy_chaos(server, info, status, ChaosOutcome::Responded, actions, received_head_rows(response_head), {});
  if (!exchange_id) return std::nullopt;
  update_exchange(server, *exchange_id, [words = describe_chaos_actions(actions)](ProxyExchangeRecord& record) {
    record.summary.chaos = words;
  });
  return std::optional<CapturingBody>(
      std::in_place, kExchangeBodyCaptureLimit,
      [&server, id = *exchange_id, started = info.started](CapturedBody body) {
        store_response_body(server, id, started, std::move(body));
      });
}

}  // namespace corvanite
