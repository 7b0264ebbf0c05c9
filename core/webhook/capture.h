#pragma once
// One request that reached the webhook receiver: routed by its path to an inbox, the
// receiver's description or a 404; a capture is answered from its inbox's template,
// recorded as a hit with its sender and event, and handed to the hit feed before the
// template's delay begins. Every outcome is an HTTP answer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "core/servers/http1/http1_connection.h"
#include "core/webhook/receiver.h"
#include "core/webhook/response_template.h"

namespace corvanite {

//! Longest body a capture reads; a longer one is answered 413 and not captured.
inline constexpr std::uint64_t kWebhookBodyLimit = 52'428'800;
//! Bytes of the body kept with the hit.
inline constexpr std::size_t kStoredBodyBytes = 16'777'216;
//! Bytes of the rendered answer body kept with the hit, cut back to a character boundary.
inline constexpr std::size_t kStoredAnswerBodyBytes = 65'536;

enum class WebhookRouteKind { Capture, Description, NotWebhook };

struct WebhookRoute {
  WebhookRouteKind kind = WebhookRouteKind::NotWebhook;
  std::string_view inbox_id;  //!< as written: no decoding, case kept
  std::string_view sub_path;  //!< "/" when the path ends after the id
};

//! By the path alone (the target without its query): "/wh/<id>[/…]" names an inbox;
//! "/", "/wh" and "/wh/" are the description; anything else is not a webhook URL.
WebhookRoute route_webhook_path(std::string_view path);

//! The request-target split at its first "?": the path and the raw query.
std::pair<std::string_view, std::string_view> split_request_target(std::string_view target);

//! A copy of the inbox with this id (exact comparison), taken under the map's read lock.
std::optional<WebhookInbox> find_webhook_inbox(WebhookServer& server, std::string_view id);

//! Whether the map holds an inbox with this id, without copying it.
bool webhook_inbox_exists(WebhookServer& server, std::string_view id);

//! The 404 answers of the routing, the description (which a page of another origin may
//! not read: it names every inbox), and the refusals of a body read.
Http1Answer unknown_inbox_answer(std::string_view id);
Http1Answer not_a_webhook_url_answer();
Http1Answer receiver_description_answer(WebhookServer& server);
Http1Answer body_too_large_answer();
Http1Answer unreadable_body_answer(std::string_view reason);
//! Past the bound on the body bytes the connections hold.
Http1Answer receiver_busy_answer();
//! 503 for a hit that could not be kept should it wait for the database: the writes that
//! wait already take what the file of writes kept aside holds.
Http1Answer hits_not_kept_answer();

//! What the connection sends: the answer (an interim one asks to close the connection
//! after it) and how long it waits first.
struct WebhookReply {
  Http1Answer answer;
  std::chrono::milliseconds delay{0};
};

//! When the request's handling began and when its body had been read.
struct WebhookRequestTimes {
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point body_read;
};

//! The answer to one whole request. A capture renders its inbox's answer, puts the hit
//! into the hit queue (dropped silently when there is none) and counts it; the caller
//! waits the delay and writes the answer.
WebhookReply webhook_handle_request(WebhookServer& server, const Http1Request& request,
                                    const boost::asio::ip::address& client, WebhookRequestTimes times);

//! The rendered rows that go into the answer: a row whose key is no valid header name,
//! whose value holds a control character other than tab, or that would frame the body
//! (Content-Length, Transfer-Encoding: the library frames it) stays out.
bool is_sendable_answer_row(const KeyValueRow& row);

}  // namespace corvanite
