#include "core/loadtest/client/load_http1.h"

#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <array>
#include <optional>

#include "core/http/http1_response_parser.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;

bool is_connection_close(std::string_view value) { return equal_ignoring_ascii_case(value, "close"); }

bool LoadHttp1Connection::ready() {
  if (buffer_.size() > 0) return false;
  pollfd fd{stream_.socket().native_handle(), POLLIN | POLLRDHUP, 0};
  if (::poll(&fd, 1, 0) < 0) return false;
  if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return false;
  // A TLS peer may send records of its own (session tickets) on an idle connection; a
  // plain peer has nothing to say before it is asked.
  if ((fd.revents & POLLIN) && !stream_.is_tls()) return false;
  return true;
}

asio::awaitable<std::expected<LoadHttp1Connection::Exchanged, LoadClientFailure>> LoadHttp1Connection::exchange(
    const LoadRequestTemplate& request, const LoadSampleState& samples) {
  // One plain write for a request without a body, a gathered one with it.
  boost::system::error_code write_error;
  if (request.body->empty()) {
    auto [ec, n] =
        co_await asio::async_write(stream_, asio::buffer(request.http1_head), asio::as_tuple(asio::use_awaitable));
    write_error = ec;
  } else {
    const std::array<asio::const_buffer, 2> out{asio::buffer(request.http1_head), asio::buffer(*request.body)};
    auto [ec, n] = co_await asio::async_write(stream_, out, asio::as_tuple(asio::use_awaitable));
    write_error = ec;
  }
  if (write_error) co_return std::unexpected(classify_load_error(http1_exchange_error(LoadExchangePhase::Write, write_error)));

  std::optional<Http1ResponseParser> head;
  for (;;) {
    head.emplace();
    head->body_limit(boost::none);
    head->header_limit(64 * 1024);
    if (request.head_request) head->skip(true);
    auto [head_error, head_bytes] =
        co_await http::async_read_header(stream_, buffer_, *head, asio::as_tuple(asio::use_awaitable));
    if (head_error) {
      co_return std::unexpected(classify_load_error(http1_exchange_error(LoadExchangePhase::Head, head_error)));
    }
    // An interim answer (100 Continue, 103 Early Hints) is followed by the real one.
    if (head->status < 100 || head->status >= 200 || head->status == 101) break;
  }
  Http1ResponseParser& parser = *head;

  Exchanged done;
  done.response.status = static_cast<std::uint16_t>(parser.status);
  std::string discarded;
  if (samples.keeps_body(done.response.status)) {
    done.response.body.emplace();
    done.response.body->reserve(kLoadKeptBodyBytes);
    parser.keep_body_in(*done.response.body, kLoadKeptBodyBytes);
  } else {
    parser.keep_body_in(discarded, 0);
  }
  if (!parser.is_done()) {
    auto [body_error, body_bytes] = co_await http::async_read(stream_, buffer_, parser, asio::as_tuple(asio::use_awaitable));
    if (body_error) {
      co_return std::unexpected(classify_load_error(http1_exchange_error(LoadExchangePhase::Body, body_error)));
    }
  }
  for (const auto& [name, value] : parser.headers) {
    if (name == "connection") {
      done.close_after = is_connection_close(value);
      break;
    }
  }
  if (!parser.keep_alive()) done.close_after = true;
  co_return done;
}

}  // namespace corvanite
