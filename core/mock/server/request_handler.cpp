#include "core/mock/server/request_handler.h"

#include <algorithm>
#include <iterator>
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
  answer.set_headers({{"Content-Type", "application/json"}});
  answer.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return answer;
}

//! Applies the faults of a plan that answers (no drop); returns the latency to add.
std::uint32_t apply_answer_faults(const ChaosPlan& plan, MockAnswer& answer, bool head_request,
                                  std::vector<ChaosAction>& actions) {
  std::uint32_t latency = 0;
  if (plan.latency_ms) {
    latency = *plan.latency_ms;
    actions.push_back(ChaosLatencyAction{latency});
  }
  if (plan.error_status) {
    const std::uint16_t status = *plan.error_status;
    actions.push_back(ChaosErrorAction{status});
    answer.status = status;
    answer.body = injected_error_body(status);
    VariablePairs& headers = answer.edit_headers();
    std::erase_if(headers, [](const auto& pair) { return !survives_injected_error(pair.first); });
    for (auto& pair : injected_error_headers(status)) headers.push_back(std::move(pair));
  }
  if (plan.corrupt) actions.push_back(apply_body_fault(*plan.corrupt, answer.body, head_request, thread_chaos_random()));
  if (std::string value = chaos_header_value(actions); !value.empty()) {
    answer.edit_headers().emplace_back("X-Corvanite-Chaos", std::move(value));
  }
  return latency;
}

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

//! A request's target as the handler takes it: "/" for an empty one.
std::string_view target_or_root(std::string_view target) { return target.empty() ? "/" : target; }

//! The raw query of a target: the text after its first "?", empty without one.
std::string text_after_question_mark(std::string_view target) {
  const auto question = target.find('?');
  return question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
}

//! One request on its way from its facts to its log row: what the steps share. It stays
//! where it was made: the request views the answer is built from point into it, and it
//! points into the request, which the handler's own frame holds.
struct MockCall {
  //! The target's texts are made here, each built once in its place.
  MockCall(MockServer& server, MockIncoming& incoming)
      : server(server),
        incoming(incoming),
        config(mock_server_config(server)),
        method(incoming.request.method_string()),
        target(target_or_root(incoming.request.target())),
        path(target, 0, target.find('?')),
        query(text_after_question_mark(target)) {}
  MockCall(const MockCall&) = delete;
  MockCall& operator=(const MockCall&) = delete;

  MockServer& server;
  MockIncoming& incoming;
  const MockServerConfig config;
  std::shared_ptr<const MockServedRoutes> served;

  std::string method;
  std::string target;  //!< as received; "/" when empty
  std::string path;    //!< the target before its "?"
  std::string query;   //!< the raw text after it
  std::string url;     //!< "http://" + Host (or 127.0.0.1:<port>) + the target
  std::vector<KeyValueRow> query_rows;
  std::optional<std::string> origin;  //!< the Origin when visible ASCII
  std::string client_ip;
  std::string content_type;  //!< in lower case; empty when none
  std::optional<ordered_json> json_body;
  MockRouteWinner winner;  //!< no route when none matched

  //! The call-log row, built where the log keeps it: the request's header rows are its own.
  std::shared_ptr<ChaosLogDetail> detail = new_chaos_log_detail();
  ChaosLogEntry& row() { return detail->entry; }

  MockAnswer answer;

  const std::string& body() const { return incoming.request.body(); }
  bool head_request() const { return method == "HEAD"; }
};

MockRequestFacts request_facts(const MockCall& call) {
  return MockRequestFacts{call.detail->entry.id, call.url, call.query, call.client_ip};
}

MockRequestView request_view(const MockCall& call) {
  return MockRequestView{call.method,   call.path,   call.query_rows, call.detail->request_headers,
                         call.body(),   call.json_body ? &*call.json_body : nullptr};
}

//! The request's facts, gathered once (the target's parts are the call's from its start):
//! the URL, the visible Host, Origin and Content-Type, the client; the request's header
//! rows go into the row.
void read_request_facts(MockCall& call) {
  const Http1Request& request = call.incoming.request;
  write_received_head_rows(request, call.detail->request_headers);
  const VisibleRequestHeaders visible = visible_request_headers(call.detail->request_headers);
  if (visible.host) {
    call.url.reserve(7 + visible.host->size() + call.target.size());
    call.url.append("http://").append(*visible.host);
  } else {
    fmt::format_to(std::back_inserter(call.url), "http://127.0.0.1:{}",
                   mock_bound_port(call.server).value_or(call.config.port));
  }
  call.url.append(call.target);
  call.query_rows = query_to_key_value_rows(call.query);
  if (visible.origin) call.origin.emplace(*visible.origin);
  call.client_ip = call.incoming.client_ip.empty() ? call.incoming.client.to_string() : call.incoming.client_ip;
  call.content_type = ascii_lower(visible.content_type.value_or(""));
}

//! The row's fields known before the answer: id, seq, time, the request and the server.
void begin_call_row(MockCall& call) {
  ChaosLogEntry& row = call.row();
  write_new_chaos_log_row_id(row.id);
  row.seq = call.server.chaos->seq.fetch_add(1, std::memory_order_relaxed) + 1;
  row.at = chaos_log_row_time();
  row.source = ChaosSource::Mock;
  row.method = call.method;
  row.url = call.url;
  row.path = call.target;
  row.server_id = call.config.id;
  row.client_ip = call.client_ip;
  row.request_size = saturating_u32(call.body().size());
  row.outcome = ChaosOutcome::Responded;
}

//! A CORS preflight is answered here, without a route, chaos or delay, and its row
//! recorded; none for any other request.
std::optional<MockAnswer> answer_cors_preflight(MockCall& call) {
  const Http1Request& request = call.incoming.request;
  if (!call.config.cors || call.method != "OPTIONS" ||
      request.find("access-control-request-method") == request.end() || options_route_takes(*call.served, call.path)) {
    return std::nullopt;
  }
  VariablePairs headers = cors_header_rows(call.origin.value_or(""));
  const std::string asked = visible_header_value(request, http::field::access_control_request_headers).value_or("");
  headers.emplace_back("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
  headers.emplace_back("Access-Control-Max-Age", kMockCorsMaxAge);
  ChaosLogEntry& row = call.row();
  row.status = 204;
  row.note = "CORS preflight";
  row.duration_ms = elapsed_ms(call.incoming.started);
  write_header_rows_from_pairs(headers, call.detail->response_headers);
  record_chaos_log_entry(*call.server.chaos, std::move(call.detail));
  MockAnswer answer;
  answer.status = 204;
  answer.set_headers(std::move(headers));
  return answer;
}

//! The most specific matching route (its hit counted), or the "no route" 404 as the
//! answer; the row takes the route. True when the route has a script, whose answer
//! answer_by_script builds; a route without one is answered here, in a plain call.
bool choose_route(MockCall& call) {
  if (looks_like_json(call.body(), call.content_type)) {
    if (auto parsed = parse_json_bounded<ordered_json>(call.body())) call.json_body = std::move(*parsed);
  }
  MockServer& server = call.server;
  ChaosLogEntry& row = call.row();
  call.winner = select_mock_route(*call.served, call.method, call.path);
  if (call.winner.route == nullptr) {
    server.unmatched.fetch_add(1, std::memory_order_relaxed);
    row.outcome = ChaosOutcome::Unmatched;
    row.note = fmt::format("No route for {} {}", call.method, call.path);
    call.answer = no_route_answer(*call.served, call.method, call.path, call.config.name);
    return false;
  }
  const MockRoute& route = call.winner.route->route;
  server.matched.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard lock(server.hits_mutex);
    ++server.hits[route.id];
  }
  row.route_id = route.id;
  row.route_name = call.winner.route->label;
  write_header_rows_from_pairs(call.winner.parameters, call.detail->path_params);
  if (!is_blank_text(route.script)) return true;
  call.answer = build_unscripted_mock_answer(*server.state, *call.winner.route, request_facts(call),
                                             request_view(call), call.winner.parameters);
  return false;
}

//! The answer of the chosen route's script, built on the script lane.
asio::awaitable<void> answer_by_script(MockCall& call) {
  MockServer& server = call.server;
  const MockRequestFacts facts = request_facts(call);
  const MockRequestView view = request_view(call);
  auto building = build_mock_answer(*server.state, *call.winner.route, facts, view, call.winner.parameters,
                                    *server.scripts);
  call.answer = co_await std::move(building);
}

//! The row takes a route's answer: the response's label, the answer's note and script logs.
void note_route_answer(MockCall& call) {
  if (call.winner.route == nullptr) return;
  ChaosLogEntry& row = call.row();
  row.response_name = call.answer.response_name;
  if (!call.answer.note.empty()) row.note = call.answer.note;
  call.detail->script_logs = call.answer.script_logs;
}

//! With CORS on, the CORS rows, unless the answer allows an origin itself.
void add_cors_rows(MockCall& call) {
  if (!call.config.cors) return;
  const VariablePairs& headers = call.answer.headers();
  const bool has_allow_origin = std::any_of(headers.begin(), headers.end(), [](const auto& pair) {
    return equal_ignoring_ascii_case(pair.first, "Access-Control-Allow-Origin");
  });
  if (has_allow_origin) return;
  VariablePairs& edited = call.answer.edit_headers();
  for (auto& pair : cors_header_rows(call.origin.value_or(""))) edited.push_back(std::move(pair));
}

//! The body is no longer needed but for the row's part of it: its bytes and its share of
//! the budget go back before the delays.
void release_request_body(MockCall& call) {
  call.detail->request_body_truncated = write_chaos_log_body(call.body(), call.detail->request_body);
  call.json_body.reset();
  call.incoming.request.body().clear();
  call.incoming.request.body().shrink_to_fit();
  if (call.incoming.body_share) call.incoming.body_share->release();
}

//! The faults for mock traffic, rolled in place on the active policy, which is loaded.
std::optional<ChaosPlan> roll_mock_chaos(MockCall& call) {
  return roll_chaos_faults(*call.server.chaos, ChaosSource::Mock, call.url, thread_chaos_random());
}

//! The same while the policy is not loaded yet: the load reads the database, off this
//! thread.
asio::awaitable<std::optional<ChaosPlan>> roll_mock_chaos_after_load(MockCall& call, asio::thread_pool& blocking) {
  auto load = [chaos = call.server.chaos]() -> Result<ChaosPolicy> { return current_chaos_policy(*chaos); };
  Result<ChaosPolicy> loaded = co_await spawn_blocking(blocking, std::move(load));
  co_return roll_chaos_faults(loaded ? *loaded : ChaosPolicy{}, ChaosSource::Mock, call.url, thread_chaos_random());
}

//! A drop fault: the row says so and is recorded; a hang holds the connection first (a
//! stop of the server meanwhile ends the hold). The caller then resets the connection.
asio::awaitable<void> drop_connection(MockCall& call, DropMode drop, std::uint32_t hang_ms) {
  ChaosLogEntry& row = call.row();
  row.status.reset();
  row.response_size = 0;
  const bool hang = drop == DropMode::Hang;
  if (hang) {
    row.chaos = {ChaosHangAction{hang_ms}};
    row.outcome = ChaosOutcome::Hung;
    row.note = fmt::format("Connection held open for {} ms without a response, then reset (chaos)", hang_ms);
    row.duration_ms = hang_ms;
  } else {
    row.chaos = {ChaosResetAction{}};
    row.outcome = ChaosOutcome::Reset;
    row.note = "Connection reset without a response (chaos)";
    row.duration_ms = elapsed_ms(call.incoming.started);
  }
  record_chaos_log_entry(*call.server.chaos, std::move(call.detail));
  if (hang) co_await wait_ms(hang_ms);
}

//! The server's delay, the answer's own and the latency fault, waited as one.
std::uint32_t answer_delay_ms(const MockCall& call, std::uint32_t latency_ms) {
  return saturating_u32(std::uint64_t{latency_ms} + std::min(call.config.delay_ms, kMockServerDelayCapMs) +
                        call.answer.response_delay_ms);
}

//! An answer with a header field longer than a head can carry cannot be sent: it becomes
//! a 500 that names the field, and the row's note says the same.
std::optional<std::string> refuse_unsendable_head(MockAnswer& answer) {
  const std::optional<std::string_view> too_long = first_overlong_header_row(answer.headers());
  if (!too_long) return std::nullopt;
  std::string text = answer_field_too_large_text(*too_long);
  answer.status = 500;
  answer.set_headers({{"Content-Type", "text/plain; charset=utf-8"}});
  answer.body = text;
  return text;
}

//! The row of an answer that goes out: its status, sizes, duration, faults in words and
//! response; recorded.
void record_answer_row(MockCall& call, std::optional<std::string> refusal) {
  ChaosLogEntry& row = call.row();
  const MockAnswer& answer = call.answer;
  row.status = answer.status;
  row.response_size = saturating_u32(answer.body.size());
  row.duration_ms = elapsed_ms(call.incoming.started);
  if (!row.chaos.empty()) row.note = "Chaos: " + describe_chaos_actions(row.chaos);
  if (refusal) row.note = std::move(*refusal);
  write_header_rows_from_pairs(answer.headers(), call.detail->response_headers);
  call.detail->response_body_truncated = write_chaos_log_body(answer.body, call.detail->response_body);
  record_chaos_log_entry(*call.server.chaos, std::move(call.detail));
}

}  // namespace

asio::awaitable<std::expected<MockReply, ChaosAbort>> mock_handle_request(MockServer& server, MockIncoming incoming,
                                                                            asio::thread_pool& blocking) {
  server.requests.fetch_add(1, std::memory_order_relaxed);
  MockCall call(server, incoming);
  read_request_facts(call);
  begin_call_row(call);
  call.served = mock_served_routes(server);

  if (std::optional<MockAnswer> preflight = answer_cors_preflight(call)) {
    co_return outgoing_reply(std::move(*preflight), call.incoming.request, call.served);
  }

  if (choose_route(call)) {
    auto scripting = answer_by_script(call);
    co_await std::move(scripting);
  }
  note_route_answer(call);
  add_cors_rows(call);
  release_request_body(call);

  // The usual request rolls in place: the coroutine that loads the policy is only entered
  // while it is not loaded.
  std::optional<ChaosPlan> plan;
  if (chaos_policy_loaded(*server.chaos)) {
    plan = roll_mock_chaos(call);
  } else {
    auto rolling = roll_mock_chaos_after_load(call, blocking);
    plan = co_await std::move(rolling);
  }
  std::uint32_t latency_ms = 0;
  if (plan && plan->drop) {
    auto dropping = drop_connection(call, *plan->drop, plan->hang_ms);
    co_await std::move(dropping);
    co_return std::unexpected(ChaosAbort{});
  }
  if (plan) latency_ms = apply_answer_faults(*plan, call.answer, call.head_request(), call.row().chaos);
  std::optional<std::string> refusal = refuse_unsendable_head(call.answer);

  if (const std::uint32_t delay_ms = answer_delay_ms(call, latency_ms); delay_ms > 0) {
    auto waiting = wait_ms(delay_ms);
    if (!co_await std::move(waiting)) co_return std::unexpected(ChaosAbort{});
  }

  record_answer_row(call, std::move(refusal));
  co_return outgoing_reply(std::move(call.answer), call.incoming.request, call.served);
}

}  // namespace corvanite
