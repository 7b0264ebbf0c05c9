// A forwarded request up to its answer's head: Chaos Mode's faults before forwarding, the
// exchange begun, the origin's connection opened and the request's head written to it,
// then the wait for the answer's head (or its end without one).

#include <sys/socket.h>

#include <cerrno>
#include <tuple>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <fmt/core.h>

#include "core/chaos/connection_abort.h"
#include "core/http/status_reason.h"
#include "core/proxy/forward/forward_steps.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/request_framing.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/blocking.h"
#include "core/servers/http1/head_rows.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! Interim answers (100 Continue, 102, 103) passed on before the final one, at most.
constexpr int kMaxInterimAnswers = 8;

//! The client's TCP socket under its stream: for a reset that ends the connection.
tcp::socket& client_tcp_socket(tcp::socket& stream) { return stream; }
tcp::socket& client_tcp_socket(InterceptedTlsStream& stream) { return stream.next_layer().socket(); }

//! Bytes asked of the origin per read of the answer's head at most, as Beast's reads ask.
constexpr std::size_t kHeadReadSize = 65536;

//! What a plain origin has sent so far, taken into its buffer without waiting: an origin
//! on this computer mostly answers while the request's head is being written, and then
//! its answer's head needs no wait (and its client no watch). The read's failure, which
//! the wait would have met the same way; an end of stream is left for the wait to meet
//! again.
boost::system::error_code take_sent_bytes(Http1Client& origin) {
  tcp::socket* plain = origin.stream.plain();
  if (plain == nullptr) return {};
  const auto space = origin.buffer.prepare(boost::beast::read_size(origin.buffer, kHeadReadSize));
  const ssize_t n = ::recv(plain->native_handle(), space.data(), space.size(), MSG_DONTWAIT);
  if (n > 0) origin.buffer.commit(static_cast<std::size_t>(n));
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    return boost::system::error_code(errno, boost::system::system_category());
  }
  return {};
}

}  // namespace

template <class Stream>
asio::awaitable<std::optional<Http1Next>> begin_forward(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                        const ForwardTarget& target) {
  ProxyServer& server = forwarding.server;
  ProxyClientSide<Stream>& client = run.client.side;
  const ForwardFacts& facts = run.facts;
  ForwardChaos& chaos = run.chaos;
  const StreamedRequest& head = run.client.request.get();
  auto drawing = draw_proxy_chaos_plan(server, blocking_pool(forwarding.runtime), facts.upgrade, facts.url);
  chaos.plan = co_await std::move(drawing);
  if (chaos.plan) {
    chaos.info = ChaosRequestInfo{client.address_text, std::string(head.method_string()), facts.url,
                                  received_head_rows(head), facts.started};
  }

  if (target.capture) run.id = begin_exchange(server, new_forward_record(server, head, target, facts.url, client.address_text));

  if (!chaos.plan) co_return std::nullopt;
  auto applying = apply_chaos_before_forwarding(server, *chaos.plan, *chaos.info, run.id, forwarding.stop);
  ChaosBeforeForwarding before = co_await std::move(applying);
  chaos.actions = std::move(before.actions);
  if (before.next == ChaosBeforeForwarding::Next::Abort) {
    abort_connection(client_tcp_socket(client.stream));
    co_return Http1Next::TakenOver;
  }
  if (before.next == ChaosBeforeForwarding::Next::Answer) {
    const bool keep = facts.client_keep_alive && !facts.has_body;
    before.answer->version(head.version() >= 11 ? 11 : 10);
    auto writing = write_whole_answer(client.stream, std::move(*before.answer), keep, facts.head_only);
    const bool written = co_await std::move(writing);
    co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
  }
  co_return std::nullopt;
}

template <class Stream>
asio::awaitable<std::optional<Http1Next>> open_origin(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                      const ForwardTarget& target) {
  ProxyServer& server = forwarding.server;
  const ForwardFacts& facts = run.facts;
  OriginLink& link = run.origin;
  const bool on_this_computer = run.client.side.address.address().is_loopback();
  auto connected = co_await connect_upstream(server, forwarding.runtime, target.scheme, target.host, target.port,
                                             on_this_computer);
  if (!connected) {
    fail_forward(server, run, connected.error().text);
    auto answering = answer_in_origins_place(run, connected.error().status, connected.error().text,
                                             facts.client_keep_alive && !facts.has_body);
    co_return co_await std::move(answering);
  }
  if (run.id) {
    update_exchange_detail(server, *run.id, [&connected](ProxyExchangeRecord& record) {
      record.timing.connect_ms = connected->connect_ms;
      record.timing.tls_ms = connected->tls_ms;
    });
  }
  link.connection.emplace(std::move(connected->client));
  Http1Client& origin = *link.connection;
  // The stop cuts the origin's connection: every wait on it ends at once.
  if (forwarding.stop) {
    const int origin_fd = origin.stream.lowest_layer().native_handle();
    link.stop = forwarding.stop->on_raise([origin_fd] { ::shutdown(origin_fd, SHUT_RDWR); });
  }

  link.writer.emplace(link.request);
  link.request.body().data = nullptr;
  link.request.body().size = 0;
  link.request.body().more = facts.has_body;
  auto [ec, n] = co_await http::async_write_header(origin.stream, *link.writer, kTuple);
  if (ec) {
    const std::string text = fmt::format("{} did not answer: {}", target.host, ec.message());
    fail_forward(server, run, text);
    link.close();
    auto answering = answer_in_origins_place(run, 502, text, facts.client_keep_alive && !facts.has_body);
    co_return co_await std::move(answering);
  }
  // A request without a body leaves the exchange's request body and size as they began.
  if (run.id && facts.has_body) {
    run.client.capture.emplace(kExchangeBodyCaptureLimit, [&server, request_id = *run.id](CapturedBody body) {
      store_request_body(server, request_id, std::move(body));
    });
  }
  start_client_task(run.client, link, facts.has_body, co_await asio::this_coro::executor);
  co_return std::nullopt;
}

template <class Stream>
asio::awaitable<boost::system::error_code> read_answer_head(ForwardRun<Stream>& run) {
  Http1Client& origin = *run.origin.connection;
  auto& answer = run.answer;
  if (const boost::system::error_code sent_error = take_sent_bytes(origin)) co_return sent_error;
  boost::system::error_code head_error;
  for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
    answer.emplace();
    answer->header_limit(kOriginHeadLimit);
    answer->body_limit(boost::none);
    if (run.facts.head_only) answer->skip(true);
    // A head that has come whole is parsed here; the wait below, and the watch of the
    // client beside it, are for a head still on its way. Both parse alike: the read
    // starts with the same step.
    head_error = http::error::need_more;
    if (origin.buffer.size() > 0) origin.buffer.consume(answer->put(origin.buffer.data(), head_error));
    if (head_error == http::error::need_more) {
      watch_client_while_waiting(run.client, run.origin, co_await asio::this_coro::executor);
      std::tie(head_error, std::ignore) =
          co_await http::async_read_header(origin.stream, origin.buffer, *answer, kTuple);
    }
    if (head_error) break;
    const unsigned status = answer->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
    const std::string interim_head =
        fmt::format("HTTP/1.1 {} {}\r\n\r\n", status, canonical_reason(static_cast<std::uint16_t>(status)));
    auto [wec, wn] = co_await asio::async_write(run.client.side.stream, asio::buffer(interim_head), kTuple);
    if (wec) head_error = wec;
    if (wec) break;
  }
  if (!head_error && answer->get().result_int() >= 100 && answer->get().result_int() < 200 &&
      answer->get().result_int() != 101) {
    head_error = http::error::bad_status;
  }
  co_return head_error;
}

template <class Stream>
asio::awaitable<Http1Next> end_without_answer(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                              const ForwardTarget& target, boost::system::error_code head_error) {
  const bool gone = run.client.gone;
  run.origin.close();
  co_await finish_client_task(run.client);
  if (gone) {
    const bool stopped = forwarding.stop && forwarding.stop->is_raised();
    fail_forward(forwarding.server, run, stopped ? std::string("the proxy stopped") : std::string(kClientGoneText));
    co_return Http1Next::Close;
  }
  if (run.client.body_malformed) {
    const std::string text(kMalformedChunkedBodyText);
    fail_forward(forwarding.server, run, text);
    auto answering = answer_in_origins_place(run, 400, text, false);
    co_return co_await std::move(answering);
  }
  const std::string text = fmt::format("{} did not answer: {}", target.host, head_error.message());
  fail_forward(forwarding.server, run, text);
  auto answering = answer_in_origins_place(run, 502, text, keep_after_pump(forwarding, run));
  co_return co_await std::move(answering);
}

#define CORV_ORIGIN_EXCHANGE_FOR(Stream)                                                                              \
  template asio::awaitable<std::optional<Http1Next>> begin_forward(const ProxyForwarding&, ForwardRun<Stream>&,       \
                                                                   const ForwardTarget&);                             \
  template asio::awaitable<std::optional<Http1Next>> open_origin(const ProxyForwarding&, ForwardRun<Stream>&,         \
                                                                 const ForwardTarget&);                               \
  template asio::awaitable<boost::system::error_code> read_answer_head(ForwardRun<Stream>&);                          \
  template asio::awaitable<Http1Next> end_without_answer(const ProxyForwarding&, ForwardRun<Stream>&,                 \
                                                         const ForwardTarget&, boost::system::error_code);
CORV_ORIGIN_EXCHANGE_FOR(tcp::socket)
CORV_ORIGIN_EXCHANGE_FOR(InterceptedTlsStream)
#undef CORV_ORIGIN_EXCHANGE_FOR

}  // namespace corvanite
