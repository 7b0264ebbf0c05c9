/*
 * Builds the packets and values the demo session sends, and runs its periodic tick feed. A feed is
 * a coroutine that waits on a timer, formats the next tick with the same packet encoder as the
 * session's replies and pushes it into the shared outgoing queue, so it never touches the
 * WebSocket itself. The other functions keep no state between calls.
 */
#include "core/demo_servers/socketio/demo_helpers.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/jsonpath/value_text.h"
#include "core/protocols/live/live_task.h"
#include "core/demo_servers/test_server/streams.h"

namespace corvanite {

namespace asio = boost::asio;
using reader::Member;
using reader::Value;

namespace {

constexpr std::uint64_t kDefaultTickMs = 1000;
constexpr std::uint64_t kMinTickMs = 20;
constexpr std::uint64_t kMaxTickMs = 60000;

// Takes the namespace and sender by value because the coroutine outlives the call that spawned it.
// It returns true when the queue has closed and false when the wait was cancelled or failed.
asio::awaitable<bool> demo_socketio_tick_task(std::string namespace_, std::uint64_t interval_ms,
                                              SessionSender sender) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (std::uint64_t seq = 1;; ++seq) {
    // Counted from now in every round, so a late tick delays the following ones instead of causing
    // a burst.
    timer.expires_after(std::chrono::milliseconds(interval_ms));
    // as_tuple delivers a cancelled wait as an error code here instead of throwing.
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    if (!queue_outgoing(sender, {SessionOutgoing::Kind::Text, demo_tick_message(namespace_, seq)})) co_return true;
  }
}

}  // namespace

std::string demo_socketio_message(SocketIoPacketType type, std::string_view namespace_,
                                  std::optional<std::uint64_t> ack_id, std::optional<Value> data) {
  SocketIoPacket packet;
  packet.packet_type = type;
  packet.namespace_ = std::string(namespace_);
  packet.ack_id = ack_id;
  packet.data = std::move(data);
  return "4" + encode_socketio_packet(packet);
}

bool namespace_joined(const std::set<std::string, std::less<>>& joined, std::string_view name) {
  return joined.find(name) != joined.end();
}

std::string_view trim_leading_slashes(std::string_view text) {
  const auto first = text.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::optional<Value> clone_json_value(const std::optional<Value>& value) { return value; }

std::vector<Value> clone_event_args(std::span<const Value> values, std::size_t skip) {
  if (values.size() <= skip) return {};
  // Here skip is below the size, so the start iterator stays in range.
  return std::vector<Value>(values.begin() + static_cast<std::ptrdiff_t>(skip), values.end());
}

std::vector<Value> append_event_args(std::vector<Value> list, std::span<const Value> run) {
  list.insert(list.end(), run.begin(), run.end());
  return list;
}

// The string "hi" comes back without its quotes, while a JSON null becomes the text null; only an
// absent value gives none.
std::optional<std::string> json_value_text(const std::optional<Value>& value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return value->text;
  return jsonpath::compact_json(*value);
}

// Appends rather than assigns, since under Engine.IO 3 the buffer already holds a type byte.
void append_demo_attachment(std::string& buffer) { buffer += "hello from Corvanite"; }

// Tick 14 gives 37 × 14 = 518, remainder 18, so 1018 tenths and a price of 101.8. Prices stay
// within 100.0 to 149.9.
std::string demo_tick_message(std::string_view namespace_, std::uint64_t seq) {
  // The product wraps in 64 bits; the remainder is taken before the division. Dividing
  // the whole tenths gives the double nearest to the one-decimal price (103.7, 137.0).
  const std::uint64_t tenths = 1000 + (37 * seq) % 500;
  Value tick = Value::object({Member{"seq", Value::of_uint(seq)},
                              Member{"price", Value::of_float(static_cast<double>(tenths) / 10.0)},
                              Member{"ts", Value::of_string(now_rfc3339_millis_z())}});
  return demo_socketio_message(SocketIoPacketType::Event, namespace_, std::nullopt,
                               Value::array({Value::of_string("tick"), std::move(tick)}));
}

std::uint64_t demo_tick_interval_ms(std::span<const Value> args) {
  if (args.empty() || !args[0].is_object()) return kDefaultTickMs;
  const Value* value = args[0].find("intervalMs");
  if (!value) return kDefaultTickMs;
  // 5 becomes 20 and 90000 becomes 60000; negative and fractional numbers fall through to the
  // default.
  if (value->kind == reader::ValueKind::UInt) return std::clamp(value->uint, kMinTickMs, kMaxTickMs);
  // An integer too large for 64 bits is held as a float with its digits as source text.
  const bool big_integer = value->kind == reader::ValueKind::Float && !value->text.empty() &&
                           std::all_of(value->text.begin(), value->text.end(), [](char c) { return c >= '0' && c <= '9'; });
  // An integer beyond 64 bits is above the upper limit anyway, so it gets the value clamping would
  // give.
  return big_integer ? kMaxTickMs : kDefaultTickMs;
}

std::shared_ptr<LiveAbortHandle> spawn_demo_tick_task(asio::io_context& io, std::string namespace_,
                                                      std::uint64_t interval_ms, SessionSender sender) {
  return LiveTask<bool>::spawn(io, demo_socketio_tick_task(std::move(namespace_), interval_ms, std::move(sender)));
}

}  // namespace corvanite
