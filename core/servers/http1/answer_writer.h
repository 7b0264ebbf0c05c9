#pragma once
// Writing one HTTP/1.x answer of a local server. Its head is serialised into a buffer
// the connection keeps, so that an answer costs no allocation once the buffer has grown
// to the largest head; head and body go out in one call when the socket takes them at
// once (the usual case for small answers), and only what it did not take waits for the
// socket. The start is a plain call, so that an answer sent whole costs no coroutine.

#include <array>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace corvanite {

//! An answer of a local server's HTTP/1.x connection.
using Http1Answer = boost::beast::http::response<boost::beast::http::string_body>;

//! How an answer's head begins, before its reason: "HTTP/1.1 200 " (version as 11, code
//! of three digits).
inline std::array<char, 13> http1_status_line_start(unsigned version, unsigned code) {
  return {'H',
          'T',
          'T',
          'P',
          '/',
          static_cast<char>('0' + version / 10 % 10),
          '.',
          static_cast<char>('0' + version % 10),
          ' ',
          static_cast<char>('0' + code / 100 % 10),
          static_cast<char>('0' + code / 10 % 10),
          static_cast<char>('0' + code % 10),
          ' '};
}

//! An answer's write after its start: what the socket has not taken yet, or the error.
struct Http1AnswerWrite {
  boost::system::error_code error;
  //! The rest of the head and of the body; both empty when everything went.
  std::array<boost::asio::const_buffer, 2> rest;
  //! Chunk framing is the serializer's to write: such an answer is written whole by
  //! `finish_http1_answer`.
  const Http1Answer* chunked = nullptr;
  bool head_only = false;

  bool pending() const { return !error && (chunked != nullptr || rest[0].size() + rest[1].size() > 0); }
};

//! Sends as much of `answer` as it stands (its head only when `head_only`; the caller
//! has prepared its payload) as the socket takes without waiting, serialising the head
//! into `head_bytes`. `answer` and `head_bytes` must outlive the write.
Http1AnswerWrite start_http1_answer(boost::asio::ip::tcp::socket& socket, const Http1Answer& answer,
                                    bool head_only, std::string& head_bytes);

//! The same for an answer already serialised: `head`, then `body` (empty for a head
//! alone). Both must outlive the write.
Http1AnswerWrite start_http1_write(boost::asio::ip::tcp::socket& socket, std::string_view head,
                                   std::string_view body);

//! Writes what the start left; the error of the whole write, if any.
boost::asio::awaitable<boost::system::error_code> finish_http1_answer(boost::asio::ip::tcp::socket& socket,
                                                                      Http1AnswerWrite write);

//! Frames the answer's body (its Content-Length) once its status and body are set. 1xx,
//! 204 and 304 answers carry no body and no framing (HTTP forbids them, and the
//! serializer refuses a body), and a 205 none with "Content-Length: 0": their body is
//! emptied, and a 1xx becomes the last answer of its connection, since a client reads it
//! as an interim answer and would otherwise wait for a final one.
void prepare_answer_payload(Http1Answer& answer);

//! Both in one.
boost::asio::awaitable<boost::system::error_code> write_http1_answer(boost::asio::ip::tcp::socket& socket,
                                                                     const Http1Answer& answer,
                                                                     bool head_only, std::string& head_bytes);

}  // namespace corvanite
