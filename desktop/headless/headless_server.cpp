#include "desktop/headless/headless_server.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>
#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include "core/servers/limits/connection_limiter.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "desktop/shell/page_policy.h"

namespace corvanite::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

namespace {

//! Channel frames waiting beyond this are dropped (a page that stopped reading);
//! replies are never dropped.
constexpr std::size_t kMaxQueuedChannelFrames = 20000;
//! Largest command frame the page may send (arguments of one call).
constexpr std::size_t kMaxCallFrameBytes = 64 * 1024 * 1024;
//! The page needs a handful of connections (its files and one WebSocket); the cap keeps
//! a flood of idle sockets from taking the process's descriptors.
constexpr ServerLimits kHeadlessLimits{.max_connections = 256,
                                       .idle_timeout = std::chrono::seconds(60),
                                       .head_timeout = std::chrono::seconds(30),
                                       .body_timeout = std::chrono::seconds(30)};

}  // namespace

namespace {

//! One WebSocket connection of a page: its own strand, one write queue.
class BridgeSession : public ChannelTransport, public std::enable_shared_from_this<BridgeSession> {
 public:
  BridgeSession(websocket::stream<beast::tcp_stream> ws, const CallRouter& router)
      : ws_(std::move(ws)), router_(router) {}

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
      else if (!handle_call_frame(beast::buffers_to_string(buffer.data()))) refusal = websocket::close_code::bad_payload;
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

  //! Ends the connection; pending replies and frames are dropped.
  void close() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      self->closed_ = true;
      beast::error_code ignored;
      self->ws_.next_layer().socket().close(ignored);
    });
  }

  void deliver_channel_frame(std::uint32_t channel_id, std::string frame_json) override {
    enqueue(false, fmt::format(R"({{"t":"ch","ch":{},"frame":{}}})", channel_id, frame_json), true);
  }

 private:
  struct Outgoing {
    bool binary = false;
    bool droppable = false;
    std::string data;
  };

  //! False when the frame carries no usable call id (the session is then closed); a
  //! frame with an id that is not a well-formed call is answered with a rejection.
  bool handle_call_frame(const std::string& text) {
    nlohmann::json frame = nlohmann::json::parse(text, nullptr, false);
    if (frame.is_discarded() || !frame.is_object()) return false;
    const auto id_field = frame.find("id");
    if (id_field == frame.end() || !id_field->is_number_unsigned() || id_field->get<std::uint64_t>() > 0xFFFFFFFFull) {
      return false;
    }
    const auto id = id_field->get<std::uint64_t>();
    const auto kind = frame.find("t");
    const auto cmd = frame.find("cmd");
    if (kind == frame.end() || *kind != "call" || cmd == frame.end() || !cmd->is_string()) {
      send_reply(static_cast<std::uint32_t>(id),
                 Rejection{"The bridge frame is not a call: it needs \"t\":\"call\" and a text \"cmd\""});
      return true;
    }
    CommandCall call;
    call.name = frame["cmd"].get<std::string>();
    if (auto args = frame.find("args"); args != frame.end() && !args->is_null()) call.args = std::move(*args);
    call.channels = weak_from_this();
    call.window_label = "main";
    std::weak_ptr<BridgeSession> weak = weak_from_this();
    call.reply = ReplyHandle([weak, id = static_cast<std::uint32_t>(id)](CommandReply reply) {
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
            enqueue(true, std::move(data), false);
          } else {
            ordered_json out;
            if constexpr (std::is_same_v<R, JsonReply>) (out = envelope("ok"))["value"] = std::move(r.value);
            else if constexpr (std::is_same_v<R, ErrorReply>) (out = envelope("err"))["error"] = std::move(r.value);
            else (out = envelope("reject"))["text"] = std::move(r.text);
            enqueue(false, out.dump(-1, ' ', false, ordered_json::error_handler_t::replace), false);
          }
        },
        reply);
  }

  void enqueue(bool binary, std::string data, bool droppable) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), out = Outgoing{binary, droppable, std::move(data)}]() mutable {
      if (self->closed_) return;
      if (out.droppable && self->queued_channel_frames_ >= kMaxQueuedChannelFrames) return;
      if (out.droppable) ++self->queued_channel_frames_;
      self->queue_.push_back(std::move(out));
      if (!self->writing_) {
        self->writing_ = true;
        asio::co_spawn(self->ws_.get_executor(), self->write_loop(), asio::detached);
      }
    });
  }

  asio::awaitable<void> write_loop() {
    auto self = shared_from_this();
    while (!queue_.empty() && !closed_) {
      Outgoing out = std::move(queue_.front());
      queue_.pop_front();
      if (out.droppable) --queued_channel_frames_;
      ws_.binary(out.binary);
      auto [ec, n] = co_await ws_.async_write(asio::buffer(out.data), kTuple);
      if (ec) {
        closed_ = true;
        queue_.clear();
      }
    }
    writing_ = false;
  }

  websocket::stream<beast::tcp_stream> ws_;
  const CallRouter& router_;
  std::deque<Outgoing> queue_;
  std::size_t queued_channel_frames_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

template <class Body>
http::response<http::string_body> plain_response(const http::request<Body>& req, http::status status,
                                                 std::string_view text) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.body() = text;
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

}  // namespace

struct HeadlessServer::Impl : std::enable_shared_from_this<HeadlessServer::Impl> {
  asio::any_io_executor executor;
  tcp::acceptor acceptor;
  CallRouter router;
  std::shared_ptr<const AssetTable> assets;
  std::string token;
  std::uint16_t port = 0;
  std::atomic<bool> stopped{false};
  std::mutex sockets_mutex;
  std::set<std::shared_ptr<beast::tcp_stream>> open_streams;
  std::shared_ptr<ConnectionLimiter> connections = std::make_shared<ConnectionLimiter>(kHeadlessLimits.max_connections);
  std::vector<std::weak_ptr<BridgeSession>> sessions;

  explicit Impl(asio::any_io_executor ex) : executor(ex), acceptor(ex) {}

  bool host_allowed(std::string_view host) const {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
  }
  bool origin_allowed(std::string_view origin) const {
    return origin == fmt::format("http://127.0.0.1:{}", port) || origin == fmt::format("http://localhost:{}", port);
  }
  //! The offered subprotocol that carries the right token, or empty.
  std::string token_protocol(std::string_view offered) const {
    const std::string expected = std::string(kTokenProtocolPrefix) + token;
    std::size_t start = 0;
    while (start <= offered.size()) {
      auto end = offered.find(',', start);
      if (end == std::string_view::npos) end = offered.size();
      auto item = offered.substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (item.size() == expected.size() && CRYPTO_memcmp(item.data(), expected.data(), expected.size()) == 0)
        return expected;
      start = end + 1;
    }
    return {};
  }

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve_connection(std::shared_ptr<beast::tcp_stream> stream);
};

asio::awaitable<void> HeadlessServer::Impl::accept_loop() {
  auto self = shared_from_this();
  while (!stopped) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(executor), kTuple);
    if (ec) {
      if (stopped || ec == asio::error::operation_aborted) break;
      // Out of descriptors and the like: wait a little instead of spinning.
      asio::steady_timer pause(executor, std::chrono::milliseconds(100));
      co_await pause.async_wait(kTuple);
      continue;
    }
    // Replies and channel frames are small writes that must leave at once: without this
    // the kernel holds each one back until the page acknowledges the previous one.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
    {
      std::lock_guard lock(sockets_mutex);
      open_streams.insert(stream);
    }
    asio::co_spawn(stream->get_executor(), serve_connection(stream), [self, stream](std::exception_ptr) {
      std::lock_guard lock(self->sockets_mutex);
      self->open_streams.erase(stream);
    });
  }
}

namespace {

//! A head or body the parser refused (as opposed to a closed or timed-out connection).
bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

//! After a refusal: the write side is closed and what the client still sends is read and
//! dropped for a moment, so that it reads the answer rather than a reset.
asio::awaitable<void> linger_close(beast::tcp_stream& stream) {
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(std::chrono::milliseconds(500));
  std::array<char, 16384> sink;
  for (std::size_t drained = 0; drained < (1u << 20);) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
    if (ec) break;
    drained += n;
  }
}

}  // namespace

asio::awaitable<void> HeadlessServer::Impl::serve_connection(std::shared_ptr<beast::tcp_stream> stream) {
  auto self = shared_from_this();
  // Beyond the cap the connection that has waited longest for a request is closed to
  // make room; a process near its descriptor limit takes no more connections.
  std::weak_ptr<beast::tcp_stream> weak = stream;
  auto ticket = connections->admit(stream->socket().native_handle(), [weak, ex = stream->get_executor()] {
    asio::post(ex, [weak] {
      if (auto open = weak.lock()) {
        beast::error_code ignored;
        open->socket().close(ignored);
      }
    });
  });
  if (!ticket) co_return;
  beast::flat_buffer buffer;
  auto refuse = [&](const auto& head, http::status status, std::string_view text) {
    return plain_response(head, status, text);
  };
  for (;;) {
    ticket->set_waiting(true);
    if (buffer.size() == 0) {
      stream->expires_after(kHeadlessLimits.idle_timeout);
      auto [wec, wn] = co_await stream->async_read_some(buffer.prepare(4096), kTuple);
      if (wec) co_return;
      buffer.commit(wn);
    }
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 * 1024);
    stream->expires_after(kHeadlessLimits.head_timeout);
    auto [hec, hn] = co_await http::async_read_header(*stream, buffer, parser, kTuple);
    if (hec == http::error::header_limit || hec == http::error::buffer_overflow) {
      co_await http::async_write(
          *stream, refuse(http::request<http::empty_body>{}, http::status::request_header_fields_too_large,
                          "Request Header Fields Too Large"),
          kTuple);
      co_await linger_close(*stream);
      co_return;
    }
    if (hec && is_parse_error(hec)) {
      co_await http::async_write(*stream,
                                 refuse(http::request<http::empty_body>{}, http::status::bad_request, "Bad Request"),
                                 kTuple);
      co_await linger_close(*stream);
      co_return;
    }
    if (hec) co_return;
    ticket->set_waiting(false);
    const auto& head = parser.get();
    // One Host, and it must be this server's loopback address (no DNS rebinding).
    if (head.count(http::field::host) != 1) {
      co_await http::async_write(*stream, refuse(head, http::status::bad_request, "Bad Request"), kTuple);
      co_await linger_close(*stream);
      co_return;
    }
    if (!host_allowed(head[http::field::host])) {
      co_await http::async_write(*stream, refuse(head, http::status::forbidden, "Forbidden"), kTuple);
      co_return;
    }
    if (!parser.is_done()) {
      stream->expires_after(kHeadlessLimits.body_timeout);
      auto [bec, bn] = co_await http::async_read(*stream, buffer, parser, kTuple);
      if (bec == http::error::body_limit) {
        co_await http::async_write(*stream, refuse(head, http::status::payload_too_large, "Payload Too Large"), kTuple);
        co_return;
      }
      if (bec) co_return;
    }
    stream->expires_after(kHeadlessLimits.head_timeout);  // for the answer's write
    auto req = parser.release();

    if (websocket::is_upgrade(req)) {
      std::string protocol = token_protocol(req[http::field::sec_websocket_protocol]);
      if (req.target() != "/ipc" || !origin_allowed(req[http::field::origin]) || protocol.empty()) {
        co_await http::async_write(*stream, plain_response(req, http::status::forbidden, "Forbidden"), kTuple);
        co_return;
      }
      stream->expires_never();
      websocket::stream<beast::tcp_stream> ws(std::move(*stream));
      ws.read_message_max(kMaxCallFrameBytes);
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      ws.set_option(websocket::stream_base::decorator(
          [protocol](websocket::response_type& res) { res.set(http::field::sec_websocket_protocol, protocol); }));
      auto [aec] = co_await ws.async_accept(req, kTuple);
      if (aec) co_return;
      auto session = std::make_shared<BridgeSession>(std::move(ws), router);
      {
        std::lock_guard lock(sockets_mutex);
        std::erase_if(sessions, [](const auto& w) { return w.expired(); });
        sessions.push_back(session);
      }
      if (stopped) co_return;
      co_await session->run();
      co_return;
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      co_await http::async_write(*stream, plain_response(req, http::status::method_not_allowed, "Method Not Allowed"),
                                 kTuple);
      co_return;
    }
    PageResponse page = answer_page_request(*assets, std::string_view(req.target().data(), req.target().size()));
    http::response<http::vector_body<std::uint8_t>> res{static_cast<http::status>(page.status), req.version()};
    res.set(http::field::content_type, page.content_type);
    res.set(http::field::cache_control, "no-cache");
    // The page's WebSocket is named for both loopback spellings of this server.
    const std::string bridge_sources = fmt::format("ws://127.0.0.1:{} ws://localhost:{}", port, port);
    for (const auto& [name, value] : page_security_headers(page.body, page.content_type, bridge_sources)) {
      res.set(name, value);
    }
    res.keep_alive(req.keep_alive());
    if (req.method() == http::verb::get) res.body() = std::move(page.body);
    res.prepare_payload();
    if (req.method() == http::verb::head) res.content_length(page.body.size());
    auto [wec, wn] = co_await http::async_write(*stream, res, kTuple);
    if (wec || !res.keep_alive()) co_return;
  }
}

Result<std::string> new_launch_token() {
  auto bytes = secure_random_bytes(32);
  if (!bytes) return make_error(CoreErrorKind::Internal, "The system's random source gave no launch token");
  return hex_encode(*bytes);
}

Result<std::unique_ptr<HeadlessServer>> HeadlessServer::start(asio::any_io_executor executor, CallRouter router,
                                                               std::shared_ptr<const AssetTable> assets,
                                                               std::uint16_t port) {
  auto impl = std::make_shared<Impl>(executor);
  impl->router = std::move(router);
  impl->assets = std::move(assets);
  impl->token = CORV_TRY(new_launch_token());
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("Cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  impl->port = impl->acceptor.local_endpoint().port();
  asio::co_spawn(impl->acceptor.get_executor(), impl->accept_loop(), asio::detached);
  return std::unique_ptr<HeadlessServer>(new HeadlessServer(std::move(impl)));
}

HeadlessServer::~HeadlessServer() { stop(); }

std::uint16_t HeadlessServer::port() const { return impl_->port; }
const std::string& HeadlessServer::token() const { return impl_->token; }
std::string HeadlessServer::url() const { return fmt::format("http://127.0.0.1:{}/#token={}", impl_->port, impl_->token); }

void HeadlessServer::stop() {
  if (impl_->stopped.exchange(true)) return;
  asio::post(impl_->acceptor.get_executor(), [impl = impl_] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
    std::lock_guard lock(impl->sockets_mutex);
    for (const auto& s : impl->open_streams) {
      asio::post(s->get_executor(), [s] { s->socket().close(); });
    }
    for (const auto& weak : impl->sessions) {
      if (auto session = weak.lock()) session->close();
    }
  });
}

}  // namespace corvanite::desktop
