/*
 * Answers one HTTP request to the webhook receiver. webhook_handle_request splits the target,
 * routes the path and looks up the inbox; a description request, an unknown path or an unknown
 * inbox is answered at once in JSON, and the rest goes to capture_for_inbox. That renders the
 * inbox's configured answer, records request and answer as one hit, claims room for it when the
 * server has kept_writes, queues it and returns the reply with its delay, which is not waited for
 * here. Inboxes are copied out under a shared lock on inboxes_mutex, so rendering and queueing run
 * without that lock.
 */
#include "core/webhook/capture.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <shared_mutex>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <fmt/core.h>

#include "core/capture/body_kind.h"
#include "core/http/request_head.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/processing/templating/request_variables.h"
#include "core/servers/http1/answer_writer.h"
#include "core/servers/http1/head_rows.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/util/uuid.h"
#include "core/webhook/detection.h"
#include "core/webhook/hit_feed.h"
#include "core/webhook/json_answer.h"
#include "core/webhook/kept_hits.h"

namespace corvanite {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kCapturePrefix = "/wh/";

//! Only printable ASCII (space through tilde) and tabs.
bool is_printable_ascii_text(std::string_view text) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative, so below the
  // space, or above the tilde.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

//! The first value of `field` when it is printable ASCII, else none.
std::optional<std::string_view> first_printable_value(const Http1Request& request, http::field field) {
  const auto found = request.find(field);
  if (found == request.end()) return std::nullopt;
  // A view into the request's own storage, good only while the request lives and its fields are
  // unchanged.
  const std::string_view value(found->value().data(), found->value().size());
  if (!is_printable_ascii_text(value)) return std::nullopt;
  return value;
}

//! "wh-" and a version 4 UUID's digits, from the thread's DRBG (seeded by the system) read
//! through its buffer: no system call per hit.
std::string new_hit_id() {
  return thread_prefixed_uuid_v4_hex("wh-");
}

std::string http_version_text(unsigned version) {
  std::string text = "HTTP/";
  // Beast packs the version as major times ten plus minor, so 11 gives "HTTP/1.1".
  text += std::to_string(version / 10);
  text += '.';
  text += std::to_string(version % 10);
  return text;
}

// Clamps where a plain cast would wrap: 4294967301 becomes 4294967295, not 5.
std::uint32_t saturated_u32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t micros_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
  // A negative span counts as 0; cast to unsigned as it is, it would become a huge number and
  // saturate.
  return saturated_u32(us < 0 ? 0 : static_cast<std::uint64_t>(us));
}

//! The answer to send; it takes the rendered body.
Http1Answer rendered_answer(RenderedResponse& rendered) {
  Http1Answer answer;
  answer.version(11);
  answer.result(rendered.status);
  // A code Beast has no name for, such as 299, gets this fixed reason phrase.
  if (http::int_to_status(rendered.status) == http::status::unknown) answer.reason("Unknown");
  for (const auto& row : rendered.headers) {
    // `insert` adds a row even when the name is already there, so several Set-Cookie rows all go
    // out; `set` would keep only the last.
    if (is_sendable_answer_row(row)) answer.insert(row.key, row.value);
  }
  // Leaves rendered.body moved from, so the caller must copy what it stores of the body before
  // this call. The headers are only read and stay whole for the hit.
  answer.body() = std::move(rendered.body);
  prepare_answer_payload(answer);
  return answer;
}

// Later steps rely on the order here: the answer is rendered first, because the hit records its
// status, delay and body; the stored part of that body is copied before rendered_answer takes it;
// the header rows are moved into the hit last, after rendering and detection have read them.
// `sub_path`, `query` and `body` are views into the request, which must outlive the call.
WebhookReply capture_for_inbox(WebhookServer& server, const Http1Request& request,
                               const boost::asio::ip::address& client, WebhookRequestTimes times, const WebhookInbox& inbox, std::string_view sub_path,
                               std::string_view query) {
  const std::string_view body = request.body();
  std::vector<KeyValueRow> header_rows = received_head_rows(request.base());
  const std::string content_type(first_printable_value(request, http::field::content_type).value_or(""));
  std::string host;
  if (auto named = first_printable_value(request, http::field::host)) {
    host = *named;
  } else {
    // With no Host field, or one holding other than printable ASCII, the recorded URL falls back
    // to the loopback address and the server's port.
    host = "127.0.0.1:" + std::to_string(webhook_server_status(server).port);
  }
  const std::string_view target(request.target().data(), request.target().size());
  const bool no_path = split_request_target(target).first.empty();
  const std::string path_and_query = no_path ? "/" + std::string(target) : std::string(target);
  const std::string url = "http://" + host + path_and_query;
  const std::string method(request.method_string());
  const std::string client_ip = client.to_string();
  // One id goes into the template facts, the rendered answer and the stored hit, so that all three
  // agree.
  const std::string hit_id = new_hit_id();
  const WebhookBodyKind kind = classify_body_kind(content_type, body);

  WebhookRequestFacts facts;
  facts.hit_id = hit_id;
  facts.method = method;
  facts.sub_path = sub_path;
  facts.url = url;
  facts.query = query;
  facts.client_ip = client_ip;
  facts.inbox_id = inbox.id;
  facts.inbox_name = inbox.name;
  facts.body = body;
  facts.body_kind = kind;
  facts.header_rows = header_rows;
  // The variables are built only for an answer that holds a template, the body parsed
  // into them only when a template names request.json.
  const bool templated = answer_holds_template(inbox.response.body, inbox.response.headers);
  facts.with_json_body = templated && answer_holds_template(inbox.response.body, inbox.response.headers, "request.json");
  // An answer without templates still needs a context to render with; it is built from an empty
  // list.
  TemplateContext context = webhook_template_context(templated ? webhook_template_variables(facts) : VariablePairs{});
  RenderedResponse rendered = render_webhook_response(inbox.response, context, header_rows, hit_id);

  CapturedHit captured;
  StoredHit& hit = captured.hit;
  hit.summary.id = hit_id;
  hit.summary.inbox_id = inbox.id;
  hit.summary.received_at = iso_timestamp_text(utc_now());
  hit.summary.method = method;
  hit.summary.path = std::string(sub_path);
  hit.summary.query = std::string(query);
  hit.summary.client_ip = client_ip;
  hit.summary.content_type = content_type;
  hit.summary.body_size = saturated_u32(body.size());
  hit.summary.body_kind = kind;
  hit.summary.response_status = rendered.status;
  hit.summary.header_count = saturated_u32(header_rows.size());
  hit.summary.event = detect_event(header_rows, body, kind);
  hit.summary.source = detect_source(header_rows);
  hit.url = url;
  hit.http_version = http_version_text(request.version());
  hit.timing.body_read_us = micros_between(times.started, times.body_read);
  hit.timing.delay_ms = rendered.delay_ms;
  // Cut at a character boundary, so a long text answer does not end in half a character. The
  // request body below is cut at a plain byte count and may end inside one; body_size above still
  // gives its full length.
  hit.response_body = std::string(utf8_prefix(rendered.body, kStoredAnswerBodyBytes));
  captured.body = std::make_shared<const std::string>(body.substr(0, kStoredBodyBytes));

  WebhookReply reply;
  reply.answer = rendered_answer(rendered);
  reply.delay = std::chrono::milliseconds(rendered.delay_ms);
  // Nothing reads the rows after this: the hit takes them.
  hit.headers = std::move(header_rows);
  hit.response_headers = std::move(rendered.headers);
  // Runs from the start of the request, so it includes reading the body, but neither the queueing
  // below nor the reply's delay.
  hit.timing.handled_us = micros_between(times.started, std::chrono::steady_clock::now());
  // Answered only once it can be kept, should it wait for the database past a stop: its
  // room in the file of writes kept aside is taken now, or it is refused now.
  if (server.kept_writes) {
    // The bound is worked out from the filled hit, so this must follow the moves above; anything
    // added to the hit after it would not be counted in the room claimed.
    KeptWritesFile::Room room = KeptWritesFile::make_room(server.kept_writes, kept_hit_entry_bound(hit));
    // Nothing is queued or counted yet: a refused request leaves no hit, and its rendered answer
    // is dropped for the 503.
    if (!room) return WebhookReply{hits_not_kept_answer(), {}};
    captured.waiting = std::make_shared<HitWaitingPlace>(HitWaitingPlace{std::move(room), std::nullopt});
  }
  (void)queue_captured_hit(server, std::move(captured));
  // Counts captured requests only; descriptions, unknown inboxes and refusals return before it.
  // Relaxed order is enough, as the add is atomic and no other data is published through it.
  server.requests_handled.fetch_add(1, std::memory_order_relaxed);
  return reply;
}

}  // namespace

// "/wh/abc/x/y" gives inbox "abc" and sub-path "/x/y"; "/wh/abc" gives "abc" and "/", so a
// captured sub-path always starts with a slash. The inbox id, and a sub-path found in the text,
// are views into `path`.
WebhookRoute route_webhook_path(std::string_view path) {
  if (path == "/" || path == "/wh" || path == "/wh/") return {WebhookRouteKind::Description, {}, {}};
  if (path.size() <= kCapturePrefix.size() || !path.starts_with(kCapturePrefix)) return {};
  const std::string_view rest = path.substr(kCapturePrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {WebhookRouteKind::Capture, rest, "/"};
  return {WebhookRouteKind::Capture, rest.substr(0, slash), rest.substr(slash)};
}

// Only the first question mark splits: "/a?b?c" gives "/a" and "b?c". "/a?" and "/a" both give an
// empty query, so the two cannot be told apart afterwards.
std::pair<std::string_view, std::string_view> split_request_target(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {target, {}};
  return {target.substr(0, question), target.substr(question + 1)};
}

std::optional<WebhookInbox> find_webhook_inbox(WebhookServer& server, std::string_view id) {
  std::shared_lock lock(server.inboxes_mutex);
  const auto found = server.inboxes.find(id);
  if (found == server.inboxes.end()) return std::nullopt;
  // Returned as a copy, made before the lock is released: a reference into the map could dangle
  // once another thread removes the inbox.
  return found->second;
}

bool webhook_inbox_exists(WebhookServer& server, std::string_view id) {
  std::shared_lock lock(server.inboxes_mutex);
  return server.inboxes.find(id) != server.inboxes.end();
}

Http1Answer unknown_inbox_answer(std::string_view id) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["error"] = fmt::format("No webhook inbox '{}'", id);
  body["hint"] = "Create the inbox in Corvanite \u2192 Webhooks, or use /wh/default.";
  return json_response(404, body);
}

Http1Answer not_a_webhook_url_answer() {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["error"] = "Not a webhook URL";
  body["hint"] = "Send requests to /wh/<inbox-id>";
  return json_response(404, body);
}

Http1Answer receiver_description_answer(WebhookServer& server) {
  std::vector<WebhookInbox> inboxes;
  {
    std::shared_lock lock(server.inboxes_mutex);
    // Only the copying happens under the lock. inbox_link_object is also handed the server, so it
    // is called after the lock is released and cannot block on it.
    for (const auto& [id, inbox] : server.inboxes) inboxes.push_back(inbox);
  }
  nlohmann::ordered_json links = nlohmann::ordered_json::array();
  for (const auto& inbox : inboxes) links.push_back(inbox_link_object(server, inbox));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["service"] = "Corvanite Webhook Receiver";
  body["inboxes"] = std::move(links);
  // The inbox names and URLs are for the user's own tools: a page of another origin that
  // the user happens to visit must not read them.
  return json_response(200, body, CrossOriginRead::Refused);
}

Http1Answer body_too_large_answer() {
  // nlohmann reads a braced list made only of pairs that start with a string as an object, so this
  // is {"error": "..."} and not an array.
  return json_response(413, nlohmann::ordered_json{{"error", "Bodies larger than 50 MB are not accepted"}});
}

Http1Answer unreadable_body_answer(std::string_view reason) {
  return json_response(400, nlohmann::ordered_json{{"error", fmt::format("Could not read the body: {}", reason)}});
}

Http1Answer receiver_busy_answer() {
  return json_response(503, nlohmann::ordered_json{{"error", "The receiver is busy; try again"}});
}

Http1Answer hits_not_kept_answer() {
  return json_response(
      503, nlohmann::ordered_json{
               {"error", "The receiver is busy: as many writes wait for the database as can be kept; try again"}});
}

bool is_sendable_answer_row(const KeyValueRow& row) {
  if (!is_valid_header_name(row.key) || !is_valid_header_value(row.value)) return false;
  // These two fields tell the client where the body ends. A configured value could contradict the
  // body really sent, so such rows are left out in any letter case.
  return !equal_ignoring_ascii_case(row.key, "content-length") &&
         !equal_ignoring_ascii_case(row.key, "transfer-encoding");
}

WebhookReply webhook_handle_request(WebhookServer& server, const Http1Request& request,
                                    const boost::asio::ip::address& client, WebhookRequestTimes times) {
  const std::string_view target(request.target().data(), request.target().size());
  const auto [path, query] = split_request_target(target);
  const WebhookRoute route = route_webhook_path(path);
  // The early answers set no delay of their own and record no hit.
  if (route.kind == WebhookRouteKind::Description) return {receiver_description_answer(server)};
  if (route.kind == WebhookRouteKind::NotWebhook) return {not_a_webhook_url_answer()};
  // This local copy backs the reference passed on below, so the inbox may be changed or deleted
  // meanwhile without affecting this request.
  const std::optional<WebhookInbox> inbox = find_webhook_inbox(server, route.inbox_id);
  if (!inbox) return {unknown_inbox_answer(route.inbox_id)};
  return capture_for_inbox(server, request, client, times, *inbox, route.sub_path, query);
}

}  // namespace corvanite
