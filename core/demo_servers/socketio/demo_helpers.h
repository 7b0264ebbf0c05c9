#pragma once
// The small pieces of the demo Socket.IO server: the Engine.IO message text of a packet,
// namespace and event-argument helpers, the text of a JSON value, the binary attachment,
// and the tick feed that the event "subscribe" starts.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/protocols/socketio/packet_codec.h"
#include "core/reader/value.h"
#include "core/demo_servers/socketio/session_queue.h"

namespace corvanite {

//! "4" followed by the text of the packet (no attachments): "40", "42/chat,[…]", "437[…]".
std::string demo_socketio_message(SocketIoPacketType type, std::string_view namespace_,
                                  std::optional<std::uint64_t> ack_id, std::optional<reader::Value> data);

//! Whether the session has connected the namespace (compared byte for byte).
bool namespace_joined(const std::set<std::string, std::less<>>& joined, std::string_view name);

//! The text without its leading "/" characters: "///x" → "x", "/" → "".
std::string_view trim_leading_slashes(std::string_view text);

//! An independent copy of the value, or none.
std::optional<reader::Value> clone_json_value(const std::optional<reader::Value>& value);

//! Copies of the values after the first `skip`, in order; none when there are fewer.
std::vector<reader::Value> clone_event_args(std::span<const reader::Value> values, std::size_t skip);

//! The list with copies of `run` appended in order.
std::vector<reader::Value> append_event_args(std::vector<reader::Value> list, std::span<const reader::Value> run);

//! A string's text unchanged; any other value as compact JSON; none when absent.
std::optional<std::string> json_value_text(const std::optional<reader::Value>& value);

//! Appends the 20 bytes of "hello from Corvanite", the demo's binary attachment.
void append_demo_attachment(std::string& buffer);

//! The message of tick `seq` on a namespace: an EVENT ["tick", {"seq", "price", "ts"}],
//! price 100 + ((37 × seq) mod 500) / 10.
std::string demo_tick_message(std::string_view namespace_, std::uint64_t seq);

//! The interval of the event "subscribe": the first argument's "intervalMs" when it is a
//! non-negative integer written without fraction or exponent, clamped to 20..60000 ms;
//! 1000 ms in every other case.
std::uint64_t demo_tick_interval_ms(std::span<const reader::Value> args);

//! Starts a feed on its own strand of `io`: one interval after the start and then one
//! interval after each tick was queued, it queues the next tick (seq from 1), until the
//! queue is closed or the handle aborts it.
std::shared_ptr<LiveAbortHandle> spawn_demo_tick_task(boost::asio::io_context& io, std::string namespace_,
                                                      std::uint64_t interval_ms, SessionSender sender);

}  // namespace corvanite
