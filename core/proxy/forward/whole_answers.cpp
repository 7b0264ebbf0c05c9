// Answers a forwarded request gets written whole, in the origin's place: the proxy's own
// error answers, and the answers Chaos Mode gives.

#include <tuple>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "core/proxy/forward/forward_steps.h"
#include "core/proxy/own_answers.h"
#include "core/runtime/awaitable_tuple.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! The proxy's own answer to a request it could not forward, written whole.
template <class Stream>
asio::awaitable<bool> write_own_answer(Stream& stream, unsigned status, std::string_view text, bool keep_alive,
                                       bool head_only) {
  Http1Answer answer = proxy_error_response(status, text);
  answer.set(http::field::date, http_date());
  auto writing = write_whole_answer(stream, std::move(answer), keep_alive, head_only);
  co_return co_await std::move(writing);
}

}  // namespace

template <class Stream>
asio::awaitable<bool> write_whole_answer(Stream& stream, Http1Answer answer, bool keep_alive, bool head_only) {
  answer.keep_alive(keep_alive);
  answer.prepare_payload();
  boost::system::error_code ec;
  if (head_only) {
    http::response_serializer<http::string_body> serializer{answer};
    std::tie(ec, std::ignore) = co_await http::async_write_header(stream, serializer, kTuple);
  } else {
    std::tie(ec, std::ignore) = co_await http::async_write(stream, answer, kTuple);
  }
  co_return !ec;
}

template <class Stream>
asio::awaitable<Http1Next> answer_in_origins_place(ForwardRun<Stream>& run, unsigned status, const std::string& text,
                                                   bool keep) {
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  const std::string answer_text = "Corvanite proxy: " + text;
  const bool written = co_await write_own_answer(run.client.side.stream, status, answer_text, keep, run.facts.head_only);
  co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
}

#define CORV_WHOLE_ANSWERS_FOR(Stream)                                                                           \
  template asio::awaitable<bool> write_whole_answer(Stream&, Http1Answer, bool, bool);                           \
  template asio::awaitable<Http1Next> answer_in_origins_place(ForwardRun<Stream>&, unsigned, const std::string&, \
                                                              bool);
CORV_WHOLE_ANSWERS_FOR(asio::ip::tcp::socket)
CORV_WHOLE_ANSWERS_FOR(InterceptedTlsStream)
#undef CORV_WHOLE_ANSWERS_FOR

}  // namespace corvanite
