#pragma once
// One WebSocket connection of a demo server as its session uses it: a reader that hands
// over one message at a time, a write, a queue bound that closes the connection, and the
// end that waits for the reader to let go.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include "core/protocols/live/live_queue.h"
#include "core/demo_servers/socketio/session_queue.h"
#include "core/servers/ws_frame_limit.h"

namespace corvanite {

using DemoWsStream = ServerWsStream;

//! One message from the client.
struct DemoWsMessage {
  bool text = true;
  std::string bytes;
};

//! The connection as the queue bound's action sees it: set while the session runs,
//! cleared when it ends; read and written on the session's strand only.
struct DemoWsLink {
  DemoWsStream* ws = nullptr;
};

//! Reads one message at a time and hands it over; the next read starts only after the
//! session has taken the message (it wakes `taken`), so a fast client cannot make
//! messages pile up here. Ends when the connection ends or the session stops reading.
boost::asio::awaitable<void> read_demo_ws_messages(DemoWsStream& ws, LiveSender<DemoWsMessage> messages,
                                                   std::shared_ptr<LiveWaker> taken);

//! Writes one message; false when the write failed. Takes a view, not a message object:
//! g++ 12 may destroy a temporary that sits in a co_await expression twice.
boost::asio::awaitable<bool> write_demo_ws_message(DemoWsStream& ws, SessionOutgoing::Kind kind,
                                                   std::string_view bytes);

//! A bound of `limit` unsent bytes. Past it the connection is closed on `strand` (the
//! session's): a write that waits for a client that does not read then fails, and the
//! session ends.
std::shared_ptr<SessionQueueBound> closing_queue_bound(boost::asio::any_io_executor strand,
                                                       std::shared_ptr<DemoWsLink> link, std::uint64_t limit);

//! The end of a session: unlinks and closes the connection, then waits until the reader
//! has let go of it.
boost::asio::awaitable<void> end_demo_ws_connection(DemoWsStream& ws, DemoWsLink& link,
                                                    LiveReceiver<DemoWsMessage>& incoming, LiveWaker& taken);

}  // namespace corvanite
