/*
 * Runs one checked operation as a coroutine and turns its results into messages on the session's
 * queue. A query or mutation is resolved in one go; a subscription picks its field, works out its
 * arguments and interval, then alternates between queueing a payload and waiting on a timer. A
 * failed send ends it with true, a cancelled wait ends it with false, and neither is followed by a
 * complete message.
 */
#include "core/demo_servers/graphql/graphql_operation.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/demo_servers/test_server/streams.h"
#include "core/util/json_text.h"

namespace corvanite {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::uint64_t kMinIntervalMs = 10;
constexpr std::uint64_t kMaxIntervalMs = 60000;
constexpr std::int64_t kMaxCountdown = 10000;

//! The operation's messages: one queue, one id, one result type.
struct OperationSender {
  SessionSender outgoing;
  std::string id;
  std::string result_type;

  //! False once the session has gone.
  bool result(Json payload) const {
    Json message = Json::object();
    message["id"] = id;
    message["type"] = result_type;
    message["payload"] = std::move(payload);
    return queue_outgoing(outgoing, {SessionOutgoing::Kind::Text, dump_compact(message)});
  }
  bool complete() const {
    Json message = Json::object();
    message["id"] = id;
    message["type"] = "complete";
    return queue_outgoing(outgoing, {SessionOutgoing::Kind::Text, dump_compact(message)});
  }
};

//! {"data": {key: value shaped by the field's selection}}.
Json subscription_payload(const DemoGraphqlContext& context, const GraphqlSelection& field, const Json& value,
                          std::string_view type_name) {
  Json data = Json::object();
  data[field.alias ? *field.alias : field.name] =
      field.selections.empty() ? value : demo_project_value(context, value, field.selections, type_name);
  Json payload = Json::object();
  payload["data"] = std::move(data);
  return payload;
}

//! Waits the interval; false when the operation was cancelled.
asio::awaitable<bool> wait_interval(asio::steady_timer& timer, std::uint64_t interval_ms) {
  timer.expires_after(std::chrono::milliseconds(interval_ms));
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return false;
  // The timer can expire just before the cancellation arrives; then ec is clear and only the
  // cancellation state tells.
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() == asio::cancellation_type::none;
}

}  // namespace

// The remainder keeps the price between 100.0 and 149.9: for seq 14, 37 × 14 = 518 leaves 18, and
// 1018 / 10 is 101.8.
double demo_ticker_price(std::uint64_t seq) {
  // Whole tenths divided once give the double nearest to the one-decimal price.
  return static_cast<double>(1000 + (37 * seq) % 500) / 10.0;
}

std::uint64_t demo_stream_interval_ms(std::string_view field_name, const Json& arguments) {
  const std::uint64_t fallback = field_name == "countdown" ? 500 : 1000;
  const auto it = arguments.find("intervalMs");
  if (it == arguments.end()) return fallback;
  // Both integer forms occur: a non-negative number parsed from JSON is stored unsigned, while a
  // literal converted by graphql_value_json is signed. An interval of 0 becomes 10 and 100000
  // becomes 60000.
  if (it->is_number_unsigned()) return std::clamp<std::uint64_t>(it->get<std::uint64_t>(), kMinIntervalMs, kMaxIntervalMs);
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return std::clamp<std::uint64_t>(static_cast<std::uint64_t>(it->get<std::int64_t>()), kMinIntervalMs, kMaxIntervalMs);
  }
  return fallback;
}

std::int64_t demo_countdown_start(const Json& arguments) {
  const auto it = arguments.find("from");
  std::int64_t start = 5;
  if (it == arguments.end()) {
    start = 5;
  } else if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // A value above the signed maximum does not fit the result type and falls back to 5 rather
    // than to the cap.
    start = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(value) : 5;
  } else if (it->is_number_integer()) {
    start = std::max<std::int64_t>(it->get<std::int64_t>(), 0);
  }
  // 20000 becomes 10000 here, while -3 has already become 0 and yields a countdown of the single
  // value 0.
  return std::min(start, kMaxCountdown);
}

asio::awaitable<bool> run_demo_graphql_operation(DemoGraphqlOperation prepared, SessionSender outgoing, std::string id,
                                                 std::string result_type) {
  const OperationSender sender{std::move(outgoing), std::move(id), std::move(result_type)};
  // `prepared` is taken by value and lives in the coroutine frame, so operation, context and
  // field, which refer into it, stay valid across the waits.
  const GraphqlOperation& operation = demo_selected_operation(prepared);
  if (operation.kind != GraphqlOperationKind::Subscription) {
    if (sender.result(demo_graphql_resolve(prepared))) sender.complete();
    co_return true;
  }
  const DemoGraphqlContext context = demo_graphql_context(prepared);
  const GraphqlSelection* field = nullptr;
  for (const GraphqlSelection* candidate : demo_root_fields(context, operation.selections)) {
    // __typename has no events of its own, so the first other root field decides which stream
    // runs.
    if (candidate->name != "__typename") {
      field = candidate;
      break;
    }
  }
  if (!field) co_return true;
  const Json arguments = demo_field_arguments("Subscription", *field, context);
  const std::uint64_t interval = demo_stream_interval_ms(field->name, arguments);
  asio::steady_timer timer(co_await asio::this_coro::executor);

  if (field->name == "countdown") {
    for (std::int64_t remaining = demo_countdown_start(arguments); remaining >= 0; --remaining) {
      if (!sender.result(subscription_payload(context, *field, Json(remaining), "Int"))) co_return true;
      // No wait follows the 0, so complete is queued right after it: a start of 5 sends six
      // results with five waits.
      if (remaining > 0 && !co_await wait_interval(timer, interval)) co_return false;
    }
    sender.complete();
    co_return true;
  }

  const auto symbol_it = arguments.find("symbol");
  const std::string symbol = symbol_it != arguments.end() && symbol_it->is_string() ? symbol_it->get<std::string>() : "QRX";
  // The loop has no end of its own: a send that fails or a cancelled wait stops it.
  for (std::uint64_t seq = 1;; ++seq) {
    Json tick = Json::object();
    // Shaping reads this as the object's own type and copies it out only when __typename is
    // selected.
    tick["__typename"] = "Tick";
    tick["symbol"] = symbol;
    tick["price"] = demo_ticker_price(seq);
    tick["seq"] = seq;
    tick["ts"] = now_rfc3339_millis_z();
    if (!sender.result(subscription_payload(context, *field, tick, "Tick"))) co_return true;
    if (!co_await wait_interval(timer, interval)) co_return false;
  }
}

}  // namespace corvanite
