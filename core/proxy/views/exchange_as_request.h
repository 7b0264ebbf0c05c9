#pragma once
// A captured exchange turned into a request tab: its request handed to the capture
// converter in the shape of a captured hit, the tab then named after the proxy's request.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/proxy/store/exchange_records.h"
#include "core/capture/request_draft.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct ProxyServer;

//! The captured hit an exchange's request reads as: the path split at its first "?",
//! the body classified from the request content type and the kept bytes.
StoredHit exchange_as_captured_hit(const ProxyExchangeRecord& record);

//! The draft of the stored exchange, files under `attachments_root`; the tab's id is
//! "tab-px-" and 32 hexadecimal digits, its name "<METHOD> <host><path without query>".
//! NotFound "Captured exchange '<id>' is no longer in the capture log"; InvalidConfig for a
//! tunnel or CONNECT, whose requests were never seen.
boost::asio::awaitable<Result<WebhookRequestDraft>> proxy_exchange_as_request(ProxyServer& server,
                                                                              boost::asio::thread_pool& pool,
                                                                              std::string exchange_id,
                                                                              std::filesystem::path attachments_root);

}  // namespace corvanite
