#include "core/mock/server/request_handler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/chaos/body_faults.h"
#include "core/chaos/chaos_action.h"
#include "core/chaos/chaos_engine.h"
#include "core/chaos/chaos_log.h"
#include "core/chaos/fault_roll.h"
#include "core/chaos/injected_error.h"
#include "core/mock/answer/answer_headers.h"
#include "core/mock/answer/header_pairs.h"
#include "core/mock/answer/mock_answer.h"
#include "core/mock/routes/served_routes.h"
#include "core/mock/server/mock_server.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/blocking.h"
#include "core/runtime/task_group.h"
#include "core/servers/http1/head_rows.h"
#include "core/util/json_depth.h"
#include "core/util/text.h"
#include "core/util/utf8.h"
#include "core/capture/query_rows.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ordered_json = nlohmann::ordered_json;

namespace {

//! Largest body parsed as JSON.
constexpr std::size_t kMockJsonBodyBytes = 4u << 20;
//! Routes the "no route" answer lists.
constexpr std::size_t kMockListedRoutes = 25;
//! The longest server delay used.
constexpr std::uint32_t kMockServerDelayCapMs = 60000;

//! A header value taken from the request only when each byte is visible ASCII or a tab.
std::optional<std::string> visible_header_value(const Http1Request& request, http::field name) {
  const auto it = request.find(name);
  if (it == request.end()) return std::nullopt;
  const std::string_view value(it->value().data(), it->value().size());
  for (char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return std::string(value);
}

//! visible_header_value over the request's header rows (names in lower case, values as
//! received when they are visible ASCII): the first row of the name, one pass for all.
struct VisibleRequestHeaders {
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> content_type;
};

std::optional<std::string_view> visible_value(std::string_view value) {
  for (char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return value;
}

VisibleRequestHeaders visible_request_headers(const std::vector<KeyValueRow>& rows) {
  VisibleRequestHeaders out;
  bool host = false, origin = false, content_type = false;
  for (const auto& row : rows) {
    if (!host && row.key == "host") {
      host = true;
      out.host = visible_value(row.value);
    } else if (!origin && row.key == "origin") {
      origin = true;
      out.origin = visible_value(row.value);
    } else if (!content_type && row.key == "content-type") {
      content_type = true;
      out.content_type = visible_value(row.value);
    }
  }
  return out;
}

Http1Answer json_error_answer(unsigned status, std::string message) {
  Http1Answer answer{static_cast<http::status>(status), 11};
  answer.set(http::field::content_type, "application/json");
  answer.body() = ordered_json{{"error", std::move(message)}}.dump();
  return answer;
}

bool looks_like_json(std::string_view body, std::string_view content_type) {
  if (body.size() > kMockJsonBodyBytes) return false;
  if (content_type.find("json") != std::string_view::npos) return true;
  const auto first = body.find_first_not_of(" \t\n\f\r");
  return first != std::string_view::npos && (body[first] == '{' || body[first] == '[');
}

std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
  return saturating_u32(static_cast<std::uint64_t>(std::max<std::int64_t>(ms.count(), 0)));
}

//! The request's header rows as the log shows them (received_head_rows), written over
//! `rows` so that a row filled again keeps the room of its list.
void write_received_head_rows(const Http1Request& request, std::vector<KeyValueRow>& rows) {
  rows.clear();
  for (const auto& field : request) {
    KeyValueRow& row = rows.emplace_back();
    const auto name = field.name_string();
    row.key.assign(name.data(), name.size());
    for (char& c : row.key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string_view value(field.value().data(), field.value().size());
    if (is_valid_utf8(value)) {
      row.value.assign(value);
    } else {
      row.value = utf8_lossy(value);
    }
  }
}

MockAnswer no_route_answer(const MockServedRoutes& routes, std::string_view method, std::string_view path,
                           const std::string& server_name) {
  ordered_json listed = ordered_json::array();
  for (const auto& r : routes) {
    if (listed.size() >= kMockListedRoutes) break;
    if (r->route.enabled) listed.push_back(fmt::format("{} {}", r->route.method, r->route.path));
  }
  ordered_json body = ordered_json::object();
  body["error"] = kMockNoRouteError;
  body["method"] = method;
  body["path"] = path;
  body["mock_server"] = server_name;
  body["hint"] = kMockNoRouteHint;
  body["routes"] = std::move(listed);
  MockAnswer answer;
  answer.status = 404;
  answer.headers = {{"Content-Type", "application/json"}};
  answer.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return answer;
}

//! Applies the faults of a plan that answers (no drop); returns the latency to add.
std::uint32_t apply_answer_faults(const ChaosPlan& plan, MockAnswer& answer, bool head_request,
                                  std::vector<ChaosAction>& actions) {
  std::uint32_t latency = 0;
  answer.head_rows = nullptr;  // its headers may change below
  if (plan.latency_ms) {
    latency = *plan.latency_ms;
    actions.push_back(ChaosLatencyAction{latency});
  }
  if (plan.error_status) {
    const std::uint16_t status = *plan.error_status;
    actions.push_back(ChaosErrorAction{status});
    answer.status = status;
    answer.body = injected_error_body(status);
    std::erase_if(answer.headers, [](const auto& pair) { return !survives_injected_error(pair.first); });
    for (auto& pair : injected_error_headers(status)) answer.headers.push_back(std::move(pair));
  }
  if (plan.corrupt) actions.push_back(apply_body_fault(*plan.corrupt, answer.body, head_request, thread_chaos_random()));
  if (std::string value = chaos_header_value(actions); !value.empty()) {
    answer.headers.emplace_back("X-Corvanite-Chaos", std::move(value));
  }
  return latency;
}

unsigned sent_status(std::uint16_t status) { return status >= 100 && status <= 999 ? status : 200; }

MockReply outgoing_reply(MockAnswer answer, const Http1Request& request,
                         std::shared_ptr<const MockServedRoutes> routes) {
  return MockReply{std::move(answer), request.version(), request.keep_alive(), std::move(routes)};
}

//! False when the wait was cut short: by a stop meanwhile, or by one that came between
//! two steps of this request (kept in the task's state, it would end no later wait).
asio::awaitable<bool> wait_ms(std::uint32_t ms) {
  if (co_await task_cancelled()) co_return false;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
  auto [ec] = co_await timer.async_wait(kTuple);
  co_return !ec;
}

}  // namespace

Http1Options mock_http1_options(const ServerLimits& limits) {
  Http1Options options;
  options.header_limit = 417792;
  options.body_limit = kMockBodyLimit;
  options.idle_timeout = limits.idle_timeout;
  options.head_timeout = limits.head_timeout;
  options.body_timeout = limits.body_timeout;
  options.continue_expected_bodies = true;
  return options;
}

Http1Answer mock_http1_answer(const MockReply& reply) {
  const MockAnswer& answer = reply.answer;
  Http1Answer out{static_cast<http::status>(sent_status(answer.status)), reply.version};
  append_header_rows(out, answer.headers);
  if (out.find(http::field::date) == out.end()) out.set(http::field::date, http_date());
  out.body() = answer.body;
  out.keep_alive(reply.keep_alive);
  prepare_answer_payload(out);
  return out;
}

bool write_mock_reply_head(const MockReply& reply, std::string& out) {
  const MockAnswer& answer = reply.answer;
  if (answer.head_rows != nullptr) {
    return write_plain_answer_head(sent_status(answer.status), reply.version, reply.keep_alive, *answer.head_rows,
                                   answer.body.size(), out);
  }
  return write_plain_answer_head(sent_status(answer.status), reply.version, reply.keep_alive, answer.headers,
                                 answer.body.size(), out);
}

asio::awaitable<std::expected<MockReply, ChaosAbort>> mock_handle_request(MockServer& server, MockIncoming incoming,
                                                                            asio::thread_pool& blocking) {
  Http1Request& request = incoming.request;
  const MockServerConfig config = mock_server_config(server);
  server.requests.fetch_add(1, std::memory_order_relaxed);

  // The request's facts.
  const std::string method(request.method_string());
  std::string target(request.target());
  if (target.empty()) target = "/";
  const auto question = target.find('?');
  const std::string path = question == std::string::npos ? target : target.substr(0, question);
  const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);
  // The row is built where the log keeps it: the request's header rows are its own.
  std::shared_ptr<ChaosLogDetail> shared_detail = new_chaos_log_detail();
  ChaosLogDetail& detail = *shared_detail;
  write_received_head_rows(request, detail.request_headers);
  const std::vector<KeyValueRow>& header_rows = detail.request_headers;
  const VisibleRequestHeaders visible = visible_request_headers(header_rows);
  std::string host;
  if (visible.host) {
    host.assign(*visible.host);
  } else {
    host = fmt::format("127.0.0.1:{}", mock_bound_port(server).value_or(config.port));
  }
  std::string url;
  url.reserve(7 + host.size() + target.size());
  url.append("http://").append(host).append(target);
  const std::vector<KeyValueRow> query_rows = query_to_key_value_rows(query);
  const std::optional<std::string> origin =
      visible.origin ? std::optional<std::string>(*visible.origin) : std::nullopt;
  const std::string client_ip = incoming.client_ip.empty() ? incoming.client.to_string() : incoming.client_ip;
  const std::string content_type = ascii_lower(visible.content_type.value_or(""));
  const std::string& body = request.body();
  const bool head_request = method == "HEAD";

  ChaosLogEntry& row = detail.entry;
  write_new_chaos_log_row_id(row.id);
  row.seq = server.chaos->seq.fetch_add(1, std::memory_order_relaxed) + 1;
  row.at = chaos_log_row_time();
  row.source = ChaosSource::Mock;
  row.method = method;
  row.url = url;
  row.path = target;
  row.server_id = config.id;
  row.client_ip = client_ip;
  row.request_size = saturating_u32(body.size());
  row.outcome = ChaosOutcome::Responded;

  const std::shared_ptr<const MockServedRoutes> served = mock_served_routes(server);

  // A CORS preflight is answered here, without a route, chaos or delay.
  if (config.cors && method == "OPTIONS" && request.find("access-control-request-method") != request.end() &&
      !options_route_takes(*served, path)) {
    VariablePairs headers = cors_header_rows(origin.value_or(""));
    const std::string asked = visible_header_value(request, http::field::access_control_request_headers).value_or("");
    headers.emplace_back("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
    headers.emplace_back("Access-Control-Max-Age", kMockCorsMaxAge);
    row.status = 204;
    row.note = "CORS preflight";
    row.duration_ms = elapsed_ms(incoming.started);
    write_header_rows_from_pairs(headers, detail.response_headers);
    record_chaos_log_entry(*server.chaos, std::move(shared_detail));
    MockAnswer answer;
    answer.status = 204;
    answer.headers = std::move(headers);
    co_return outgoing_reply(std::move(answer), request, served);
  }

  std::optional<ordered_json> json_body;
  if (looks_like_json(body, content_type)) {
    if (auto parsed = parse_json_bounded<ordered_json>(body)) json_body = std::move(*parsed);
  }

  const MockRouteWinner winner = select_mock_route(*served, method, path);
  MockAnswer answer;
  if (winner.route == nullptr) {
    server.unmatched.fetch_add(1, std::memory_order_relaxed);
    row.outcome = ChaosOutcome::Unmatched;
    row.note = fmt::format("No route for {} {}", method, path);
    answer = no_route_answer(*served, method, path, config.name);
  } else {
    const MockRoute& route = winner.route->route;
    server.matched.fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard lock(server.hits_mutex);
      ++server.hits[route.id];
    }
    row.route_id = route.id;
    row.route_name = winner.route->label;
    write_header_rows_from_pairs(winner.parameters, detail.path_params);
    const MockRequestFacts facts{row.id, url, query, client_ip};
    const MockRequestView view{method, path, query_rows, header_rows, body, json_body ? &*json_body : nullptr};
    // A route without a script is answered in a plain call.
    if (is_blank_text(route.script)) {
      answer = build_unscripted_mock_answer(*server.state, *winner.route, facts, view, winner.parameters);
    } else {
      answer = co_await build_mock_answer(*server.state, *winner.route, facts, view, winner.parameters, *server.scripts);
    }
    row.response_name = answer.response_name;
    if (!answer.note.empty()) row.note = answer.note;
  }
  detail.script_logs = answer.script_logs;

  const bool has_allow_origin = std::any_of(answer.headers.begin(), answer.headers.end(), [](const auto& pair) {
    return equal_ignoring_ascii_case(pair.first, "Access-Control-Allow-Origin");
  });
  if (config.cors && !has_allow_origin) {
    answer.head_rows = nullptr;
    for (auto& pair : cors_header_rows(origin.value_or(""))) answer.headers.push_back(std::move(pair));
  }

  // The body is no longer needed but for the row's part of it.
  detail.request_body_truncated = write_chaos_log_body(body, detail.request_body);
  json_body.reset();
  request.body().clear();
  request.body().shrink_to_fit();
  if (incoming.body_share) incoming.body_share->release();

  // Chaos: rolled on the active policy in place once it is loaded (the load reads the
  // database, off this thread).
  std::optional<ChaosPlan> rolled;
  if (chaos_policy_loaded(*server.chaos)) {
    rolled = roll_chaos_faults(*server.chaos, ChaosSource::Mock, url, thread_chaos_random());
  } else {
    auto load = [chaos = server.chaos]() -> Result<ChaosPolicy> { return current_chaos_policy(*chaos); };
    Result<ChaosPolicy> loaded = co_await spawn_blocking(blocking, std::move(load));
    rolled = roll_chaos_faults(loaded ? *loaded : ChaosPolicy{}, ChaosSource::Mock, url, thread_chaos_random());
  }
  std::uint32_t latency = 0;
  if (auto& plan = rolled) {
    if (plan->drop) {
      const bool hang = *plan->drop == DropMode::Hang;
      row.status.reset();
      row.response_size = 0;
      if (hang) {
        row.chaos = {ChaosHangAction{plan->hang_ms}};
        row.outcome = ChaosOutcome::Hung;
        row.note = fmt::format("Connection held open for {} ms without a response, then reset (chaos)", plan->hang_ms);
        row.duration_ms = plan->hang_ms;
      } else {
        row.chaos = {ChaosResetAction{}};
        row.outcome = ChaosOutcome::Reset;
        row.note = "Connection reset without a response (chaos)";
        row.duration_ms = elapsed_ms(incoming.started);
      }
      record_chaos_log_entry(*server.chaos, std::move(shared_detail));
      // The connection is reset after the hold, and at once when the server stops meanwhile.
      if (hang) co_await wait_ms(plan->hang_ms);
      co_return std::unexpected(ChaosAbort{});
    }
    latency = apply_answer_faults(*plan, answer, head_request, row.chaos);
  }

  const std::uint64_t delay = std::uint64_t{latency} + std::min(config.delay_ms, kMockServerDelayCapMs) +
                              answer.response_delay_ms;
  if (delay > 0 && !co_await wait_ms(saturating_u32(delay))) co_return std::unexpected(ChaosAbort{});

  row.status = answer.status;
  row.response_size = saturating_u32(answer.body.size());
  row.duration_ms = elapsed_ms(incoming.started);
  if (!row.chaos.empty()) row.note = "Chaos: " + describe_chaos_actions(row.chaos);
  write_header_rows_from_pairs(answer.headers, detail.response_headers);
  detail.response_body_truncated = write_chaos_log_body(answer.body, detail.response_body);
  record_chaos_log_entry(*server.chaos, std::move(shared_detail));
  co_return outgoing_reply(std::move(answer), request, served);
}

namespace {

//! The body bytes a head announces: its Content-Length, or the whole limit for a chunked
//! body (its length is known only once it is read).
std::uint64_t mock_announced_body_bytes(const Http1Request& head) {
  if (head.chunked()) return kMockBodyLimit;
  const auto length = head.find(http::field::content_length);
  if (length == head.end()) return 0;
  std::uint64_t value = 0;
  for (char c : length->value()) {
    if (c < '0' || c > '9' || value > kMockBodyLimit) return kMockBodyLimit;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::min(value, kMockBodyLimit);
}

//! Counts the connection in the server's `active_connections` while it lives.
class MockConnectionCount {
 public:
  explicit MockConnectionCount(MockServer& server) : server_(server) {
    server_.active_connections.fetch_add(1, std::memory_order_relaxed);
  }
  ~MockConnectionCount() { server_.active_connections.fetch_sub(1, std::memory_order_relaxed); }
  MockConnectionCount(const MockConnectionCount&) = delete;
  MockConnectionCount& operator=(const MockConnectionCount&) = delete;

 private:
  MockServer& server_;
};

class MockConnectionService final : public Http1Service {
 public:
  MockConnectionService(std::shared_ptr<MockServer> server, asio::ip::address client, asio::thread_pool& blocking)
      : server_(std::move(server)), client_(std::move(client)), client_ip_(client_.to_string()), blocking_(blocking) {}

  Http1Answer refusal(Http1Refusal why, std::string_view detail) override {
    share_.release();
    Http1Answer answer = [&] {
      switch (why) {
        case Http1Refusal::BodyTooLarge:
          return json_error_answer(413, fmt::format("Bodies larger than {} MB are not accepted",
                                                    kMockBodyLimit / (1024 * 1024)));
        case Http1Refusal::MalformedBody:
          return json_error_answer(400, fmt::format("Could not read the body: {}", detail));
        case Http1Refusal::HeadTooLarge: return json_error_answer(431, "The request head is too large");
        case Http1Refusal::HostNotOne:
          return json_error_answer(400, "An HTTP/1.1 request needs exactly one Host header");
        case Http1Refusal::MalformedHead: break;
      }
      return json_error_answer(400, fmt::format("Could not read the request: {}", detail));
    }();
    answer.set(http::field::date, http_date());
    answer.keep_alive(false);
    return answer;
  }

  std::optional<Http1Answer> check_head(const Http1Request& head) override {
    started_ = std::chrono::steady_clock::now();
    if (!share_.take(server_->bodies, mock_announced_body_bytes(head))) {
      Http1Answer answer =
          json_error_answer(503, "The mock servers are reading too many request bodies at once; try again");
      answer.set(http::field::date, http_date());
      return answer;
    }
    return std::nullopt;
  }

  asio::awaitable<Http1Next> serve(Http1Request request, Http1Exchange& exchange) override {
    const bool head_only = request.method() == http::verb::head;
    // Named before the wait: GCC 12 destroys a temporary argument of a co_await twice.
    MockIncoming incoming{std::move(request), client_, client_ip_, started_, &share_};
    auto reply = co_await mock_handle_request(*server_, std::move(incoming), blocking_);
    share_.release();
    if (!reply) {
      abort_connection(exchange.socket);
      co_return Http1Next::TakenOver;
    }
    // The usual answer's head is written straight from its rows; any other answer is
    // built and written by the HTTP library.
    if (write_mock_reply_head(*reply, exchange.answer_head)) {
      const std::string_view body = head_only ? std::string_view() : std::string_view(reply->answer.body);
      Http1AnswerWrite write = start_http1_write(exchange.socket, exchange.answer_head, body);
      bool written = !write.error;
      if (write.pending()) written = !co_await finish_http1_answer(exchange.socket, write);
      co_return written && reply->keep_alive ? Http1Next::KeepAlive : Http1Next::Close;
    }
    const Http1Answer answer = mock_http1_answer(*reply);
    const auto failed = co_await write_http1_answer(exchange.socket, answer, head_only, exchange.answer_head);
    co_return failed || !answer.keep_alive() ? Http1Next::Close : Http1Next::KeepAlive;
  }

 private:
  std::shared_ptr<MockServer> server_;
  asio::ip::address client_;
  std::string client_ip_;
  asio::thread_pool& blocking_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  BodyBudgetShare share_;
};

}  // namespace

asio::awaitable<void> serve_mock_connection(tcp::socket socket, ServerConnection connection,
                                            std::shared_ptr<MockServer> server, Http1Options options,
                                            asio::thread_pool& blocking) {
  if (!server) co_return;
  MockConnectionCount counted(*server);
  boost::system::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) co_return;
  auto service = std::make_shared<MockConnectionService>(server, peer.address(), blocking);
  co_await serve_http1_connection(std::move(socket), connection, std::move(service), options);
}

}  // namespace corvanite
