#include "desktop/headless/bridge_session.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/decimal_text.h"
#include "desktop/headless/bridge_call_frame.h"
#include "desktop/headless/held_write_stream.h"

namespace corvanite::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

//! Channel frames waiting beyond this are dropped (a page that stopped reading);
//! replies are never dropped.
constexpr std::size_t kMaxQueuedChannelFrames = 20000;
//! Largest command frame the page may send (arguments of one call).
constexpr std::size_t kMaxCallFrameBytes = 64 * 1024 * 1024;
//! Channel frames up to this size that wait one behind the other leave as one message,
//! a JSON array of them in order, which the page unpacks in one task; a larger frame (a
//! batch of events) is a message of its own, written without a copy.
constexpr std::size_t kMaxGatheredFrameBytes = 16 * 1024;
//! The most a message of gathered frames holds: the page parses it in one task.
constexpr std::size_t kMaxGatheredMessageBytes = 256 * 1024;

using BridgeWebSocket = websocket::stream<HeldWriteStream, false>;

class BridgeSession;
//! The session whose reader is handling a call frame on this thread, if any.
thread_local const BridgeSession* t_reading_session = nullptr;

//! One WebSocket connection of a page: one write queue; its executor (a lane's, run by one
//! thread, or else a strand of its own) is the session's strand below.
class BridgeSession : public ChannelTransport, public std::enable_shared_from_this<BridgeSession> {
 public:
  //! `lane`: the send lane the session runs on, if it runs on one; `idle`: how long a
  //! quiet page is waited for (BridgeTimeouts::idle).
  BridgeSession(BridgeWebSocket ws, const CallRouter& router, asio::io_context* lane,
                std::chrono::steady_clock::duration idle)
      : ws_(std::move(ws)), router_(router), lane_(lane), idle_(idle), keep_alive_(ws_.get_executor()) {}

  asio::awaitable<void> run() {
    // What the calls of a burst of frames answered at once waits until every frame read
    // ahead has been handled, and then leaves as one run.
    ws_.next_layer().on_read_from_socket([this] { wake_writer_for_answers(); });
    arm_keep_alive(ws_.next_layer().last_heard() + idle_ / 2);
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws_.async_read(buffer, kTuple);
      if (ec) break;
      // Commands are JSON text: a binary frame is unsupported data (1003), which ends the
      // session. A text frame is one call at most: one with a usable id that is not a
      // well-formed call gets a rejection, and one from which no call id can be read is
      // dropped alone; the session goes on either way.
      if (!ws_.got_text()) {
        buffer.consume(buffer.size());
        spdlog::warn("headless bridge: closed a session that sent a binary frame ({})",
                     static_cast<int>(websocket::close_code::unknown_data));
        wake_writer_for_answers();
        closed_ = true;
        co_await ws_.async_close(websocket::close_reason(websocket::close_code::unknown_data), kTuple);
        break;
      }
      t_reading_session = this;
      if (!handle_call_frame(frame_text(buffer))) {
        spdlog::warn("headless bridge: dropped a frame of {} bytes from which no call id can be read", buffer.size());
      }
      t_reading_session = nullptr;
      buffer.consume(buffer.size());
    }
    closed_ = true;
    keep_alive_.cancel();
    // A write still under way (a page that stopped reading) ends with the session: the
    // server that stops this task stops its connection whole.
    beast::get_lowest_layer(ws_).close();
  }

  //! On the session's strand: closes the socket, which ends the reads and writes under way.
  void end() {
    closed_ = true;
    beast::get_lowest_layer(ws_).close();
  }

  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    // The event's text (a batch of up to 4 MiB) is written as it is, between its envelope's
    // two ends, rather than copied into the envelope.
    enqueue(Outgoing{false, true, envelope_head(R"({"t":"ch","ch":)", channel_id, R"(,"frame":)"), std::move(frame_json), "}"});
  }

 private:
  //! `<open><number><close>`: the part of a message's envelope in front of its value.
  static std::string envelope_head(std::string_view open, std::uint64_t number, std::string_view close) {
    std::string head;
    head.reserve(open.size() + 20 + close.size());
    head += open;
    append_decimal(head, number);
    head += close;
    return head;
  }

  //! One message to the page: `head`, `data` and `tail` one after the other.
  struct Outgoing {
    bool binary = false;
    bool droppable = false;
    std::string head;
    std::string data;
    std::string_view tail;
  };

  // A quiet page is looked after as the WebSocket library's own idle timeout would, with
  // one timer that moves only when it comes due instead of on every frame read: a page
  // heard nothing from for half the idle time is pinged; when nothing at all (not even
  // its pong) comes in the half after the ping, the connection is ended. Bytes count
  // from when they are read, whatever they carry, and a page that stopped reading what
  // it is sent (its ping then waits behind a write) is ended the same way. Every deadline
  // is one stamp of the steady clock plus half the idle time, and the ping's stamp is
  // taken no earlier than half the idle time after the page was last heard: a page is
  // let go no sooner than the whole idle time after it last sent anything.
  void arm_keep_alive(std::chrono::steady_clock::time_point due) {
    keep_alive_.expires_at(due);
    keep_alive_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->keep_alive_due();
    });
  }

  //! On the session's strand, when the keep-alive timer comes due.
  void keep_alive_due() {
    if (closed_) return;
    const auto now = std::chrono::steady_clock::now();
    const auto heard = ws_.next_layer().last_heard();
    if (pinged_at_) {
      if (heard <= *pinged_at_) {
        end();
        return;
      }
      pinged_at_.reset();
    }
    if (now - heard < idle_ / 2) {
      arm_keep_alive(heard + idle_ / 2);
      return;
    }
    pinged_at_ = now;
    ws_.async_ping({}, [self = shared_from_this()](beast::error_code) {});
    arm_keep_alive(now + idle_ / 2);
  }

  //! The frame just read, where it lies in the buffer (a flat buffer holds it in one piece).
  static std::string_view frame_text(const beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  //! False when the frame carries no usable call id (it is then dropped); a frame with an
  //! id that is not a well-formed call is answered with a rejection.
  bool handle_call_frame(std::string_view text) {
    std::optional<BridgeCallFrame> frame = read_bridge_call_frame(text);
    if (!frame) {
      const std::optional<std::uint32_t> id = call_id_behind_lone_surrogates(text);
      if (!id) return false;
      send_reply(*id, Rejection{"The bridge frame is not valid JSON: a \\u escape in it names a lone surrogate"});
      return true;
    }
    if (!frame->is_call) {
      send_reply(frame->id, Rejection{std::move(frame->refusal)});
      return true;
    }
    const std::uint32_t id = frame->id;
    CommandCall call;
    call.name = std::move(frame->cmd);
    call.args = std::move(frame->args);
    call.channels = weak_from_this();
    call.window_label = "main";
    call.caller_lane = lane_;
    std::weak_ptr<BridgeSession> weak = weak_from_this();
    // The reply is written out as text: a record's value comes as its text, written
    // straight from its field table, not as a document to be dumped here.
    call.reply = ReplyHandle(
        [weak, id](CommandReply reply) {
          if (auto self = weak.lock()) self->send_reply(id, std::move(reply));
        },
        true);
    router_.route(std::move(call));
    return true;
  }

  //! The reply's envelope is written around the value's own text: the same bytes as the
  //! envelope object written whole ({"t":…,"id":…,"<key>":value}), without building it.
  void send_reply(std::uint32_t id, CommandReply reply) {
    using nlohmann::ordered_json;
    auto text_of = [](const ordered_json& value) {
      return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    };
    std::visit(
        [&](auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, BytesReply>) {
            std::string data(4 + r.bytes.size(), '\0');
            for (int k = 0; k < 4; ++k) data[k] = static_cast<char>((id >> (8 * k)) & 0xFF);
            std::copy(r.bytes.begin(), r.bytes.end(), data.begin() + 4);
            enqueue(Outgoing{true, false, {}, std::move(data), {}});
          } else if constexpr (std::is_same_v<R, JsonReply>) {
            std::string value = r.text.empty() ? text_of(r.value) : std::move(r.text);
            enqueue(Outgoing{false, false, envelope_head(R"({"t":"ok","id":)", id, R"(,"value":)"), std::move(value), "}"});
          } else if constexpr (std::is_same_v<R, ErrorReply>) {
            enqueue(Outgoing{false, false, envelope_head(R"({"t":"err","id":)", id, R"(,"error":)"), text_of(r.value), "}"});
          } else {
            enqueue(Outgoing{false, false, envelope_head(R"({"t":"reject","id":)", id, R"(,"text":)"),
                             text_of(ordered_json(std::move(r.text))), "}"});
          }
        },
        reply);
  }

  // Replies and events come from the commands' own strands and threads. They wait in the
  // inbox, under its lock. The first one to come while the writer is idle wakes it on the
  // session's strand; the writer then takes everything that came meanwhile, in order, and
  // writes it as one run. On the session's own lane thread (a send run there gives its
  // events and its reply there) the writer is woken once the handler that gave the
  // message has run, on the same thread, so that what that handler gives after it (the
  // run's last events, its channels' end frames, the reply) leaves in the same write;
  // from another thread it is woken at once. An answer given while the reader handles a
  // frame leaves the waking to the reader.
  void enqueue(Outgoing outgoing) {
    {
      std::lock_guard lock(inbox_mutex_);
      if (outgoing.droppable) {
        if (waiting_channel_frames_ >= kMaxQueuedChannelFrames) return;
        ++waiting_channel_frames_;
      }
      inbox_.push_back(std::move(outgoing));
      if (!writer_idle_ || t_reading_session == this) return;
      writer_idle_ = false;
    }
    if (lane_ != nullptr && lane_->get_executor().running_in_this_thread()) {
      asio::post(*lane_, [self = shared_from_this()] { self->write_next(); });
      return;
    }
    asio::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
  }

  //! On the session's strand, once the reader has handled every frame it had: wakes the
  //! idle writer for what those frames' calls answered.
  void wake_writer_for_answers() {
    {
      std::lock_guard lock(inbox_mutex_);
      if (!writer_idle_ || inbox_.empty()) return;
      writer_idle_ = false;
    }
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
  }

  //! On the session's strand: writes the next message of the run, taking the next run
  //! from the inbox when this one is done; idle when the inbox is empty.
  void write_next() {
    if (writing_) return;
    if (next_ == run_.size()) {
      run_.clear();
      next_ = 0;
      {
        std::lock_guard lock(inbox_mutex_);
        waiting_channel_frames_ -= run_channel_frames_;
        run_channel_frames_ = 0;
        if (closed_) inbox_.clear();
        if (inbox_.empty()) {
          writer_idle_ = true;
          return;
        }
        run_.swap(inbox_);
      }
      for (const auto& out : run_) run_channel_frames_ += out.droppable ? 1 : 0;
    }
    if (closed_) {
      next_ = run_.size();
      write_next();
      return;
    }
    const Outgoing& out = run_[next_];
    writing_ = true;
    const std::size_t count = gather_channel_frames();
    // Every message of the run but its last is held, so that the run leaves in one write.
    ws_.next_layer().hold_next_frame(next_ + count < run_.size());
    ws_.binary(out.binary);
    if (count > 1) pieces_ = {asio::buffer(gathered_), asio::const_buffer(), asio::const_buffer()};
    else pieces_ = {asio::buffer(out.head), asio::buffer(out.data), asio::buffer(out.tail)};
    ws_.async_write(pieces_, [self = shared_from_this(), count](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->next_ += count;
      if (ec) self->closed_ = true;
      self->write_next();
    });
  }

  static bool gatherable(const Outgoing& out) {
    return out.droppable && out.head.size() + out.data.size() + out.tail.size() <= kMaxGatheredFrameBytes;
  }

  //! How many messages the next one written carries, from `next_` on: the small channel
  //! frames that wait one behind the other there go together, as the JSON array of them
  //! written into `gathered_`; anything else goes alone. Replies and raw bytes are never
  //! gathered, so every message keeps its place in the order the frames were given.
  std::size_t gather_channel_frames() {
    std::size_t end = next_;
    std::size_t bytes = 2;  // the array's brackets
    while (end < run_.size() && gatherable(run_[end])) {
      const Outgoing& out = run_[end];
      const std::size_t size = out.head.size() + out.data.size() + out.tail.size() + 1;
      if (end > next_ && bytes + size > kMaxGatheredMessageBytes) break;
      bytes += size;
      ++end;
    }
    const std::size_t count = end - next_;
    if (count < 2) return 1;
    gathered_.clear();
    gathered_.reserve(bytes);
    gathered_ += '[';
    for (std::size_t i = next_; i < end; ++i) {
      if (i > next_) gathered_ += ',';
      gathered_ += run_[i].head;
      gathered_ += run_[i].data;
      gathered_ += run_[i].tail;
    }
    gathered_ += ']';
    return count;
  }

  BridgeWebSocket ws_;
  const CallRouter& router_;
  asio::io_context* const lane_;
  const std::chrono::steady_clock::duration idle_;
  asio::steady_timer keep_alive_;  //!< the strand's, as the rest below
  std::optional<std::chrono::steady_clock::time_point> pinged_at_;  //!< the keep-alive ping not yet followed by bytes
  std::mutex inbox_mutex_;
  std::vector<Outgoing> inbox_;              //!< guarded by inbox_mutex_
  std::size_t waiting_channel_frames_ = 0;   //!< in the inbox and the run; guarded by inbox_mutex_
  bool writer_idle_ = true;                  //!< guarded by inbox_mutex_
  // The rest is the strand's.
  std::vector<Outgoing> run_;  //!< the messages being written, in order
  std::size_t next_ = 0;       //!< the first of `run_` not yet written
  std::size_t run_channel_frames_ = 0;
  std::array<asio::const_buffer, 3> pieces_;
  std::string gathered_;  //!< the message of gathered channel frames being written
  bool writing_ = false;
  bool closed_ = false;
};

//! How a session that runs on another executor than its connection's is ended from the
//! connection's side: `end`, set and cleared on the session's executor only, closes its
//! socket (which ends whatever the session waits for on it).
struct SessionEnd {
  std::function<void()> end;
};

//! The session from its handshake's answer to its close, on the executor it was started on.
asio::awaitable<void> run_bridge_session(const Http1Request& req, BridgeWebSocket ws, const CallRouter& router,
                                         asio::io_context* lane, std::chrono::steady_clock::duration idle,
                                         std::shared_ptr<SessionEnd> ender) {
  struct Clear {
    SessionEnd* ender;
    ~Clear() {
      if (ender) ender->end = nullptr;
    }
  } clear{ender.get()};
  if (ender) ender->end = [&ws] { beast::get_lowest_layer(ws).close(); };
  auto [aec] = co_await ws.async_accept(req, kTuple);
  if (aec) co_return;
  auto session = std::make_shared<BridgeSession>(std::move(ws), router, lane, idle);
  if (ender) ender->end = [weak = std::weak_ptr<BridgeSession>(session)] {
    if (auto self = weak.lock()) self->end();
  };
  co_await session->run();
}

//! The connection's socket moved onto `lane`: the same descriptor, now waited on by the
//! lane's own thread. None when the socket cannot be moved (it is then left as it was).
std::optional<tcp::socket> socket_on_lane(tcp::socket& socket, asio::io_context& lane) {
  boost::system::error_code ec;
  const auto protocol = socket.local_endpoint(ec).protocol();
  if (ec) return std::nullopt;
  const auto fd = socket.release(ec);
  if (ec) return std::nullopt;
  tcp::socket moved(lane);
  moved.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return std::nullopt;
  }
  return moved;
}

}  // namespace

asio::awaitable<void> serve_bridge_session(const Http1Request& req, Http1Exchange& exchange, std::string protocol,
                                           const CallRouter& router, BridgeTimeouts timeouts) {
  // A page's bridge is never the connection closed to make room, from before the page
  // reads the handshake's answer.
  exchange.connection.ticket.set_waiting(false);
  // The session's reads, its calls' handling and its writes all run on one lane's thread:
  // a frame's reply and the events that other sessions on that lane give are written
  // there without a hand-off between threads, and the session does not contend with the
  // runtime's other io threads for its socket. (The server still ends the connection by
  // shutting its descriptor down, and its task's cancellation reaches the session there.)
  asio::io_context* lane = router.env.runtime != nullptr ? &router.env.runtime->send_lane() : nullptr;
  std::optional<tcp::socket> moved;
  if (lane != nullptr) moved = socket_on_lane(exchange.socket, *lane);
  if (lane != nullptr && !moved && !exchange.socket.is_open()) co_return;
  BridgeWebSocket ws(HeldWriteStream(beast::tcp_stream(moved ? std::move(*moved) : std::move(exchange.socket))));
  // What the page sent right behind its upgrade request (its first frames, in the same
  // write) was read with the request: the session reads it first.
  if (exchange.buffer.size() > 0) {
    ws.next_layer().read_first(beast::buffers_to_string(exchange.buffer.data()));
    exchange.buffer.consume(exchange.buffer.size());
  }
  ws.read_message_max(kMaxCallFrameBytes);
  // Each message leaves as one frame, in one write, whatever its size.
  ws.auto_fragment(false);
  // The library times the handshakes; the session itself looks after a quiet page.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = timeouts.handshake;
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws.set_option(limits);
  ws.set_option(websocket::stream_base::decorator(
      [protocol](websocket::response_type& res) { res.set(http::field::sec_websocket_protocol, protocol); }));
  if (!moved) {
    co_await run_bridge_session(req, std::move(ws), router, nullptr, timeouts.idle, nullptr);
    co_return;
  }
  // The request stays alive in this frame, which waits here until the session ends. When
  // this task is cancelled, the session is ended on its lane by closing its socket there:
  // the cancellation itself is not handed across, as it would have to outlive this frame.
  auto ender = std::make_shared<SessionEnd>();
  asio::cancellation_state cancel = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot slot = cancel.slot();
  if (slot.is_connected()) {
    slot.assign([ender, lane](asio::cancellation_type) {
      asio::post(*lane, [ender] {
        if (ender->end) ender->end();
      });
    });
  }
  co_await asio::co_spawn(lane->get_executor(), run_bridge_session(req, std::move(ws), router, lane, timeouts.idle, ender),
                          asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  if (slot.is_connected()) slot.clear();
}

}  // namespace corvanite::desktop
