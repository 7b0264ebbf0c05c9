/*
 * Writes an HTTP/1.x answer in two stages: a plain call that sends what the socket takes at once,
 * and a coroutine for the remainder. An answer with a known length has its head serialised into
 * the caller's buffer and goes out beside the body in one system call. A chunked answer skips the
 * first stage and is left whole to Beast's serializer. Http1AnswerWrite carries the state between
 * the stages and holds only views and a pointer, so the answer and head buffer must stay unchanged
 * until the end.
 */
#include "core/servers/http1/answer_writer.h"
#include "core/runtime/awaitable_tuple.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/write.hpp>

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {


//! The head's bytes exactly as Beast's serializer writes them: the status line (the
//! answer's own reason, else the standard one), each field as stored, in order, and the
//! blank line.
void serialise_head(const Http1Answer& answer, std::string& out) {
  const std::array<char, 13> status_line = http1_status_line_start(answer.version(), answer.result_int());
  const auto reason = answer.reason();
  // The 4 covers the line break after the reason and the blank line; in the loop it covers ": "
  // and the field's line break. "HTTP/1.1 200 OK" with the one field "Server: x" gives 13 + 2 + 4
  // = 19, then 6 + 1 + 4 more, 30 bytes in all.
  std::size_t size = status_line.size() + reason.size() + 4;
  for (const auto& field : answer) size += field.name_string().size() + field.value().size() + 4;
  // Spares filling the string with zeros first. The bytes put below must add up to exactly `size`,
  // so a change to the layout has to change the sum too.
  out.resize_and_overwrite(size, [&](char* at, std::size_t) {
    const auto put = [&at](const char* data, std::size_t n) {
      std::memcpy(at, data, n);
      at += n;
    };
    put(status_line.data(), status_line.size());
    put(reason.data(), reason.size());
    put("\r\n", 2);
    for (const auto& field : answer) {
      put(field.name_string().data(), field.name_string().size());
      put(": ", 2);
      put(field.value().data(), field.value().size());
      put("\r\n", 2);
    }
    put("\r\n", 2);
    return size;
  });
}

//! Sends what the socket takes without waiting; the bytes sent, or the socket's error.
std::size_t send_at_once(tcp::socket& socket, const std::array<asio::const_buffer, 2>& parts,
                         boost::system::error_code& ec) {
  std::array<iovec, 2> vector{iovec{const_cast<void*>(parts[0].data()), parts[0].size()},
                              iovec{const_cast<void*>(parts[1].data()), parts[1].size()}};
  msghdr message{};
  message.msg_iov = vector.data();
  message.msg_iovlen = parts[1].size() == 0 ? 1 : 2;
  for (;;) {
    // MSG_DONTWAIT keeps this call from blocking whatever mode the socket is in, and MSG_NOSIGNAL
    // turns a closed peer into an error instead of a SIGPIPE that could end the process.
    const ssize_t sent = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    // A full socket buffer is no error: `ec` stays clear and 0 is returned, so the whole answer
    // remains pending.
    if (errno != EAGAIN && errno != EWOULDBLOCK) ec.assign(errno, boost::system::system_category());
    return 0;
  }
}

}  // namespace

Http1AnswerWrite start_http1_answer(tcp::socket& socket, const Http1Answer& answer, bool head_only,
                                    std::string& head_bytes) {
  Http1AnswerWrite write;
  write.head_only = head_only;
  if (answer.chunked()) {
    write.chunked = &answer;
    return write;
  }
  serialise_head(answer, head_bytes);
  // For HEAD the body is replaced by an empty view, while the head keeps the Content-Length it was
  // given.
  return start_http1_write(socket, head_bytes, head_only ? std::string_view() : std::string_view(answer.body()));
}

Http1AnswerWrite start_http1_write(tcp::socket& socket, std::string_view head, std::string_view body) {
  Http1AnswerWrite write;
  write.rest = {asio::buffer(head), asio::buffer(body)};
  std::size_t sent = send_at_once(socket, write.rest, write.error);
  // Drops the sent bytes from the front, head first. With a head of 100 bytes, a body of 50 and
  // 120 sent, the head is used up and the body keeps its last 30. After an error nothing is
  // dropped, but pending() is false all the same.
  for (auto& part : write.rest) {
    const std::size_t taken = std::min(sent, part.size());
    part += taken;
    sent -= taken;
  }
  return write;
}

asio::awaitable<boost::system::error_code> finish_http1_answer(tcp::socket& socket, Http1AnswerWrite write) {
  boost::system::error_code ec = write.error;
  if (!write.pending()) co_return ec;
  if (write.chunked != nullptr) {
    http::response_serializer<http::string_body> serializer{*write.chunked};
    // A chunked answer to HEAD stops after the header; writing on would send a body the client
    // does not expect.
    if (write.head_only) std::tie(ec, std::ignore) = co_await http::async_write_header(socket, serializer, kTuple);
    else std::tie(ec, std::ignore) = co_await http::async_write(socket, serializer, kTuple);
    co_return ec;
  }
  std::tie(ec, std::ignore) = co_await asio::async_write(socket, write.rest, kTuple);
  co_return ec;
}

asio::awaitable<boost::system::error_code> write_http1_answer(tcp::socket& socket, const Http1Answer& answer,
                                                              bool head_only, std::string& head_bytes) {
  // An answer the socket takes at once (the usual case) needs no second frame to finish it.
  Http1AnswerWrite write = start_http1_answer(socket, answer, head_only, head_bytes);
  if (!write.pending()) co_return write.error;
  co_return co_await finish_http1_answer(socket, write);
}

void prepare_answer_payload(Http1Answer& answer) {
  const unsigned status = answer.result_int();
  // 205 asks the client to reset its view: its answer is "Content-Length: 0".
  if (status == 205) answer.body().clear();
  // The body has to be final by now, because prepare_payload takes the Content-Length from its
  // size; a 205 emptied above gets 0.
  if (status >= 200 && status != 204 && status != 304) {
    answer.prepare_payload();
    return;
  }
  answer.body().clear();
  answer.chunked(false);
  answer.content_length(boost::none);
  if (status < 200) answer.keep_alive(false);
}

}  // namespace corvanite
