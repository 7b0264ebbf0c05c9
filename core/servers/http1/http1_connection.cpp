/*
 * Holds the non-template side of the HTTP/1.x connection: limits set on a parser, read errors
 * sorted into refusals, the Host check, the cached date, and the entry points for TCP sockets. The
 * request loop itself is the template serve_http1_stream, to which a connection handler leads
 * through serve_http1_connection.
 */
#include "core/servers/http1/http1_connection.h"

#include <ctime>

#include <boost/beast/http.hpp>

#include "core/servers/http1/http1_connection_loop.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace http1_loop {

// Beast's own category is obtained through one of its errors. The two codes left out mean that the
// peer closed the connection, which calls for no answer. An oversized field has another category
// and is not matched here, so it needs its own test.
bool is_parse_error(const boost::system::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool expects_continue(const http::request_header<>& head) {
  const auto expect = head.find(http::field::expect);
  if (expect == head.end() || head.version() < 11) return false;
  const std::string_view value(expect->value().data(), expect->value().size());
  return equal_ignoring_ascii_case(value, "100-continue");
}

}  // namespace http1_loop

template class BasicReadDeadline<tcp::socket>;
template class BasicHttp1Service<tcp::socket>;

void limit_request_parser(Http1RequestParser& parser, const Http1Options& options) {
  parser.header_limit(options.header_limit);
  parser.body_limit(options.body_limit);
}

std::optional<Http1Refusal> head_read_refusal(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return Http1Refusal::BodyTooLarge;
  // The limits belong to the same category as the syntax errors, so they must be tested before
  // is_parse_error or they would be reported as a malformed head.
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return Http1Refusal::HeadTooLarge;
  if (ec && http1_loop::is_parse_error(ec)) return Http1Refusal::MalformedHead;
  return std::nullopt;
}

std::optional<Http1Refusal> body_read_refusal(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return Http1Refusal::BodyTooLarge;
  if (ec && http1_loop::is_parse_error(ec)) return Http1Refusal::MalformedBody;
  return std::nullopt;
}

bool host_not_one(const Http1Request::header_type& head, const Http1Options& options) {
  const auto hosts = head.count(http::field::host);
  // An HTTP/1.1 head without Host gives true; an HTTP/1.0 one does so only with
  // `host_required_for_http10`. Two Host fields give true in either version.
  return hosts > 1 || (hosts == 0 && (head.version() >= 11 || options.host_required_for_http10));
}

// The text belongs to the calling thread and is overwritten by a later call there, so copy it
// before suspending a coroutine.
const std::string& http_date() {
  thread_local std::time_t cached_at = 0;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cached_at) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached.assign(text, n);
    cached_at = now;
  }
  return cached;
}

asio::awaitable<void> serve_http1_connection(tcp::socket socket, ServerConnection connection,
                                             std::shared_ptr<Http1Service> service, Http1Options options) {
  // Not a coroutine itself: it returns the stream's awaitable directly, which saves a frame per
  // connection.
  return serve_http1_stream(std::move(socket), connection, std::move(service), options);
}

ConnectionHandler http1_connection_handler(std::shared_ptr<Http1Service> service, Http1Options options) {
  // Connections made through one handler share the service, while each gets its own copy of the
  // options.
  return [service = std::move(service), options](tcp::socket socket, ServerConnection connection) {
    return serve_http1_connection(std::move(socket), connection, service, options);
  };
}

}  // namespace corvanite
