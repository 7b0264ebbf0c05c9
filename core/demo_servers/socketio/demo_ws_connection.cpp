/*
 * Lets a session and its reader coroutine share one WebSocket, handing over one message at a time.
 * The reader passes a message through a queue and sleeps until the session wakes it, while the
 * session does the writing. The reader holds only a reference to the stream, so a session that
 * started one must finish through end_demo_ws_connection before the stream is destroyed.
 */
#include "core/demo_servers/socketio/demo_ws_connection.h"
#include "core/runtime/awaitable_tuple.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace corvanite {

namespace asio = boost::asio;

namespace {
}  // namespace

asio::awaitable<void> read_demo_ws_messages(DemoWsStream& ws, LiveSender<DemoWsMessage> messages,
                                            std::shared_ptr<LiveWaker> taken) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    auto [ec, n] = co_await ws.async_read(buffer, kTuple);
    if (ec) co_return;
    DemoWsMessage message{ws.got_text(), boost::beast::buffers_to_string(buffer.data())};
    // async_read appends to the buffer, so without this the next message would begin with the
    // previous one.
    buffer.consume(buffer.size());
    if (!messages.send(std::move(message))) co_return;
    if (!co_await taken->wait()) co_return;
  }
}

asio::awaitable<bool> write_demo_ws_message(DemoWsStream& ws, SessionOutgoing::Kind kind, std::string_view bytes) {
  ws.text(kind == SessionOutgoing::Kind::Text);
  auto [ec, n] = co_await ws.async_write(asio::buffer(bytes.data(), bytes.size()), kTuple);
  co_return !ec;
}

std::shared_ptr<SessionQueueBound> closing_queue_bound(asio::any_io_executor strand, std::shared_ptr<DemoWsLink> link,
                                                       std::uint64_t limit) {
  auto bound = std::make_shared<SessionQueueBound>(limit);
  // Runs on whichever thread queued the item, hence the post to the strand. The shared link
  // outlives the session and tells a late post that the stream is gone.
  bound->on_exceeded = [strand = std::move(strand), link = std::move(link)] {
    asio::post(strand, [link] {
      boost::system::error_code ignored;
      if (link->ws) boost::beast::get_lowest_layer(*link->ws).close(ignored);
    });
  };
  return bound;
}

asio::awaitable<void> end_demo_ws_connection(DemoWsStream& ws, DemoWsLink& link,
                                             LiveReceiver<DemoWsMessage>& incoming, LiveWaker& taken) {
  link.ws = nullptr;
  boost::system::error_code ignored;
  boost::beast::get_lowest_layer(ws).close(ignored);
  taken.wake();
  // Closing makes a pending read fail, and each wake releases a reader that waits after a
  // hand-over. The loop ends once the reader has returned and its sender is gone.
  for (;;) {
    const auto message = co_await incoming.receive();
    if (!message) break;
    taken.wake();
  }
}

}  // namespace corvanite
