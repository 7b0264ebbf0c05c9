#include "desktop/headless/bridge_session.h"

#include <array>
#include <deque>
#include <mutex>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include "core/http/socket_cork.h"
#include "core/runtime/task_group.h"
#include "core/runtime/awaitable_tuple.h"
#include "desktop/headless/bridge_call_frame.h"

namespace corvanite::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

//! Channel frames waiting beyond this are dropped (a page that stopped reading);
//! replies are never dropped.
constexpr std::size_t kMaxQueuedChannelFrames = 20000;
//! Largest command frame the page may send (arguments of one call).
constexpr std::size_t kMaxCallFrameBytes = 64 * 1024 * 1024;

//! One WebSocket connection of a page: its own strand, one write queue.
class BridgeSession : public ChannelTransport, public std::enable_shared_from_this<BridgeSession> {
 public:
  BridgeSession(websocket::stream<beast::tcp_stream, false> ws, const CallRouter& router, std::shared_ptr<TaskGroup> tasks)
      : ws_(std::move(ws)), router_(router), tasks_(std::move(tasks)) {}

  asio::awaitable<void> run() {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws_.async_read(buffer, kTuple);
      if (ec) break;
      // Commands are JSON text: a binary frame is unsupported data (1003); a text frame
      // from which no call id can be read is an invalid payload (1007). Either ends
      // the session; a call with a usable id gets a rejection instead.
      std::optional<websocket::close_code> refusal;
      if (!ws_.got_text()) refusal = websocket::close_code::unknown_data;
      else if (!handle_call_frame(frame_text(buffer))) refusal = websocket::close_code::bad_payload;
      buffer.consume(buffer.size());
      if (refusal) {
        spdlog::warn("headless bridge: closed a session that sent a frame that is not a call ({})",
                     static_cast<int>(*refusal));
        closed_ = true;
        co_await ws_.async_close(websocket::close_reason(*refusal), kTuple);
        break;
      }
    }
    closed_ = true;
  }

  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    // The event's text (a batch of up to 4 MiB) is written as it is, between its envelope's
    // two ends, rather than copied into the envelope.
    enqueue(Outgoing{false, true, fmt::format(R"({{"t":"ch","ch":{},"frame":)", channel_id), std::move(frame_json), "}"});
  }

 private:
  //! One message to the page: `head`, `data` and `tail` one after the other.
  struct Outgoing {
    bool binary = false;
    bool droppable = false;
    std::string head;
    std::string data;
    std::string_view tail;
  };

  //! The frame just read, where it lies in the buffer (a flat buffer holds it in one piece).
  static std::string_view frame_text(const beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  //! False when the frame carries no usable call id (the session is then closed); a
  //! frame with an id that is not a well-formed call is answered with a rejection.
  bool handle_call_frame(std::string_view text) {
    std::optional<BridgeCallFrame> frame = read_bridge_call_frame(text);
    if (!frame) return false;
    if (!frame->is_call) {
      send_reply(frame->id, Rejection{"The bridge frame is not a call: it needs \"t\":\"call\" and a text \"cmd\""});
      return true;
    }
    const std::uint32_t id = frame->id;
    CommandCall call;
    call.name = std::move(frame->cmd);
    if (!frame->args.is_null()) call.args = std::move(frame->args);
    call.channels = weak_from_this();
    call.window_label = "main";
    std::weak_ptr<BridgeSession> weak = weak_from_this();
    call.reply = ReplyHandle([weak, id](CommandReply reply) {
      if (auto self = weak.lock()) self->send_reply(id, std::move(reply));
    });
    router_.route(std::move(call));
    return true;
  }

  void send_reply(std::uint32_t id, CommandReply reply) {
    using nlohmann::ordered_json;
    auto envelope = [&](std::string_view t) {
      ordered_json out;
      out["t"] = t;
      out["id"] = id;
      return out;
    };
    std::visit(
        [&](auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, BytesReply>) {
            std::string data(4 + r.bytes.size(), '\0');
            for (int k = 0; k < 4; ++k) data[k] = static_cast<char>((id >> (8 * k)) & 0xFF);
            std::copy(r.bytes.begin(), r.bytes.end(), data.begin() + 4);
            enqueue(Outgoing{true, false, {}, std::move(data), {}});
          } else {
            ordered_json out;
            if constexpr (std::is_same_v<R, JsonReply>) (out = envelope("ok"))["value"] = std::move(r.value);
            else if constexpr (std::is_same_v<R, ErrorReply>) (out = envelope("err"))["error"] = std::move(r.value);
            else (out = envelope("reject"))["text"] = std::move(r.text);
            enqueue(Outgoing{false, false, {}, out.dump(-1, ' ', false, ordered_json::error_handler_t::replace), {}});
          }
        },
        reply);
  }

  // Replies and events come from the commands' own strands. They wait in the inbox,
  // under its lock, and the first one to find it empty posts one drain to the session's
  // strand, which takes every message that came meanwhile: a reply and the events sent
  // just before it reach the write queue in one hand-off, in the order they came.
  void enqueue(Outgoing outgoing) {
    {
      std::lock_guard lock(inbox_mutex_);
      inbox_.push_back(std::move(outgoing));
      if (drain_posted_) return;
      drain_posted_ = true;
    }
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->drain_inbox(); });
  }

  //! On the session's strand: what the inbox holds joins the write queue.
  void drain_inbox() {
    std::deque<Outgoing> arrived;
    {
      std::lock_guard lock(inbox_mutex_);
      arrived.swap(inbox_);
      drain_posted_ = false;
    }
    if (closed_) return;
    for (auto& out : arrived) {
      if (out.droppable && queued_channel_frames_ >= kMaxQueuedChannelFrames) continue;
      if (out.droppable) ++queued_channel_frames_;
      queue_.push_back(std::move(out));
    }
    if (!writing_ && !queue_.empty()) {
      writing_ = true;
      tasks_->spawn(ws_.get_executor(), write_loop());
    }
  }

  asio::awaitable<void> write_loop() {
    auto self = shared_from_this();
    // While more frames wait, the socket holds partial segments, so that a run of replies
    // and events leaves in as few segments as it allows; the last one lifts the hold.
    SocketCork cork(beast::get_lowest_layer(ws_).socket());
    while (!queue_.empty() && !closed_) {
      Outgoing out = std::move(queue_.front());
      queue_.pop_front();
      if (out.droppable) --queued_channel_frames_;
      cork.hold(!queue_.empty());
      ws_.binary(out.binary);
      const std::array<asio::const_buffer, 3> pieces{asio::buffer(out.head), asio::buffer(out.data), asio::buffer(out.tail)};
      auto [ec, n] = co_await ws_.async_write(pieces, kTuple);
      if (ec) {
        closed_ = true;
        queue_.clear();
      }
    }
    cork.hold(false);
    writing_ = false;
  }

  websocket::stream<beast::tcp_stream, false> ws_;
  const CallRouter& router_;
  //! The server's tasks: the write loop runs there, so that it ends with the server.
  std::shared_ptr<TaskGroup> tasks_;
  std::mutex inbox_mutex_;
  std::deque<Outgoing> inbox_;  //!< guarded by inbox_mutex_
  bool drain_posted_ = false;   //!< guarded by inbox_mutex_
  std::deque<Outgoing> queue_;  //!< the rest is the strand's
  std::size_t queued_channel_frames_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

asio::awaitable<void> serve_bridge_session(const Http1Request& req, Http1Exchange& exchange, std::string protocol,
                                           const CallRouter& router) {
  websocket::stream<beast::tcp_stream, false> ws(beast::tcp_stream(std::move(exchange.socket)));
  ws.read_message_max(kMaxCallFrameBytes);
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.set_option(websocket::stream_base::decorator(
      [protocol](websocket::response_type& res) { res.set(http::field::sec_websocket_protocol, protocol); }));
  // A page's bridge is never the connection closed to make room, from before the page
  // reads the handshake's answer.
  exchange.connection.ticket.set_waiting(false);
  auto [aec] = co_await ws.async_accept(req, kTuple);
  if (aec) co_return;
  auto session = std::make_shared<BridgeSession>(std::move(ws), router, exchange.connection.tasks.shared_from_this());
  co_await session->run();
}

}  // namespace corvanite::desktop
