#include "core/proxy/request_handler.h"

#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <fmt/core.h>

#include "core/chaos/connection_abort.h"
#include "core/http/dns.h"
#include "core/http/request_head.h"
#include "core/http/status_reason.h"
#include "core/processing/dynamic_vars/utc_clock.h"
#include "core/proxy/chaos_steps.h"
#include "core/proxy/joinable_task.h"
#include "core/proxy/own_answers.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/stop_signal.h"
#include "core/proxy/store/exchange_store.h"
#include "core/proxy/upstream.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/runtime/blocking.h"
#include "core/servers/http1/head_rows.h"

namespace corvanite {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

//! Bytes passed on per read of a body, at most.
constexpr std::size_t kRelayChunkSize = 65536;
//! Interim answers (100 Continue, 102, 103) passed on before the final one, at most.
constexpr int kMaxInterimAnswers = 8;

using StreamedRequestParser = FieldBoundParser<true, http::buffer_body>;
using StreamedResponseParser = FieldBoundParser<false, http::buffer_body>;
using StreamedRequest = http::request<http::buffer_body>;
using StreamedResponse = http::response<http::buffer_body>;

//! The piece buffer for a body that `parser` reads: no larger than what is left of a body
//! of known length (a small body needs no 64 KiB buffer, zeroed and freed per request),
//! else kRelayChunkSize.
template <bool isRequest>
std::vector<char> relay_chunk_for(const http::basic_parser<isRequest>& parser) {
  const auto left = parser.content_length_remaining();
  const std::size_t size = left ? static_cast<std::size_t>(std::min<std::uint64_t>(*left, kRelayChunkSize))
                                : kRelayChunkSize;
  return std::vector<char>(std::max<std::size_t>(size, 1));
}

//! The host as a URL writes it: an IPv6 literal in brackets.
std::string host_in_url(std::string_view host) {
  const bool bare_ipv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  return bare_ipv6 ? fmt::format("[{}]", host) : std::string(host);
}

//! The host, and ":" with the port unless it is the scheme's default.
std::string target_authority(const ForwardTarget& target) {
  const std::uint16_t default_port = target.scheme == "https" ? 443 : 80;
  if (target.port == default_port) return host_in_url(target.host);
  return fmt::format("{}:{}", host_in_url(target.host), target.port);
}

std::string http_version_text(unsigned version) {
  return fmt::format("HTTP/{}.{}", version / 10, version % 10);
}

//! The Content-Type value when it is visible ASCII and tabs only, else "".
std::string printable_content_type(const http::fields& head) {
  const auto found = head.find(http::field::content_type);
  if (found == head.end()) return {};
  const std::string_view value(found->value().data(), found->value().size());
  for (const unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return {};
  }
  return std::string(value);
}

//! A request-target the origin can read: visible ASCII without spaces.
bool is_valid_origin_target(std::string_view path) {
  if (path.empty()) return false;
  for (const unsigned char c : path) {
    if (c <= 32 || c > 126) return false;
  }
  return true;
}

//! The client's TCP socket under its stream: for a reset that ends the connection.
tcp::socket& client_tcp_socket(tcp::socket& stream) { return stream; }
tcp::socket& client_tcp_socket(InterceptedTlsStream& stream) { return stream.next_layer().socket(); }

//! A read of the client started beside the wait for the answer's head, whose handlers
//! run on the connection's strand; the request waits for them before it ends.
struct ClientWatch {
  bool ended = false;  //!< the watch has nothing more to run
  //! Told when the handler runs; made only when the request has to wait for it.
  std::optional<asio::experimental::channel<void(boost::system::error_code)>> ended_signal;
};

//! What the request's handling shares with its body pump and its watch of the client:
//! the handler reads the origin's answer while the pump passes the request body on (a
//! request that has one), and the client is watched until the answer's head arrives.
//! All of them run on the connection's strand. The handler's steps below read the
//! request's facts and keep what they settle here.
template <class Stream>
struct ForwardRun {
  ForwardRun(ProxyClientSide<Stream> side, Http1RequestParser& parser) : client(std::move(side)), request(std::move(parser)) {
    request.body_limit(boost::none);
  }
  ProxyClientSide<Stream> client;
  StreamedRequestParser request;
  StreamedRequest out;
  std::optional<http::request_serializer<http::buffer_body>> out_writer;
  std::optional<Http1Client> origin;
  //! Cuts the origin's connection when the proxy stops; dropped before it closes.
  ProxyStopSignal::Registration origin_stop;
  std::optional<CapturingBody> request_capture;
  //! The body pump, once the head of a request with a body has reached the origin.
  std::optional<JoinableTask> pump;
  //! The watch of the client, once started.
  std::optional<ClientWatch> watch;

  // The request's facts, read from its head before anything is sent.
  std::chrono::steady_clock::time_point started;
  std::string authority;  //!< the origin as the Host header names it
  std::string url;
  bool upgrade = false;
  bool head_only = false;
  bool client_keep_alive = false;
  bool has_body = false;
  bool body_length_known = false;
  //! The exchange's id while its host is captured.
  std::optional<std::string> id;

  // Chaos Mode's plan for the request and what it has done so far.
  std::optional<ChaosPlan> plan;
  std::optional<ChaosRequestInfo> chaos_info;
  std::vector<ChaosAction> chaos_actions;

  //! The origin's final answer, its head read; and the answer the client gets.
  std::optional<StreamedResponseParser> answer;
  StreamedResponse back;

  bool head_arrived = false;  //!< the origin's final answer head is in
  bool watching = false;      //!< the watch's read of the client is under way
  bool client_gone = false;   //!< the client ended before the answer's head
  bool body_passed = false;   //!< the whole request body reached the origin
  bool body_failed = false;

  void abort_origin() {
    if (!origin) return;
    boost::system::error_code ignored;
    origin->stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    origin->stream.lowest_layer().cancel(ignored);
  }
  void close_origin() {
    origin_stop.reset();
    origin->stream.close();
  }
  //! Closes the origin's connection once its answer has been read to the end: with
  //! nothing left unread, a close alone sends the same end as a shutdown first would.
  void release_origin() {
    origin_stop.reset();
    boost::system::error_code ignored;
    origin->stream.lowest_layer().close(ignored);
  }
  void cancel_client_reads() {
    boost::system::error_code ignored;
    client.stream.lowest_layer().cancel(ignored);
  }
};

template <class Stream>
void end_client_watch(ForwardRun<Stream>& run) {
  run.watch->ended = true;
  if (run.watch->ended_signal) run.watch->ended_signal->try_send(boost::system::error_code{});
}

//! Turns of the strand the watch lets go by before it reads the client, while the read of
//! the answer's head waits: towards an origin on this computer the head mostly arrives
//! within them, and the client's socket is then never read for nothing.
constexpr int kWatchTurnsFirst = 2;

//! The watch's next step on the strand: nothing once the head is in, another turn while
//! `turns` are left, else the read of the client.
template <class Stream>
void step_client_watch(ForwardRun<Stream>& run, const asio::any_io_executor& executor, int turns) {
  asio::post(executor, [&run, executor, turns] {
    if (run.head_arrived) {
      end_client_watch(run);
      return;
    }
    if (turns > 1) {
      step_client_watch(run, executor, turns - 1);
      return;
    }
    run.watching = true;
    run.client.stream.async_read_some(
        run.client.buffer.prepare(4096), asio::bind_executor(executor, [&run](const boost::system::error_code&, std::size_t n) {
          run.watching = false;
          run.client.buffer.commit(n);
          if (n == 0 && !run.head_arrived) {
            run.client_gone = true;
            run.abort_origin();
          }
          end_client_watch(run);
        }));
  });
}

//! Watches the client until the answer's head arrives, without a coroutine of its own:
//! bytes of a next request are kept for the connection, the client's end cuts the
//! origin's connection short. The read waits for the handler's read of the answer's head
//! to go first: an origin that had answered by then leaves nothing to watch for, and no
//! read of a client that sent nothing since.
template <class Stream>
void watch_client(ForwardRun<Stream>& run, const asio::any_io_executor& executor) {
  run.watch.emplace();
  step_client_watch(run, executor, kWatchTurnsFirst);
}

//! Ends the watch's read where it stands and waits for its handlers. A cancellation of
//! the caller ends one wait only, so that a second wait sees the handlers run.
template <class Stream>
asio::awaitable<void> join_client_watch(ForwardRun<Stream>& run) {
  if (run.watching) run.cancel_client_reads();
  auto& signal = run.watch->ended_signal.emplace(co_await asio::this_coro::executor, 1);
  for (int wait = 0; wait < 4 && !run.watch->ended; ++wait) {
    auto [ec] = co_await signal.async_receive(kTuple);
    if (!ec) break;
  }
}

//! Passes the request body on as it arrives, then (while the origin's answer has not
//! come) starts the watch of the client.
template <class Stream>
asio::awaitable<void> pump_request_body(ForwardRun<Stream>& run) {
  // A request without a body needs no piece buffer.
  std::vector<char> chunk = run.request.is_done() ? std::vector<char>() : relay_chunk_for(run.request);
  auto& origin = run.origin->stream;
  // Room for a whole piece: a buffer no larger than its head would read 512 bytes a time.
  if (!run.request.is_done()) run.client.buffer.reserve(kRelayChunkSize);
  // Each turn reads a piece of the body; the parser ends the loop at the body's end.
  while (!run.request.is_done()) {
    run.request.get().body().data = chunk.data();
    run.request.get().body().size = chunk.size();
    run.client.deadline.arm(run.client.body_timeout);
    auto [ec, n] = co_await http::async_read_some(run.client.stream, run.client.buffer, run.request, kTuple);
    run.client.deadline.disarm();
    if (ec == http::error::need_buffer) ec = {};
    const std::size_t got = chunk.size() - run.request.get().body().size;
    if (got > 0) {
      if (run.request_capture) run.request_capture->data(std::string_view(chunk.data(), got));
      run.out.body().data = chunk.data();
      run.out.body().size = got;
      run.out.body().more = true;
      auto [wec, wn] = co_await http::async_write(origin, *run.out_writer, kTuple);
      if (wec == http::error::need_buffer) wec = {};
      if (wec) {
        run.body_failed = true;
        if (run.request_capture) run.request_capture->fail(wec.message());
        co_return;
      }
    }
    if (ec) {
      run.body_failed = true;
      if (run.request_capture) run.request_capture->fail(ec.message());
      run.abort_origin();
      co_return;
    }
  }
  run.out.body().data = nullptr;
  run.out.body().size = 0;
  run.out.body().more = false;
  auto [wec, wn] = co_await http::async_write(origin, *run.out_writer, kTuple);
  if (wec == http::error::need_buffer) wec = {};
  if (wec) {
    run.body_failed = true;
    if (run.request_capture) run.request_capture->fail(wec.message());
    co_return;
  }
  if (run.request_capture) run.request_capture->end();
  run.body_passed = true;
  if (run.head_arrived || !run.client.watch_until_answer) co_return;
  watch_client(run, co_await asio::this_coro::executor);
}

//! The pump, whose unexpected exception (logged by the task) also cuts the origin's
//! connection short, so that the request ends instead of waiting for a body that stopped.
template <class Stream>
asio::awaitable<void> pump_request_body_guarded(ForwardRun<Stream>& run) {
  std::exception_ptr escaped;
  try {
    co_await pump_request_body(run);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (!escaped) co_return;
  run.body_failed = true;
  run.abort_origin();
  std::rethrow_exception(escaped);
}

//! An answer written whole: the proxy's own, or one chaos gives in the origin's place.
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

//! The proxy's own answer to a request it could not forward, written whole.
template <class Stream>
asio::awaitable<bool> write_own_answer(Stream& stream, unsigned status, std::string_view text, bool keep_alive,
                                       bool head_only) {
  Http1Answer answer = proxy_error_response(status, text);
  answer.set(http::field::date, http_date());
  auto writing = write_whole_answer(stream, std::move(answer), keep_alive, head_only);
  co_return co_await std::move(writing);
}

//! The exchange as it begins: pending, with the request's head as it came.
ProxyExchangeRecord new_forward_record(ProxyServer& server, const StreamedRequest& head, const ForwardTarget& target,
                                       const std::string& url, const std::string& client_ip) {
  ProxyExchangeRecord record;
  ProxyExchangeSummary& s = record.summary;
  s.id = new_exchange_id();
  s.seq = next_exchange_seq(server);
  s.started_at = exchange_started_at_text(utc_now());
  s.method = std::string(head.method_string());
  s.scheme = target.scheme;
  s.host = target.host;
  s.port = target.port;
  s.path = target.path;
  s.url = url;
  s.state = ProxyExchangeState::Pending;
  s.request_content_type = printable_content_type(head);
  s.client_ip = client_ip;
  s.decrypted = target.decrypted;
  record.http_version = http_version_text(head.version());
  record.request_headers = received_head_rows(head);
  return record;
}

//! The request's facts, read from its head.
template <class Stream>
void read_forward_facts(ForwardRun<Stream>& run, const ForwardTarget& target) {
  const StreamedRequest& head = run.request.get();
  run.started = std::chrono::steady_clock::now();
  run.authority = target_authority(target);
  run.url.reserve(target.scheme.size() + 3 + run.authority.size() + target.path.size());
  run.url.append(target.scheme).append("://").append(run.authority).append(target.path);
  run.upgrade = head.count(http::field::upgrade) > 0;
  run.head_only = head.method() == http::verb::head;
  run.client_keep_alive = head.keep_alive();
  run.has_body = !run.request.is_done();
  // The parser took the head's Content-Length (it refuses a head whose lengths disagree
  // or that also names a transfer coding): no second look-up in the fields.
  run.body_length_known = run.request.content_length().has_value();
}

//! Ends the exchange, when recorded, with `text`.
template <class Stream>
void fail_forward(ProxyServer& server, const ForwardRun<Stream>& run, const std::string& text) {
  if (run.id) fail_exchange(server, *run.id, text, run.started);
}

//! Whether the connection may serve a next request once the pump has ended: the whole
//! body reached the origin and the proxy is not stopping.
template <class Stream>
bool keep_after_pump(const ProxyForwarding& forwarding, const ForwardRun<Stream>& run) {
  return run.client_keep_alive && run.body_passed && !(forwarding.stop && forwarding.stop->is_raised());
}

//! The proxy's own answer "Corvanite proxy: <text>" in the origin's place.
template <class Stream>
asio::awaitable<Http1Next> answer_in_origins_place(ForwardRun<Stream>& run, unsigned status, const std::string& text,
                                                   bool keep) {
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  const std::string answer_text = "Corvanite proxy: " + text;
  const bool written = co_await write_own_answer(run.client.stream, status, answer_text, keep, run.head_only);
  co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
}

//! Ends the pump and the watch where they stand (a client still sending, or watched) and
//! waits for them.
template <class Stream>
asio::awaitable<void> finish_pump(ForwardRun<Stream>& run) {
  run.head_arrived = true;
  if (run.pump) {
    if (!run.pump->ended()) run.cancel_client_reads();
    co_await run.pump->join();
  }
  if (run.watch && !run.watch->ended) {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto joining = join_client_watch(run);
    co_await std::move(joining);
  }
}

//! Chaos Mode's plan, drawn whether the request is recorded or not; the exchange begun
//! when its host is captured; then the faults that come before forwarding: a drop ends
//! the connection without an answer, an injected error answers in the origin's place
//! (the request body is never read). An end of the request when one of them ends it.
template <class Stream>
asio::awaitable<std::optional<Http1Next>> begin_forward(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                        const ForwardTarget& target) {
  ProxyServer& server = forwarding.server;
  ProxyClientSide<Stream>& client = run.client;
  const StreamedRequest& head = run.request.get();
  auto drawing = draw_proxy_chaos_plan(server, blocking_pool(forwarding.runtime), run.upgrade, run.url);
  run.plan = co_await std::move(drawing);
  if (run.plan) {
    run.chaos_info = ChaosRequestInfo{client.address_text, std::string(head.method_string()), run.url,
                                      received_head_rows(head), run.started};
  }

  if (target.capture) run.id = begin_exchange(server, new_forward_record(server, head, target, run.url, client.address_text));

  if (!run.plan) co_return std::nullopt;
  auto applying = apply_chaos_before_forwarding(server, *run.plan, *run.chaos_info, run.id, forwarding.stop);
  ChaosBeforeForwarding before = co_await std::move(applying);
  run.chaos_actions = std::move(before.actions);
  if (before.next == ChaosBeforeForwarding::Next::Abort) {
    abort_connection(client_tcp_socket(client.stream));
    co_return Http1Next::TakenOver;
  }
  if (before.next == ChaosBeforeForwarding::Next::Answer) {
    const bool keep = run.client_keep_alive && !run.has_body;
    before.answer->version(head.version() >= 11 ? 11 : 10);
    auto writing = write_whole_answer(client.stream, std::move(*before.answer), keep, run.head_only);
    const bool written = co_await std::move(writing);
    co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
  }
  co_return std::nullopt;
}

//! The request as the origin gets it: origin form, HTTP/1.1, the hop-by-hop headers
//! out, the names in lower case, a Host when it has none, the body framed anew. An
//! absolute-form target (every request that was not decrypted) names the origin, and
//! its host replaces the client's Host, so that the origin never reads another host
//! than the one the proxy connected to.
template <class Stream>
void build_origin_request(ForwardRun<Stream>& run, const ForwardTarget& target) {
  const StreamedRequest& head = run.request.get();
  StreamedRequest& out = run.out;
  static_cast<http::fields&>(out) = forwarded_head_fields(head, run.upgrade);
  if (!target.decrypted) out.erase(http::field::host);
  if (out.find(http::field::host) == out.end() && is_valid_header_value(run.authority)) {
    out.insert("host", run.authority);
  }
  out.method_string(head.method_string());
  out.target(is_valid_origin_target(target.path) ? target.path : std::string("/"));
  out.version(11);
  // Set by name, so that the framing header goes out in lower case too.
  if (run.has_body && !run.body_length_known) out.insert("transfer-encoding", "chunked");
}

//! A new connection to the origin, the request's head written to it and the body pump
//! started; an end of the request (the proxy's own answer) when the origin cannot be
//! reached or does not take the head.
template <class Stream>
asio::awaitable<std::optional<Http1Next>> open_origin(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                      const ForwardTarget& target) {
  ProxyServer& server = forwarding.server;
  const bool on_this_computer = run.client.address.address().is_loopback();
  auto connected = co_await connect_upstream(server, forwarding.runtime, target.scheme, target.host, target.port,
                                             on_this_computer);
  if (!connected) {
    fail_forward(server, run, connected.error().text);
    auto answering = answer_in_origins_place(run, connected.error().status, connected.error().text,
                                             run.client_keep_alive && !run.has_body);
    co_return co_await std::move(answering);
  }
  if (run.id) {
    update_exchange_detail(server, *run.id, [&connected](ProxyExchangeRecord& record) {
      record.timing.connect_ms = connected->connect_ms;
      record.timing.tls_ms = connected->tls_ms;
    });
  }
  run.origin.emplace(std::move(connected->client));
  Http1Client& origin = *run.origin;
  // The stop cuts the origin's connection: every wait on it ends at once.
  if (forwarding.stop) {
    const int origin_fd = origin.stream.lowest_layer().native_handle();
    run.origin_stop = forwarding.stop->on_raise([origin_fd] { ::shutdown(origin_fd, SHUT_RDWR); });
  }

  run.out_writer.emplace(run.out);
  run.out.body().data = nullptr;
  run.out.body().size = 0;
  run.out.body().more = run.has_body;
  auto [ec, n] = co_await http::async_write_header(origin.stream, *run.out_writer, kTuple);
  if (ec) {
    const std::string text = fmt::format("{} did not answer: {}", target.host, ec.message());
    fail_forward(server, run, text);
    run.close_origin();
    auto answering = answer_in_origins_place(run, 502, text, run.client_keep_alive && !run.has_body);
    co_return co_await std::move(answering);
  }
  // A request without a body leaves the exchange's request body and size as they began.
  if (run.id && run.has_body) {
    run.request_capture.emplace(kExchangeBodyCaptureLimit, [&server, request_id = *run.id](CapturedBody body) {
      store_request_body(server, request_id, std::move(body));
    });
  }
  const auto executor = co_await asio::this_coro::executor;
  if (run.has_body) {
    run.pump.emplace(executor, pump_request_body_guarded(run));
  } else {
    // The head was the whole request: nothing to pump, only the client to watch.
    run.body_passed = true;
    if (run.client.watch_until_answer) watch_client(run, executor);
  }
  co_return std::nullopt;
}

//! The origin's final answer head into `run.answer`, the interim answers (100 Continue,
//! 102, 103) passed on to the client as they come; the error that ended the wait.
template <class Stream>
asio::awaitable<boost::system::error_code> read_answer_head(ForwardRun<Stream>& run) {
  Http1Client& origin = *run.origin;
  auto& answer = run.answer;
  boost::system::error_code head_error;
  for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
    answer.emplace();
    answer->header_limit(kOriginHeadLimit);
    answer->body_limit(boost::none);
    if (run.head_only) answer->skip(true);
    std::tie(head_error, std::ignore) = co_await http::async_read_header(origin.stream, origin.buffer, *answer, kTuple);
    if (head_error) break;
    const unsigned status = answer->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
    const std::string interim_head =
        fmt::format("HTTP/1.1 {} {}\r\n\r\n", status, canonical_reason(static_cast<std::uint16_t>(status)));
    auto [wec, wn] = co_await asio::async_write(run.client.stream, asio::buffer(interim_head), kTuple);
    if (wec) head_error = wec;
    if (wec) break;
  }
  if (!head_error && answer->get().result_int() >= 100 && answer->get().result_int() < 200 &&
      answer->get().result_int() != 101) {
    head_error = http::error::bad_status;
  }
  co_return head_error;
}

//! No answer head came: the client went away (or the proxy stopped), or the origin did
//! not answer, which the proxy's 502 tells the client.
template <class Stream>
asio::awaitable<Http1Next> end_without_answer(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                              const ForwardTarget& target, boost::system::error_code head_error) {
  const bool gone = run.client_gone;
  run.close_origin();
  co_await finish_pump(run);
  if (gone) {
    const bool stopped = forwarding.stop && forwarding.stop->is_raised();
    fail_forward(forwarding.server, run, stopped ? std::string("the proxy stopped") : std::string(kClientGoneText));
    co_return Http1Next::Close;
  }
  const std::string text = fmt::format("{} did not answer: {}", target.host, head_error.message());
  fail_forward(forwarding.server, run, text);
  auto answering = answer_in_origins_place(run, 502, text, keep_after_pump(forwarding, run));
  co_return co_await std::move(answering);
}

//! How the client's answer is framed.
struct AnswerFraming {
  bool bodyless = false;         //!< a HEAD's answer, 204, 304 or 1xx
  bool close_delimited = false;  //!< no length for an HTTP/1.0 client: the close ends it
};

//! The answer's head on the exchange, and the head the client gets in `run.back`: the
//! hop-by-hop headers out, the names in lower case, the client's version, the body
//! chunked when it has no length (closed for an HTTP/1.0 client).
template <class Stream>
AnswerFraming take_answer_head(ProxyServer& server, ForwardRun<Stream>& run) {
  const std::uint32_t ttfb = exchange_elapsed_ms(run.started);
  const StreamedRequest& head = run.request.get();
  const auto& answer_head = run.answer->get();
  const unsigned status = answer_head.result_int();
  const std::string status_text(canonical_reason(static_cast<std::uint16_t>(status)));
  if (run.id) {
    update_exchange(server, *run.id, [&](ProxyExchangeRecord& record) {
      record.response_headers = received_head_rows(answer_head);
      record.summary.response_content_type = printable_content_type(answer_head);
      record.response_status_text = status_text;
      record.timing.ttfb_ms = ttfb;
      record.summary.status = static_cast<std::uint16_t>(status);
      if (status == 101) {
        record.summary.state = ProxyExchangeState::Complete;
        record.summary.duration_ms = ttfb;
      }
    });
  }

  StreamedResponse& back = run.back;
  static_cast<http::fields&>(back) = forwarded_head_fields(answer_head, status == 101);
  back.version(head.version() >= 11 ? 11 : 10);
  back.result(status);
  back.reason(status_text);
  AnswerFraming framing;
  framing.bodyless = run.head_only || status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!framing.bodyless && !run.answer->content_length()) {
    if (head.version() >= 11) back.insert("transfer-encoding", "chunked");
    else framing.close_delimited = true;
  }
  return framing;
}

//! An answer 101 to an upgrade: its head to the client, then one byte pipe between the
//! two connections until either ends.
template <class Stream>
asio::awaitable<Http1Next> splice_switched(const ProxyForwarding& forwarding, ForwardRun<Stream>& run) {
  ProxyClientSide<Stream>& client = run.client;
  Http1Client& origin = *run.origin;
  run.back.body().data = nullptr;
  run.back.body().more = false;
  http::response_serializer<http::buffer_body> switch_writer{run.back};
  auto [wec, wn] = co_await http::async_write_header(client.stream, switch_writer, kTuple);
  co_await finish_pump(run);
  constexpr bool decrypted_client = std::is_same_v<Stream, InterceptedTlsStream>;
  if (wec || (!decrypted_client && !client.take_over)) {
    run.close_origin();
    co_return Http1Next::Close;
  }
  std::string client_first = beast::buffers_to_string(client.buffer.data());
  client.buffer.consume(client.buffer.size());
  std::string origin_first = beast::buffers_to_string(origin.buffer.data());
  run.origin_stop.reset();
  if constexpr (decrypted_client) {
    // The decrypted stream stays the interception's, which closes it after the splice.
    auto splice = proxy_splice_upgrade(client.stream, std::move(client_first), std::move(origin.stream),
                                       std::move(origin_first), forwarding.stop);
    co_await std::move(splice);
  } else {
    HopStream client_stream = client.take_over();
    auto splice = proxy_splice_upgrade(std::move(client_stream), std::move(client_first), std::move(origin.stream),
                                       std::move(origin_first), forwarding.stop);
    co_await std::move(splice);
  }
  co_return Http1Next::TakenOver;
}

//! Where the answer's body goes besides the client: a capture for the exchange, or the
//! body chaos changed whole.
struct AnswerBodyCourse {
  std::optional<CapturingBody> capture;
  std::optional<std::string> changed;
};

//! Chaos on the answer: a body cut or garbled whole when its length allows, else only
//! the marker, the capture then coming from the chaos record; without chaos the
//! exchange's own capture. An end of the request when the origin did not send the body
//! chaos was to change.
template <class Stream>
asio::awaitable<std::optional<Http1Next>> plan_answer_body(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                           const AnswerFraming& framing, AnswerBodyCourse& course) {
  ProxyServer& server = forwarding.server;
  const unsigned status = run.answer->get().result_int();
  const std::uint16_t answer_status = static_cast<std::uint16_t>(status);
  if (run.plan && status != 101) {
    if (run.plan->corrupt && !framing.bodyless && chaos_body_fault_applies(run.back)) {
      std::string whole;
      auto reading = read_whole_origin_body(*run.origin, *run.answer, whole);
      const boost::system::error_code read_error = co_await std::move(reading);
      if (read_error) {
        const std::string text = run.url + " did not send the whole body: " + read_error.message();
        fail_forward(server, run, text);
        run.close_origin();
        co_await finish_pump(run);
        auto answering = answer_in_origins_place(run, 502, text, keep_after_pump(forwarding, run));
        co_return co_await std::move(answering);
      }
      course.changed = apply_chaos_body_fault(server, *run.chaos_info, run.id, *run.plan->corrupt, run.chaos_actions,
                                              answer_status, run.back, whole);
    } else {
      if (run.plan->corrupt) run.chaos_actions.push_back(chaos_body_fault_skipped());
      auto marked = record_exchange_chaos(server, *run.chaos_info, run.id, run.chaos_actions, answer_status, run.back);
      if (marked) course.capture.emplace(std::move(*marked));
    }
  } else if (run.id && status != 101) {
    // The course ends before the run does: its completion reads the id where the run keeps it.
    course.capture.emplace(kExchangeBodyCaptureLimit, [&server, &run](CapturedBody body) {
      store_response_body(server, *run.id, run.started, std::move(body));
    });
  }
  co_return std::nullopt;
}

//! The answer chaos changed, written whole.
template <class Stream>
asio::awaitable<Http1Next> write_changed_answer(ForwardRun<Stream>& run, std::string& changed, bool keep_alive) {
  run.back.body().data = changed.data();
  run.back.body().size = changed.size();
  run.back.body().more = false;
  http::response_serializer<http::buffer_body> whole_writer{run.back};
  auto [wec, wn] = co_await http::async_write(run.client.stream, whole_writer, kTuple);
  if (wec == http::error::need_buffer) wec = {};
  run.close_origin();
  co_await finish_pump(run);
  co_return !wec && keep_alive && !run.body_failed ? Http1Next::KeepAlive : Http1Next::Close;
}

//! The body bytes that came in with the answer's head, parsed out of the origin's buffer
//! into `chunk` without waiting for the socket: their count (0 when a whole piece is not
//! there yet), and in `error` a body the parser refused.
std::size_t take_buffered_body(Http1Client& origin, StreamedResponseParser& answer, std::vector<char>& chunk,
                               boost::system::error_code& error) {
  answer.get().body().data = chunk.data();
  answer.get().body().size = chunk.size();
  error = {};
  origin.buffer.consume(answer.put(origin.buffer.data(), error));
  if (error == http::error::need_more || error == http::error::need_buffer) error = {};
  return chunk.size() - answer.get().body().size;
}

//! The answer's head, then its body passed on piece by piece as the origin sends it. Body
//! bytes already read with the head go out in the head's write, and a body that came
//! whole with its head goes out with it in one write.
template <class Stream>
asio::awaitable<Http1Next> relay_answer(ForwardRun<Stream>& run, const AnswerFraming& framing,
                                        std::optional<CapturingBody>& answer_capture, bool keep_alive) {
  Http1Client& origin = *run.origin;
  StreamedResponseParser& origin_answer = *run.answer;
  StreamedResponse& back = run.back;
  std::vector<char> chunk = relay_chunk_for(origin_answer);
  boost::system::error_code first_error;
  std::size_t first = 0;
  if (!framing.bodyless && !origin_answer.is_done() && origin.buffer.size() > 0) {
    first = take_buffered_body(origin, origin_answer, chunk, first_error);
  }
  // The whole answer in this first write: nothing is left to read of the body.
  const bool whole = first > 0 && !first_error && origin_answer.is_done();
  back.body().data = first > 0 ? chunk.data() : nullptr;
  back.body().size = first;
  back.body().more = !framing.bodyless && !origin_answer.is_done() && !whole;
  http::response_serializer<http::buffer_body> back_writer{back};
  bool answered = true;
  {
    if (first > 0 && answer_capture) answer_capture->data(std::string_view(chunk.data(), first));
    if (whole && answer_capture) answer_capture->inner_reached_end();
    boost::system::error_code wec;
    if (first > 0) {
      std::tie(wec, std::ignore) = co_await http::async_write(run.client.stream, back_writer, kTuple);
      if (wec == http::error::need_buffer) wec = {};
    } else {
      std::tie(wec, std::ignore) = co_await http::async_write_header(run.client.stream, back_writer, kTuple);
    }
    if (wec) {
      answered = false;
      if (answer_capture) answer_capture->fail(std::string(kClientGoneText));
    } else if (first_error) {
      answered = false;
      if (answer_capture) answer_capture->fail(first_error.message());
    } else if (whole && answer_capture) {
      answer_capture->end();
    }
  }
  const bool body_to_read = answered && !whole && !framing.bodyless && !origin_answer.is_done();
  // Room for a whole piece: a buffer no larger than the head would read 512 bytes a time.
  if (body_to_read) origin.buffer.reserve(kRelayChunkSize);
  // Each turn passes a piece of the answer's body on; the parser ends the loop at its end.
  while (answered && !whole && !framing.bodyless && !origin_answer.is_done()) {
    origin_answer.get().body().data = chunk.data();
    origin_answer.get().body().size = chunk.size();
    auto [rec, rn] = co_await http::async_read_some(origin.stream, origin.buffer, origin_answer, kTuple);
    if (rec == http::error::need_buffer) rec = {};
    const std::size_t got = chunk.size() - origin_answer.get().body().size;
    if (got > 0) {
      if (answer_capture) answer_capture->data(std::string_view(chunk.data(), got));
      back.body().data = chunk.data();
      back.body().size = got;
      back.body().more = true;
      auto [wec, wn] = co_await http::async_write(run.client.stream, back_writer, kTuple);
      if (wec == http::error::need_buffer) wec = {};
      if (wec) {
        // The client went away: the capture's drop tells the exchange so.
        answered = false;
        break;
      }
    }
    if (rec) {
      if (answer_capture) answer_capture->fail(rec.message());
      answered = false;
      break;
    }
  }
  if (answered && !whole) {
    if (answer_capture) answer_capture->inner_reached_end();
    back.body().data = nullptr;
    back.body().size = 0;
    back.body().more = false;
    auto [wec, wn] = co_await http::async_write(run.client.stream, back_writer, kTuple);
    if (wec == http::error::need_buffer) wec = {};
    if (answer_capture) answer_capture->end();
    if (wec) answered = false;
  }
  answer_capture.reset();
  // The answer read to its end leaves nothing unread but bytes the origin sent past it.
  if (answered && origin_answer.is_done() && origin.buffer.size() == 0) {
    run.release_origin();
  } else {
    run.close_origin();
  }
  co_await finish_pump(run);
  co_return answered && keep_alive && !run.body_failed ? Http1Next::KeepAlive : Http1Next::Close;
}

//! The request's handling, step by step; each step may end it.
template <class Stream>
asio::awaitable<Http1Next> forward_run(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                       const ForwardTarget& target) {
  read_forward_facts(run, target);
  auto beginning = begin_forward(forwarding, run, target);
  const std::optional<Http1Next> beginning_end = co_await std::move(beginning);
  if (beginning_end) co_return *beginning_end;

  build_origin_request(run, target);
  auto opening = open_origin(forwarding, run, target);
  const std::optional<Http1Next> opening_end = co_await std::move(opening);
  if (opening_end) co_return *opening_end;

  auto heading = read_answer_head(run);
  const boost::system::error_code head_error = co_await std::move(heading);
  run.head_arrived = true;
  if (run.watching) run.cancel_client_reads();
  if (head_error) {
    auto ending = end_without_answer(forwarding, run, target, head_error);
    co_return co_await std::move(ending);
  }

  const AnswerFraming framing = take_answer_head(forwarding.server, run);
  if (run.answer->get().result_int() == 101 && run.upgrade) {
    auto splicing = splice_switched(forwarding, run);
    co_return co_await std::move(splicing);
  }

  AnswerBodyCourse course;
  auto planning = plan_answer_body(forwarding, run, framing, course);
  const std::optional<Http1Next> planning_end = co_await std::move(planning);
  if (planning_end) co_return *planning_end;

  // What passes between the pump and the answer is settled: a body still coming from the
  // client closes the connection after the answer.
  const bool keep_alive = run.client_keep_alive && !framing.close_delimited && run.body_passed;
  if (run.back.version() >= 11 && !keep_alive) run.back.insert("connection", "close");
  if (run.back.version() < 11 && keep_alive) run.back.insert("connection", "keep-alive");
  if (course.changed) {
    auto writing = write_changed_answer(run, *course.changed, keep_alive);
    co_return co_await std::move(writing);
  }
  auto relaying = relay_answer(run, framing, course.capture, keep_alive);
  co_return co_await std::move(relaying);
}

//! One forwarded request. An unexpected exception of its handling first ends the body
//! pump, which reads the client and writes the origin, and waits for it; then it goes on
//! up and ends the connection.
template <class Stream>
asio::awaitable<Http1Next> forward_to_origin(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                             const ForwardTarget& target, ProxyClientSide<Stream> side) {
  auto run = std::make_unique<ForwardRun<Stream>>(std::move(side), parser);
  std::exception_ptr escaped;
  try {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto forwarded = forward_run(forwarding, *run, target);
    co_return co_await std::move(forwarded);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (run->pump && !run->pump->ended()) {
    run->head_arrived = true;
    run->cancel_client_reads();
    run->abort_origin();
    co_await run->pump->join();
  }
  if (run->watch && !run->watch->ended) {
    run->head_arrived = true;
    auto joining = join_client_watch(*run);
    co_await std::move(joining);
  }
  std::rethrow_exception(escaped);
}

}  // namespace

asio::awaitable<Http1Next> proxy_handle_request(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                                const ForwardTarget& target, ProxyClientSide<tcp::socket> client) {
  auto forwarded = forward_to_origin(forwarding, parser, target, std::move(client));
  co_return co_await std::move(forwarded);
}

asio::awaitable<Http1Next> proxy_handle_request(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                                const ForwardTarget& target,
                                                ProxyClientSide<InterceptedTlsStream> client) {
  auto forwarded = forward_to_origin(forwarding, parser, target, std::move(client));
  co_return co_await std::move(forwarded);
}

}  // namespace corvanite
