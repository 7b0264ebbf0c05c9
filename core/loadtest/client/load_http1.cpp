#include "core/loadtest/client/load_http1.h"

#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "core/http/http1_response_parser.h"

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;

boost::system::error_code LoadHttp1Connection::parse_buffered(Http1ResponseParser& parser, ParseUpTo up_to) {
  const bool head_only = up_to == ParseUpTo::HeadEnd;
  parser.eager(!head_only);
  boost::system::error_code ec;
  while (!(head_only ? parser.is_header_done() : parser.is_done()) && buffer_.size() > 0) {
    const std::size_t used = parser.put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) return {};
    if (ec) return ec;
    if (used == 0) break;
  }
  return ec;
}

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
  // The head and the shared body in one gathered write. On a plain connection it goes
  // straight into the socket, and the answer's first bytes are read into the buffer by
  // the socket itself, without Beast's composed read around it: an answer whose head
  // comes whole in them is parsed at once. Only what the socket does not take at once
  // waits for the reactor, and the answer is then read as it comes.
  const std::array<asio::const_buffer, 2> out{asio::buffer(request.http1_head), asio::buffer(*request.body)};
  const std::size_t parts = request.body->empty() ? 1 : 2;
  boost::system::error_code write_error;
  std::size_t written = 0;
  auto* plain = stream_.plain();
  if (plain) written = plain->write_now(std::span(out.data(), parts), write_error);
  const bool sent_at_once = plain && !write_error && written == out[0].size() + out[1].size();
  if (!write_error && !sent_at_once) {
    const std::size_t head_sent = std::min(written, out[0].size());
    const std::array<asio::const_buffer, 2> rest{out[0] + head_sent, out[1] + (written - head_sent)};
    auto [ec, n] = co_await asio::async_write(stream_, std::span(rest.data(), parts), asio::as_tuple(asio::use_awaitable));
    write_error = ec;
  }
  if (write_error) co_return std::unexpected(classify_load_error(http1_exchange_error(LoadExchangePhase::Write, write_error)));
  if (sent_at_once) {
    auto [read_error, got] =
        co_await plain->async_read_some(buffer_.prepare(kFirstReadBytes), asio::as_tuple(asio::use_awaitable));
    buffer_.commit(got);
    if (read_error) {
      // Nothing of an answer came: the end of the stream is what Beast's read calls it.
      const boost::system::error_code said =
          read_error == asio::error::eof ? boost::system::error_code(http::error::end_of_stream) : read_error;
      co_return std::unexpected(classify_load_error(http1_exchange_error(LoadExchangePhase::Head, said)));
    }
  }

  std::optional<Http1ResponseParser> head;
  for (;;) {
    head.emplace();
    head->keep_headers = false;  // the status and the parser's own keep-alive reading suffice
    head->body_limit(boost::none);
    head->header_limit(64 * 1024);
    if (request.head_request) head->skip(true);
    // A head already read whole is parsed here; only a head not whole yet waits for the socket.
    boost::system::error_code head_error = parse_buffered(*head, ParseUpTo::HeadEnd);
    if (!head_error && !head->is_header_done()) {
      auto [read_error, head_bytes] =
          co_await http::async_read_header(stream_, buffer_, *head, asio::as_tuple(asio::use_awaitable));
      head_error = read_error;
    }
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
    done.response.body->reserve(request.kept_body_bytes);
    parser.keep_body_in(*done.response.body, request.kept_body_bytes);
  } else {
    parser.keep_body_in(discarded, 0);
  }
  // The body bytes that came with the head are parsed here; only a body that is not whole
  // in the buffer yet waits for the socket.
  boost::system::error_code body_error = parse_buffered(parser, ParseUpTo::MessageEnd);
  if (!body_error && !parser.is_done()) {
    auto [read_error, body_bytes] =
        co_await http::async_read(stream_, buffer_, parser, asio::as_tuple(asio::use_awaitable));
    body_error = read_error;
  }
  if (body_error) co_return std::unexpected(classify_load_error(http1_exchange_error(LoadExchangePhase::Body, body_error)));
  done.close_after = !parser.keep_alive();
  co_return done;
}

}  // namespace corvanite
