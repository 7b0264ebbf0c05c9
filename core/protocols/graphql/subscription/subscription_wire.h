#pragma once
// The GraphQL-over-WebSocket messages on the wire, shared by the subscription's handshake
// and session: one compact JSON value per text message out; in, what the connection
// yields next (a text message, something to pass over, the server's close frame, the end
// of the stream, or an error) and a server message read as JSON. Asio- and Beast-heavy:
// include only in subscription code.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>

#include "core/error.h"
#include "core/protocols/graphql/subscription/subscription_texts.h"
#include "core/protocols/websocket/ws_stream.h"
#include "core/reader/value.h"

namespace corvanite {

//! The subscription id: one connection carries exactly one subscription.
inline constexpr std::string_view kSubscriptionId = "1";

//! Writes the value as compact JSON into one text message and sends it.
//! NetworkError "Send failed: <describe_websocket_error>".
boost::asio::awaitable<Status> send_json_message(WsStream& connection, const reader::Value& message);

//! What the connection yields next.
struct SubscriptionIncoming {
  enum class Kind : std::uint8_t {
    Text,    //!< a text message: `text`
    Other,   //!< a binary message, which the protocols do not use
    Close,   //!< the server's close frame: `close`, none when it carried no code
    Ended,   //!< the stream ended, or the library reports the connection closed
    Failed,  //!< any other error: `error`
  };
  Kind kind = Kind::Ended;
  std::string text;
  std::optional<GraphqlCloseFrame> close;
  boost::system::error_code error;
};

//! Reads the messages of one connection. While it lives it watches the control frames
//! (the library answers pings by itself) to tell a close frame from other ends.
class SubscriptionReader {
 public:
  explicit SubscriptionReader(std::shared_ptr<WsStream> connection);
  ~SubscriptionReader();
  SubscriptionReader(const SubscriptionReader&) = delete;
  SubscriptionReader& operator=(const SubscriptionReader&) = delete;

  boost::asio::awaitable<SubscriptionIncoming> next();

 private:
  std::shared_ptr<WsStream> connection_;
  std::shared_ptr<bool> close_seen_ = std::make_shared<bool>(false);
  boost::beast::flat_buffer buffer_;
};

//! A server message read as JSON: its `type` when that is a string, and its `payload`
//! (null when absent).
struct ServerMessage {
  std::optional<std::string> type;
  bool has_payload = false;
  reader::Value payload;
};

//! None when the text is not one JSON value.
std::optional<ServerMessage> parse_server_message(std::string_view text);

//! A JSON object with these members, in this order.
reader::Value json_object(std::vector<std::pair<std::string, reader::Value>> members);

//! `{"type":"<type>"}`.
reader::Value json_type_message(std::string_view type);

//! `{"id":"1","type":"<type>"}`, with `"payload":<payload>` after them when given.
reader::Value subscription_message(std::string_view type, std::optional<reader::Value> payload = std::nullopt);

}  // namespace corvanite
