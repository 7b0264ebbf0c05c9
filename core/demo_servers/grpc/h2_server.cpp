/*
 * Drives an nghttp2 server session over one socket and presents its streams as exchanges that a
 * handler coroutine reads and answers. serve_h2_connection feeds received bytes to the session,
 * whose callbacks fill the stream's exchange and start the handler once the request head is
 * complete. The handler's calls change the exchange and submit to the session; write_loop then
 * pulls out the frames and writes them, so a call that gives the session output also notifies
 * want_write. There are no locks: session, stream map and exchanges rely on one strand. The
 * connection owns its exchanges, which point back weakly.
 */
#include "core/demo_servers/grpc/h2_server.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/http/cookies/cookie.h"
#include "core/runtime/awaitable_tuple.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! Unsent response bytes above which a writer waits for the client to read.
constexpr std::size_t kMaxUnsentBodyBytes = 64 * 1024;

// Wraps two views without copying them. With NGHTTP2_NV_FLAG_NONE the submit calls copy the bytes,
// so the strings have to live until the submit returns.
nghttp2_nv make_nv(std::string_view name, std::string_view value) {
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

std::string http_date_now() {
  return format_imf_fixdate(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace

// State shared by the reader, the writer and the session's callbacks. Both loops hold it by
// shared_ptr, while nghttp2 has a raw pointer to it as user data.
struct H2ServerConnection : std::enable_shared_from_this<H2ServerConnection> {
  H2ServerConnection(tcp::socket s, H2RequestHandler h, TaskGroup& server_tasks)
      : socket(std::move(s)), tasks(server_tasks), handler(std::move(h)), want_write(socket.get_executor()) {}
  ~H2ServerConnection() {
    // Freed here and not in end(), because end() can run while the other loop is suspended and
    // will still look at this object. The pointer stays null when start() fails before creating
    // the session.
    if (session) nghttp2_session_del(session);
  }

  tcp::socket socket;
  TaskGroup& tasks;
  H2RequestHandler handler;
  nghttp2_session* session = nullptr;
  // Erasing an entry drops the connection's reference; a handler still running keeps its exchange
  // and learns of the end through gone().
  std::map<std::int32_t, std::shared_ptr<DemoGrpcExchange>> streams;
  StrandSignal want_write;
  bool closed = false;

  static H2ServerConnection& of(void* user_data) { return *static_cast<H2ServerConnection*>(user_data); }

  // Null for a stream without an entry, such as one already closed. The pointer is borrowed from
  // the map, so it is used within the calling callback and not kept.
  DemoGrpcExchange* find(std::int32_t id) {
    auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second.get();
  }

  void close_socket() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // Runs its steps once, whichever loop sees the end first. `closed` is set before the listeners
  // run, so calls they make on an exchange no longer reach the session. The last notify lets a
  // waiting write_loop wake and leave.
  void end() {
    if (closed) return;
    closed = true;
    close_socket();
    for (auto& [id, exchange] : streams) exchange->mark_gone();
    streams.clear();
    want_write.notify();
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    // Trailers arrive as HEADERS too and are passed over here: their stream already has its
    // exchange.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    H2ServerConnection& self = of(user_data);
    self.streams.emplace(frame->hd.stream_id, std::make_shared<DemoGrpcExchange>(
                                                  self.socket.get_executor(), self.weak_from_this(),
                                                  frame->hd.stream_id, self.tasks));
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS) return 0;
    DemoGrpcExchange* exchange = of(user_data).find(frame->hd.stream_id);
    if (!exchange || exchange->head_received_) return 0;  // trailers are not kept
    // The size of a header list counts every field with 32 bytes of overhead.
    exchange->header_list_bytes_ += namelen + valuelen + 32;
    // A field "te: trailers" counts 2 + 8 + 32 = 42 bytes. Past the limit, this return value makes
    // nghttp2 reset the one stream and keep the connection; its handler has not started, as that
    // waits for the complete head.
    if (exchange->header_list_bytes_ > kH2ServerMaxHeaderListBytes) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    if (n == ":path") {
      // Without a '?' find gives npos and the whole value is kept. "/a?x=1" becomes "/a"; "?x=1"
      // becomes empty and then "/".
      const std::string_view path = v.substr(0, v.find('?'));
      exchange->path_ = path.empty() ? "/" : std::string(path);
    } else if (!n.empty() && n.front() != ':') {
      exchange->headers_.emplace_back(std::string(n), std::string(v));
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    H2ServerConnection& self = of(user_data);
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto it = self.streams.find(frame->hd.stream_id);
    if (it == self.streams.end()) return 0;
    const std::shared_ptr<DemoGrpcExchange>& exchange = it->second;
    // nghttp2 reports the frame after its fields went through on_header, so path and headers are
    // complete when the handler starts. From here on head_received_ keeps headers_ unchanged, so
    // views from header() stay valid.
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      exchange->head_received_ = true;
      self.tasks.spawn(self.socket.get_executor(), self.handler(exchange));
    }
    // Applies to both frame types: a request without a body ends on its HEADERS frame, others on
    // the last DATA frame or on trailers.
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) {
      exchange->body_ended_ = true;
      exchange->wake();
    }
    return 0;
  }

  static int on_data_chunk_recv(nghttp2_session* session, uint8_t, int32_t stream_id, const uint8_t* data, size_t len,
                                void* user_data) {
    DemoGrpcExchange* exchange = of(user_data).find(stream_id);
    if (!exchange || (exchange->answered_ && exchange->finished_)) {
      // Nobody reads this body any more (the answer is complete): it is dropped and its
      // credit goes straight back.
      nghttp2_session_consume(session, stream_id, len);
      return 0;
    }
    // unconsumed_bytes_ equals the total size of body_pieces_. Its credit is held back until the
    // pieces are taken or dropped, so a client whose body is not read stalls when its window is
    // used up.
    exchange->body_pieces_.emplace_back(reinterpret_cast<const char*>(data), len);
    exchange->unconsumed_bytes_ += len;
    exchange->wake();
    return 0;
  }

  static int on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    // An answer that ended before the client ended its request: the rest of the request
    // is not wanted, and RST_STREAM (NO_ERROR) tells the client to stop sending it.
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      return 0;
    }
    DemoGrpcExchange* exchange = of(user_data).find(frame->hd.stream_id);
    if (exchange && !exchange->body_ended_) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session* session, int32_t stream_id, uint32_t, void* user_data) {
    H2ServerConnection& self = of(user_data);
    auto it = self.streams.find(stream_id);
    if (it == self.streams.end()) return 0;
    // A copy, not a reference: the erase destroys the map's pointer, and the exchange is still
    // needed below.
    const std::shared_ptr<DemoGrpcExchange> exchange = it->second;
    self.streams.erase(it);
    // Credit of pieces nobody took still counts against the connection's window.
    if (exchange->unconsumed_bytes_ > 0) nghttp2_session_consume_connection(session, exchange->unconsumed_bytes_);
    exchange->unconsumed_bytes_ = 0;
    exchange->body_pieces_.clear();
    exchange->mark_gone();
    return 0;
  }

  // Called by nghttp2 from within nghttp2_session_mem_send when the stream may send DATA; `length`
  // is the most it accepts this time.
  static ssize_t read_body(nghttp2_session* session, int32_t stream_id, uint8_t* buf, size_t length,
                           uint32_t* data_flags, nghttp2_data_source*, void* user_data) {
    DemoGrpcExchange* exchange = of(user_data).find(stream_id);
    if (!exchange) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::size_t available = exchange->out_.size() - exchange->out_at_;
    if (available == 0) {
      // More body may still come. Deferring stops these calls for the stream until write_body() or
      // finish() resumes it.
      if (!exchange->finished_) return NGHTTP2_ERR_DEFERRED;
      *data_flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
      // EOF ends the data, while NO_END_STREAM leaves the stream open so that the trailers can end
      // it.
      std::vector<nghttp2_nv> nva;
      for (const auto& [name, value] : exchange->trailers_) nva.push_back(make_nv(name, value));
      nghttp2_submit_trailer(session, stream_id, nva.data(), nva.size());
      return 0;
    }
    // With 100 bytes queued and a length of 60, the first call copies 60 and moves out_at_ to 60;
    // the second copies 40 and resets both. The offset saves shifting the rest of the string after
    // a partial send.
    const std::size_t n = std::min(available, length);
    std::memcpy(buf, exchange->out_.data() + exchange->out_at_, n);
    exchange->out_at_ += n;
    if (exchange->out_at_ == exchange->out_.size()) {
      exchange->out_.clear();
      exchange->out_at_ = 0;
    }
    exchange->drain_signal_.notify();
    return static_cast<ssize_t>(n);
  }

  // Creates the session and queues the settings; the bytes leave when write_loop runs. On false no
  // writer or stream exists yet, so the caller just closes the socket.
  bool start() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &on_data_chunk_recv);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &on_frame_send);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_stream_close);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    // Credit goes back as the handler takes the body, so a client cannot fill memory
    // faster than its calls read.
    nghttp2_option_set_no_auto_window_update(option, 1);
    // The session keeps its own copies of callbacks and options, so both objects are deleted
    // whether or not it was created.
    const int rv = nghttp2_session_server_new2(&session, callbacks, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    const std::array<nghttp2_settings_entry, 4> settings{{
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kH2ServerMaxStreams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kH2ServerWindowBytes},
        {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, kH2ServerMaxFrameBytes},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, kH2ServerMaxHeaderListBytes},
    }};
    if (nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings.data(), settings.size()) != 0) return false;
    // The initial window setting covers streams alone. The connection's window (stream 0) starts
    // at 65,535 bytes and is raised separately.
    return nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, kH2ServerWindowBytes) == 0;
  }
};

DemoGrpcExchange::DemoGrpcExchange(const asio::any_io_executor& executor, std::weak_ptr<H2ServerConnection> connection,
                                   std::int32_t id, TaskGroup& tasks)
    : connection_(std::move(connection)), id_(id), tasks_(tasks), body_signal_(executor), drain_signal_(executor) {}

// Compares byte for byte, so `name` must be lower case, as HTTP/2 field names are. The view points
// into headers_.
std::optional<std::string_view> DemoGrpcExchange::header(std::string_view name) const {
  for (const auto& [n, v] : headers_) {
    if (n == name) return v;
  }
  return std::nullopt;
}

void DemoGrpcExchange::mark_gone() {
  gone_ = true;
  wake();
  // The listener is moved out before it is called, so a second mark_gone() finds none.
  if (on_gone_) std::exchange(on_gone_, nullptr)();
}

void DemoGrpcExchange::wake() {
  body_signal_.notify();
  drain_signal_.notify();
}

// A gone stream yields nothing, even with pieces queued. Otherwise pieces come before the check
// for the end, so a body that has already ended is still read in full.
asio::awaitable<std::optional<std::string>> DemoGrpcExchange::read_body() {
  for (;;) {
    if (gone_) co_return std::nullopt;
    if (!body_pieces_.empty()) {
      std::string piece = std::move(body_pieces_.front());
      body_pieces_.pop_front();
      unconsumed_bytes_ -= piece.size();
      if (auto connection = connection_.lock(); connection && !connection->closed) {
        nghttp2_session_consume(connection->session, id_, piece.size());
        // The returned credit may have queued a WINDOW_UPDATE, which the writer has to send.
        connection->want_write.notify();
      }
      co_return piece;
    }
    if (body_ended_) co_return std::nullopt;
    co_await body_signal_.wait();
  }
}

// Does nothing on a second call or once the stream is gone. Without a body finished_ is set at
// once, so later write_body() and finish() calls do nothing either.
void DemoGrpcExchange::respond(const std::vector<HeaderPair>& headers, bool with_body) {
  auto connection = connection_.lock();
  if (gone_ || answered_ || !connection || connection->closed) return;
  answered_ = true;
  finished_ = !with_body;
  const std::string date = http_date_now();
  std::vector<nghttp2_nv> nva;
  nva.push_back(make_nv(":status", "200"));
  for (const auto& [name, value] : headers) nva.push_back(make_nv(name, value));
  nva.push_back(make_nv("date", date));
  nghttp2_data_provider provider{};
  provider.read_callback = &H2ServerConnection::read_body;
  nghttp2_submit_response(connection->session, id_, nva.data(), nva.size(), with_body ? &provider : nullptr);
  if (finished_) drop_unread_body(*connection);
  connection->want_write.notify();
}

void DemoGrpcExchange::drop_unread_body(H2ServerConnection& connection) {
  // Credits the connection's window as well as the stream's; otherwise unread bodies would use up
  // the window that the other streams share.
  if (unconsumed_bytes_ > 0) nghttp2_session_consume(connection.session, id_, unconsumed_bytes_);
  unconsumed_bytes_ = 0;
  body_pieces_.clear();
}

asio::awaitable<bool> DemoGrpcExchange::write_body(std::string bytes) {
  {
    // This reference ends with the block, so a handler waiting below does not keep the connection
    // alive.
    auto connection = connection_.lock();
    if (gone_ || !answered_ || finished_ || !connection || connection->closed) co_return false;
    out_ += bytes;
    nghttp2_session_resume_data(connection->session, id_);
    connection->want_write.notify();
  }
  while (!gone_ && out_.size() - out_at_ > kMaxUnsentBodyBytes) co_await drain_signal_.wait();
  co_return !gone_;
}

// Bytes already queued still go out first: the body callback submits the trailers once out_ is
// empty. The resume is needed because that callback may have deferred the stream.
void DemoGrpcExchange::finish(std::vector<HeaderPair> trailers) {
  auto connection = connection_.lock();
  if (gone_ || !answered_ || finished_ || !connection || connection->closed) return;
  finished_ = true;
  trailers_ = std::move(trailers);
  drop_unread_body(*connection);
  nghttp2_session_resume_data(connection->session, id_);
  connection->want_write.notify();
}

namespace {

asio::awaitable<void> write_loop(std::shared_ptr<H2ServerConnection> connection) {
  std::string out;
  while (!connection->closed) {
    out.clear();
    for (;;) {
      const uint8_t* data = nullptr;
      // The returned memory is valid until the next such call, so it is copied; this also joins
      // small frames into one write.
      const ssize_t n = nghttp2_session_mem_send(connection->session, &data);
      if (n < 0) {
        connection->end();
        co_return;
      }
      if (n == 0) break;
      out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    if (out.empty()) {
      // The session is over, as after a GOAWAY. Closing the socket also fails the reader's pending
      // read, which ends that loop.
      if (!nghttp2_session_want_read(connection->session) && !nghttp2_session_want_write(connection->session)) {
        connection->end();
        co_return;
      }
      co_await connection->want_write.wait();
      continue;
    }
    auto [ec, written] = co_await asio::async_write(connection->socket, asio::buffer(out), kTuple);
    if (ec) {
      connection->end();
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> serve_h2_connection(tcp::socket socket, H2RequestHandler handler, TaskGroup& tasks) {
  auto connection = std::make_shared<H2ServerConnection>(std::move(socket), std::move(handler), tasks);
  if (!connection->start()) {
    connection->close_socket();
    co_return;
  }
  // Started before the first read, so the queued SETTINGS do not wait for the client's bytes.
  tasks.spawn(connection->socket.get_executor(), write_loop(connection));
  std::string buffer(16 * 1024, '\0');
  while (!connection->closed) {
    auto [ec, n] = co_await connection->socket.async_read_some(asio::buffer(buffer), kTuple);
    // write_loop may have ended the connection while this read was suspended.
    if (ec || connection->closed) break;
    const ssize_t rv = nghttp2_session_mem_recv(connection->session, reinterpret_cast<const uint8_t*>(buffer.data()), n);
    if (rv < 0) break;
    // Input can create output without any handler, such as SETTINGS and PING acknowledgements.
    connection->want_write.notify();
  }
  connection->end();
}

}  // namespace corvanite
