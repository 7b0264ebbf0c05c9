#pragma once
// One captured exchange opened in the inspector: its summary, heads, query rows, timing
// and both bodies prepared for display. Built from a copy of the stored record; the
// store's lock is held only while the copy is made, and nothing is cached.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/rows.h"
#include "core/proxy/store/exchange_records.h"
#include "core/proxy/views/body_view.h"
#include "core/reader/record_reader.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

struct ProxyExchangeDetail {
  ProxyExchangeSummary summary;
  std::string http_version;
  std::vector<KeyValueRow> request_headers;
  std::vector<KeyValueRow> query_params;  //!< none for a CONNECT
  ProxyBodyView request_body;
  std::string response_status_text;
  std::vector<KeyValueRow> response_headers;
  ProxyBodyView response_body;
  ProxyTiming timing;
  bool operator==(const ProxyExchangeDetail&) const = default;
};

CORV_DECLARE_RECORD(ProxyExchangeDetail);

//! The query rows of an exchange: none for a CONNECT; otherwise the text after the first
//! "?" of `path`, read as a form (`+` a space, escapes decoded).
std::vector<KeyValueRow> exchange_query_rows(const ProxyExchangeSummary& summary);

//! The detail of a stored exchange, the request body's view before the response's, the
//! bodies prepared on `pool`. NotFound "Captured exchange '<id>' is no longer in the
//! capture log" when it is not stored; Internal when a body's work on the pool fails.
boost::asio::awaitable<Result<ProxyExchangeDetail>> proxy_exchange_detail(ProxyServer& server,
                                                                           boost::asio::thread_pool& pool,
                                                                           std::string exchange_id);

}  // namespace corvanite
