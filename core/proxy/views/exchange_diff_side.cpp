#include "core/proxy/views/exchange_diff_side.h"

#include <memory>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "core/http/decoding/content_decoding.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/views/body_view.h"
#include "core/util/text.h"

namespace corvanite {

Result<DiffSide> proxy_exchange_diff_side(ProxyServer& server, std::string_view exchange_id, std::string_view label) {
  ProxyExchangeRecord record = CORV_TRY(get_exchange_record(server, exchange_id));
  const ProxyExchangeSummary& summary = record.summary;
  if (summary.state == ProxyExchangeState::Tunnel || summary.method == "CONNECT") {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("This HTTPS connection to {} was tunnelled without decryption, so its response was "
                                  "not captured. Turn on HTTPS decryption and send it again.",
                                  summary.host));
  }
  DiffSide side;
  DiffSideSummary& s = side.summary;
  s.label = std::string(trim_unicode_whitespace(label));
  if (s.label.empty()) s.label = fmt::format("#{} {} {}", summary.seq, summary.method, summary.url);
  s.source_kind = "proxy";
  s.source_id = summary.id;
  s.method = summary.method;
  s.url = summary.url;
  s.status_code = summary.status.value_or(0);
  s.status_text = record.response_status_text;
  s.http_version = record.http_version;
  s.content_type = summary.response_content_type;
  s.total_us = static_cast<std::uint64_t>(record.timing.total_ms.value_or(summary.duration_ms.value_or(0))) * 1000;
  s.started_at = summary.started_at;
  // The body as the client read it: its coding undone when that works, else as stored.
  SharedBytes body = std::make_shared<const std::string>(std::move(record.response_body));
  const std::string coding = body_content_encoding(record.response_headers);
  if (!coding.empty() && coding != "identity" && !body->empty()) {
    if (DecodedBody decoded = decode_content(body, coding, kBodyViewMaxDecodedBytes)) body = std::move(*decoded);
  }
  s.body_size_bytes = body->size();
  side.headers = std::move(record.response_headers);
  side.body = std::move(body);
  return side;
}

}  // namespace corvanite
