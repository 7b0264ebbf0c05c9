/*
 * Carries JSON values over the WebSocket in both directions. Outgoing messages are built as values
 * by the helpers at the end and serialized by send_json_message. Incoming ones are read and sorted
 * by SubscriptionReader::next, whose text parse_server_message then takes apart. The reader's
 * control callback and next() share one flag that remembers a close frame.
 */
#include "core/protocols/graphql/subscription/subscription_wire.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/error.hpp>

#include "core/jsonpath/value_text.h"
#include "core/protocols/live/websocket_errors.h"
#include "core/reader/json_parser.h"

namespace corvanite {

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

}  // namespace

asio::awaitable<Status> send_json_message(WsStream& connection, const reader::Value& message) {
  // The write only refers to this string, so it has to live in the coroutine frame until the write
  // completes. Beast allows one write at a time, so callers must await each send before the next.
  const std::string text = jsonpath::compact_json(message);
  connection.text(true);
  auto [ec, n] = co_await connection.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return make_error(CoreErrorKind::NetworkError, "Send failed: " + describe_websocket_error(ec));
  co_return Status{};
}

SubscriptionReader::SubscriptionReader(std::shared_ptr<WsStream> connection) : connection_(std::move(connection)) {
  // The callback holds its own share of the flag rather than `this`, so it does not depend on the
  // reader's lifetime.
  connection_->control_callback([seen = close_seen_](websocket::frame_type kind, boost::beast::string_view) {
    if (kind == websocket::frame_type::close) *seen = true;
  });
}

SubscriptionReader::~SubscriptionReader() { connection_->control_callback(); }

asio::awaitable<SubscriptionIncoming> SubscriptionReader::next() {
  using Kind = SubscriptionIncoming::Kind;
  SubscriptionIncoming incoming;
  // async_read appends to the buffer, so leftovers would end up in front of the next message.
  buffer_.clear();
  auto [ec, n] = co_await connection_->async_read(buffer_, asio::as_tuple(asio::use_awaitable));
  if (!ec) {
    incoming.kind = connection_->got_text() ? Kind::Text : Kind::Other;
    if (incoming.kind == Kind::Text) incoming.text = boost::beast::buffers_to_string(buffer_.data());
    buffer_.clear();
    co_return incoming;
  }
  // A server may drop the connection right after its close frame, so that answering it
  // fails: the frame it sent still says how it ended.
  if (*close_seen_) {
    incoming.kind = Kind::Close;
    const websocket::close_reason& reason = connection_->reason();
    // A close frame without a code leaves `close` empty, which is later described as "no close
    // code".
    if (reason.code != static_cast<std::uint16_t>(websocket::close_code::none)) {
      incoming.close = GraphqlCloseFrame{static_cast<std::uint16_t>(reason.code),
                                         std::string(reason.reason.data(), reason.reason.size())};
    }
  } else if (ec == websocket::error::closed || is_websocket_end_of_stream(ec)) {
    incoming.kind = Kind::Ended;
  } else {
    incoming.kind = Kind::Failed;
    incoming.error = ec;
  }
  co_return incoming;
}

std::optional<ServerMessage> parse_server_message(std::string_view text) {
  auto parsed = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (!parsed) return std::nullopt;
  ServerMessage message;
  // Valid JSON that is not an object, such as `[1]`, still yields a message, with neither type nor
  // payload.
  if (parsed->is_object()) {
    if (const reader::Value* type = parsed->find("type"); type != nullptr && type->is_string()) message.type = type->text;
    for (auto& member : parsed->members) {
      if (member.key == "payload") {
        // Tells an explicit null payload from an absent one, as `payload` is null in both cases.
        message.has_payload = true;
        message.payload = std::move(member.value);
      }
    }
  }
  return message;
}

reader::Value json_object(std::vector<std::pair<std::string, reader::Value>> members) {
  std::vector<reader::Member> out;
  out.reserve(members.size());
  for (auto& [key, value] : members) {
    reader::Member member;
    member.key = std::move(key);
    member.value = std::move(value);
    out.push_back(std::move(member));
  }
  return reader::Value::object(std::move(out));
}

reader::Value json_type_message(std::string_view type) {
  return json_object({{"type", reader::Value::of_string(std::string(type))}});
}

reader::Value subscription_message(std::string_view type, std::optional<reader::Value> payload) {
  std::vector<std::pair<std::string, reader::Value>> members;
  members.emplace_back("id", reader::Value::of_string(std::string(kSubscriptionId)));
  members.emplace_back("type", reader::Value::of_string(std::string(type)));
  // Without a payload the member is left out entirely, while a given JSON null is written as
  // `"payload":null`.
  if (payload) members.emplace_back("payload", std::move(*payload));
  return json_object(std::move(members));
}

}  // namespace corvanite
