#pragma once
// A plaintext HTTP/2 server connection with prior knowledge (no TLS, no HTTP/1.1, no
// upgrade), on nghttp2 over an asio socket. Everything of one connection runs on the
// socket's strand: its reader, its writer and one task per request stream. The request
// handler sees each stream as an exchange: the request head, the body piece by piece
// (flow-control credit is returned only as the handler takes the pieces), and a response
// of headers, body and trailers. Every response carries a `date` header.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/http/hop_types.h"
#include "core/runtime/task_group.h"
#include "core/demo_servers/grpc/strand_signal.h"

namespace corvanite {

struct H2ServerConnection;

//! The server's settings: 200 concurrent streams, 1 MiB stream and connection windows,
//! 16 KiB frames and header lists.
inline constexpr std::uint32_t kH2ServerMaxStreams = 200;
inline constexpr std::uint32_t kH2ServerWindowBytes = 1'048'576;
inline constexpr std::uint32_t kH2ServerMaxFrameBytes = 16'384;
inline constexpr std::uint32_t kH2ServerMaxHeaderListBytes = 16'384;

//! One request stream and its response. Used only on the connection's strand.
class DemoGrpcExchange {
 public:
  DemoGrpcExchange(const boost::asio::any_io_executor& executor, std::weak_ptr<H2ServerConnection> connection,
                   std::int32_t id, TaskGroup& tasks);

  //! The request path without its query; "/" when the request has none.
  const std::string& path() const { return path_; }
  //! The request headers without the pseudo-headers, in arrival order.
  const std::vector<HeaderPair>& headers() const { return headers_; }
  //! The first value of a header, or none.
  std::optional<std::string_view> header(std::string_view name) const;

  //! The next piece of the request body; none once the body has ended or the stream is
  //! gone. Taking a piece returns its flow-control credit to the client.
  boost::asio::awaitable<std::optional<std::string>> read_body();
  //! Whether the request body ended normally (the client ended its side).
  bool body_ended() const { return body_ended_; }
  //! The stream was reset or its connection ended: nothing more can be sent.
  bool gone() const { return gone_; }

  //! Sends the response head: status 200, `headers`, `date`. Without a body the head
  //! ends the stream (a trailers-only answer).
  void respond(const std::vector<HeaderPair>& headers, bool with_body);
  //! Queues body bytes; waits while more than 64 KiB are still unsent. False once the
  //! stream is gone.
  boost::asio::awaitable<bool> write_body(std::string bytes);
  //! Ends the response with trailers after the queued body.
  void finish(std::vector<HeaderPair> trailers);
  //! Called once when the stream goes (reset, or its connection ended).
  void on_gone(std::function<void()> listener) { on_gone_ = std::move(listener); }
  //! The server's tasks: what the answer starts runs there.
  TaskGroup& tasks() const { return tasks_; }

 private:
  friend struct H2ServerConnection;
  void wake();
  void mark_gone();
  //! Once the answer is complete the rest of the request is not wanted: it is dropped,
  //! and its credit returned.
  void drop_unread_body(H2ServerConnection& connection);

  std::weak_ptr<H2ServerConnection> connection_;
  std::int32_t id_;
  TaskGroup& tasks_;
  std::string path_ = "/";
  std::vector<HeaderPair> headers_;
  std::size_t header_list_bytes_ = 0;
  bool head_received_ = false;
  std::deque<std::string> body_pieces_;
  std::size_t unconsumed_bytes_ = 0;  //!< received and not yet credited back
  bool body_ended_ = false;
  bool gone_ = false;
  bool answered_ = false;  //!< the response head went to the session
  std::string out_;        //!< body bytes not yet handed to the session
  std::size_t out_at_ = 0;
  bool finished_ = false;
  std::vector<HeaderPair> trailers_;
  StrandSignal body_signal_;
  StrandSignal drain_signal_;
  std::function<void()> on_gone_;
};

//! Handles one request stream; runs as a task of its own on the connection's strand.
using H2RequestHandler = std::function<boost::asio::awaitable<void>(std::shared_ptr<DemoGrpcExchange>)>;

//! Serves one connection until the client closes it, breaks the protocol (a missing
//! preface included) or an I/O error happens; the error is dropped. Run it on the
//! socket's strand. Its writer and its request streams run in `tasks`, the server's.
boost::asio::awaitable<void> serve_h2_connection(boost::asio::ip::tcp::socket socket, H2RequestHandler handler,
                                                 TaskGroup& tasks);

}  // namespace corvanite
