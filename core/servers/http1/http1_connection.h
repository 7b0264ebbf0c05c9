#pragma once
// One HTTP/1.x server connection, for every local server that speaks HTTP/1.1: requests
// are read one after another with a size limit on the head and on the body and a
// deadline on each read; a request that cannot be served gets its answer (400, 431,
// 413) and the connection is closed gracefully; so is a head with a header field longer
// than Beast can hold (431, field_bound_parser.h). What each request gets is the server
// kind's business: its `Http1Service` words the refusals, may refuse a head before its
// body is read, and writes the answer (or takes the connection over).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "core/servers/http1/answer_writer.h"
#include "core/servers/http1/field_bound_parser.h"
#include "core/servers/local_server.h"

namespace corvanite {

namespace http = boost::beast::http;

using Http1Request = http::request<http::string_body>;
//! The parser of one request: its head is read; its body may still be on the socket.
using Http1RequestParser = FieldBoundParser<true, http::string_body>;

//! Why a request cannot be served.
enum class Http1Refusal {
  MalformedHead,  //!< 400: the head is not valid HTTP/1.x
  HeadTooLarge,   //!< 431: the head passed `header_limit`
  HostNotOne,     //!< 400: several Host headers, or none on an HTTP/1.1 request
  MalformedBody,  //!< 400: the body's framing is not valid
  BodyTooLarge,   //!< 413: the body passed `body_limit`
};

struct Http1Options {
  //! Largest request head: 8 KiB at first, growing to this for one head.
  std::uint32_t header_limit = 417792;
  //! Largest request body read whole.
  std::uint64_t body_limit = 16u << 20;
  //! An HTTP/1.0 request without a Host is refused too.
  bool host_required_for_http10 = false;
  //! Between requests (before the first byte), for the head and for the body; zero: no
  //! deadline.
  std::chrono::milliseconds idle_timeout{60'000};
  std::chrono::milliseconds head_timeout{30'000};
  std::chrono::milliseconds body_timeout{120'000};
  //! A request with `Expect: 100-continue` whose head the service accepted is told
  //! "100 Continue" before its body is read, so that the client sends it at once instead
  //! of after its own wait.
  bool continue_expected_bodies = false;
};

//! A request parser with the connection's limits on the head and the body.
void limit_request_parser(Http1RequestParser& parser, const Http1Options& options);

//! The refusal of a head the parser stopped at: a body past the limit (announced by its
//! Content-Length), a head past the limit, a head that is not valid HTTP/1.x. None for
//! any other error (a closed connection, a cancelled read) and for no error.
std::optional<Http1Refusal> head_read_refusal(const boost::system::error_code& ec);

//! The refusal of a body the parser stopped at: past the limit, or framed wrongly. None
//! for any other error and for no error.
std::optional<Http1Refusal> body_read_refusal(const boost::system::error_code& ec);

//! A head with several Host headers, or with none where one is needed.
bool host_not_one(const Http1Request::header_type& head, const Http1Options& options);

//! A read deadline: when it passes, the stream's pending operations are cancelled. It
//! lives beside the connection and runs on the connection's strand. Arming only moves
//! the due time: one timer per connection is started again only when a deadline comes
//! due before the timer's wait ends, so that a request costs no timer operation.
template <class Stream>
class BasicReadDeadline {
 public:
  explicit BasicReadDeadline(Stream& socket);
  ~BasicReadDeadline();
  BasicReadDeadline(const BasicReadDeadline&) = delete;
  BasicReadDeadline& operator=(const BasicReadDeadline&) = delete;
  //! Zero disarms.
  void arm(std::chrono::milliseconds after);
  void disarm();
  bool fired() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using ReadDeadline = BasicReadDeadline<boost::asio::ip::tcp::socket>;

//! What the service does with the connection after an answer.
enum class Http1Next {
  KeepAlive,  //!< read the next request
  Close,      //!< close the connection (gracefully)
  TakenOver,  //!< the service took the socket (an upgrade); nothing more to do here
};

//! One request as the service sees it.
template <class Stream>
struct BasicHttp1Exchange {
  Stream& socket;
  BasicReadDeadline<Stream>& deadline;
  ServerConnection& connection;
  //! Kept across the connection's requests, for serialising answers' heads without
  //! allocating (write_http1_answer).
  std::string& answer_head;
  //! What the connection has read past the request's head (or its body, once read whole):
  //! the start of the next request, of a body still to read, or of bytes after an upgrade.
  boost::beast::flat_buffer& buffer;
};

using Http1Exchange = BasicHttp1Exchange<boost::asio::ip::tcp::socket>;

template <class Stream>
class BasicHttp1Service {
 public:
  virtual ~BasicHttp1Service() = default;
  //! The answer to a request that cannot be served; `detail` is the parser's text.
  virtual Http1Answer refusal(Http1Refusal why, std::string_view detail) = 0;
  //! The answer to a head (or a chunked body's trailer) with a field name or value over
  //! kMaxHeaderFieldBytes: by default 431 with kHeaderFieldTooLargeText as plain text.
  virtual Http1Answer field_refusal();
  //! A head about to be served: an answer refuses it before its body is read.
  virtual std::optional<Http1Answer> check_head(const Http1Request& head) {
    (void)head;
    return std::nullopt;
  }
  //! The whole answer to a request that needs no waiting, ready to write: the
  //! connection writes it (its head only for HEAD) and goes on with the next request
  //! when it keeps the connection alive. None: `serve` serves the request. It spares
  //! the requests a load test sends most the coroutines of `serve`.
  virtual std::optional<Http1Answer> answer_at_once(const Http1Request& request) {
    (void)request;
    return std::nullopt;
  }
  //! Serves one whole request: writes its answer (or takes the socket over).
  virtual boost::asio::awaitable<Http1Next> serve(Http1Request request, BasicHttp1Exchange<Stream>& exchange) = 0;
  //! A head whose body the service passes on as it arrives instead of having it read
  //! whole first (a proxy forwarding it): true hands the request to `serve_streaming`.
  virtual bool streams_body(const Http1Request& head) {
    (void)head;
    return false;
  }
  //! Serves a request whose head `parser` holds: reads its body (from `exchange.buffer`,
  //! then the socket) and writes its answer, or takes the socket over.
  virtual boost::asio::awaitable<Http1Next> serve_streaming(Http1RequestParser& parser,
                                                            BasicHttp1Exchange<Stream>& exchange);
};

using Http1Service = BasicHttp1Service<boost::asio::ip::tcp::socket>;

// The connection's parts for a TCP socket are built once, in http1_connection.cpp; other
// streams (an in-memory one in a test) instantiate them from http1_connection_loop.h.
extern template class BasicReadDeadline<boost::asio::ip::tcp::socket>;
extern template class BasicHttp1Service<boost::asio::ip::tcp::socket>;

//! Serves requests until either side closes the connection, the service takes it over,
//! or a read deadline passes (serve_http1_stream over a TCP socket).
boost::asio::awaitable<void> serve_http1_connection(boost::asio::ip::tcp::socket socket, ServerConnection connection,
                                                    std::shared_ptr<Http1Service> service, Http1Options options);

//! The connection handler of a server kind that speaks HTTP/1.1.
ConnectionHandler http1_connection_handler(std::shared_ptr<Http1Service> service, Http1Options options);

//! The current time as an HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT" (cached per second).
const std::string& http_date();

}  // namespace corvanite
