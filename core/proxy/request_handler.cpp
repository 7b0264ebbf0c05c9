#include "core/proxy/request_handler.h"

#include <sys/socket.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>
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

//! Bytes passed on per read of a body.
constexpr std::size_t kRelayChunkSize = 65536;
//! Interim answers (100 Continue, 102, 103) passed on before the final one, at most.
constexpr int kMaxInterimAnswers = 8;

using StreamedRequestParser = FieldBoundParser<true, http::buffer_body>;
using StreamedResponseParser = FieldBoundParser<false, http::buffer_body>;
using StreamedRequest = http::request<http::buffer_body>;
using StreamedResponse = http::response<http::buffer_body>;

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

//! What the request's two coroutines share: the handler reads the origin's answer
//! while the body pump passes the request body on, then watches the client until the
//! answer's head arrives. Both run on the connection's strand.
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
  std::optional<CapturingBody> request_capture;

  bool head_arrived = false;  //!< the origin's final answer head is in
  bool watching = false;      //!< the pump waits on the client for its end
  bool client_gone = false;   //!< the client ended before the answer's head
  bool body_passed = false;   //!< the whole request body reached the origin
  bool body_failed = false;

  void abort_origin() {
    if (!origin) return;
    boost::system::error_code ignored;
    origin->stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
    origin->stream.lowest_layer().cancel(ignored);
  }
  void cancel_client_reads() {
    boost::system::error_code ignored;
    client.stream.lowest_layer().cancel(ignored);
  }
};

//! Passes the request body on as it arrives, then (while the origin's answer has not
//! come) waits on the client: bytes of a next request are kept for the connection, the
//! client's end cuts the origin's connection short.
template <class Stream>
asio::awaitable<void> pump_request_body(ForwardRun<Stream>& run) {
  std::vector<char> chunk(kRelayChunkSize);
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
  run.watching = true;
  const auto space = run.client.buffer.prepare(4096);
  auto [rec, rn] = co_await run.client.stream.async_read_some(space, kTuple);
  run.watching = false;
  run.client.buffer.commit(rn);
  if (rn > 0 || run.head_arrived) co_return;
  run.client_gone = true;
  run.abort_origin();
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
                                       const std::string& url, const tcp::endpoint& client) {
  ProxyExchangeRecord record;
  ProxyExchangeSummary& s = record.summary;
  s.id = new_exchange_id();
  s.seq = next_exchange_seq(server);
  s.started_at = iso_timestamp_text(utc_now());
  s.method = std::string(head.method_string());
  s.scheme = target.scheme;
  s.host = target.host;
  s.port = target.port;
  s.path = target.path;
  s.url = url;
  s.state = ProxyExchangeState::Pending;
  s.request_content_type = printable_content_type(head);
  s.client_ip = ip_text(client.address());
  s.decrypted = target.decrypted;
  record.http_version = http_version_text(head.version());
  record.request_headers = received_head_rows(head);
  return record;
}

//! The request's handling; `pump` holds the body pump once it runs.
template <class Stream>
asio::awaitable<Http1Next> forward_run(const ProxyForwarding& forwarding, ForwardRun<Stream>* run,
                                       std::optional<JoinableTask>& pump, const ForwardTarget& target) {
  ProxyServer& server = forwarding.server;
  const auto started = std::chrono::steady_clock::now();
  ProxyClientSide<Stream>& client = run->client;
  const StreamedRequest& head = run->request.get();
  const std::string authority = target_authority(target);
  const std::string url = target.scheme + "://" + authority + target.path;
  const bool upgrade = head.count(http::field::upgrade) > 0;
  const bool head_only = head.method() == http::verb::head;
  const bool client_keep_alive = head.keep_alive();
  const bool has_body = !run->request.is_done();
  const bool body_length_known = head.has_content_length();

  // Chaos Mode's plan for the request, drawn whether it is recorded or not.
  auto drawing = draw_proxy_chaos_plan(server, blocking_pool(forwarding.runtime), upgrade, url);
  const std::optional<ChaosPlan> plan = co_await std::move(drawing);
  std::optional<ChaosRequestInfo> chaos_info;
  if (plan) {
    chaos_info = ChaosRequestInfo{ip_text(client.address.address()), std::string(head.method_string()), url,
                                  received_head_rows(head), started};
  }

  std::optional<std::string> id;
  if (target.capture) id = begin_exchange(server, new_forward_record(server, head, target, url, client.address));

  // Chaos before forwarding: a drop ends the connection without an answer, an injected
  // error answers in the origin's place (the request body is never read).
  std::vector<ChaosAction> chaos_actions;
  if (plan) {
    auto applying = apply_chaos_before_forwarding(server, *plan, *chaos_info, id, forwarding.stop);
    ChaosBeforeForwarding before = co_await std::move(applying);
    chaos_actions = std::move(before.actions);
    if (before.next == ChaosBeforeForwarding::Next::Abort) {
      abort_connection(client_tcp_socket(client.stream));
      co_return Http1Next::TakenOver;
    }
    if (before.next == ChaosBeforeForwarding::Next::Answer) {
      const bool keep = client_keep_alive && !has_body;
      before.answer->version(head.version() >= 11 ? 11 : 10);
      auto writing = write_whole_answer(client.stream, std::move(*before.answer), keep, head_only);
      const bool written = co_await std::move(writing);
      co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
    }
  }

  // The request as the origin gets it: origin form, HTTP/1.1, the hop-by-hop headers
  // out, the names in lower case, a Host when it has none, the body framed anew. An
  // absolute-form target (every request that was not decrypted) names the origin, and
  // its host replaces the client's Host, so that the origin never reads another host
  // than the one the proxy connected to.
  http::fields forwarded = head.base();
  strip_hop_by_hop_headers(forwarded, upgrade);
  if (!target.decrypted) forwarded.erase(http::field::host);
  if (forwarded.find(http::field::host) == forwarded.end() && is_valid_header_value(authority)) {
    forwarded.insert("host", authority);
  }
  StreamedRequest& out = run->out;
  static_cast<http::fields&>(out) = lower_case_header_names(forwarded);
  out.method_string(head.method_string());
  out.target(is_valid_origin_target(target.path) ? target.path : std::string("/"));
  out.version(11);
  // Set by name, so that the framing header goes out in lower case too.
  if (has_body && !body_length_known) out.insert("transfer-encoding", "chunked");

  const bool on_this_computer = client.address.address().is_loopback();
  auto connected = co_await connect_upstream(server, forwarding.runtime, target.scheme, target.host, target.port,
                                             on_this_computer);
  if (!connected) {
    if (id) fail_exchange(server, *id, connected.error().text, started);
    const bool keep = client_keep_alive && !has_body;
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    const std::string answer_text = "Corvanite proxy: " + connected.error().text;
    const bool written =
        co_await write_own_answer(client.stream, connected.error().status, answer_text, keep, head_only);
    co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
  }
  if (id) {
    update_exchange(server, *id, [&connected](ProxyExchangeRecord& record) {
      record.timing.connect_ms = connected->connect_ms;
      record.timing.tls_ms = connected->tls_ms;
    });
  }
  run->origin.emplace(std::move(connected->client));
  Http1Client& origin = *run->origin;
  // The stop cuts the origin's connection: every wait on it ends at once. Dropped before
  // the connection closes.
  ProxyStopSignal::Registration stop_registered;
  if (forwarding.stop) {
    const int origin_fd = origin.stream.lowest_layer().native_handle();
    stop_registered = forwarding.stop->on_raise([origin_fd] { ::shutdown(origin_fd, SHUT_RDWR); });
  }
  auto close_origin = [&] {
    stop_registered.reset();
    origin.stream.close();
  };
  const std::string host = target.host;
  auto no_answer_text = [&host](const boost::system::error_code& ec) {
    return fmt::format("{} did not answer: {}", host, ec.message());
  };

  run->out_writer.emplace(out);
  out.body().data = nullptr;
  out.body().size = 0;
  out.body().more = has_body;
  {
    auto [ec, n] = co_await http::async_write_header(origin.stream, *run->out_writer, kTuple);
    if (ec) {
      const std::string text = no_answer_text(ec);
      if (id) fail_exchange(server, *id, text, started);
      close_origin();
      const bool keep = client_keep_alive && !has_body;
      const std::string answer_text = "Corvanite proxy: " + text;
      const bool written = co_await write_own_answer(client.stream, 502, answer_text, keep, head_only);
      co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
    }
  }
  if (id) {
    run->request_capture.emplace(kExchangeBodyCaptureLimit, [&server, request_id = *id](CapturedBody body) {
      store_request_body(server, request_id, std::move(body));
    });
  }
  const auto executor = co_await asio::this_coro::executor;
  pump.emplace(executor, pump_request_body_guarded(*run));
  // Ends the pump where it stands (a client still sending, or watched) and waits for it.
  auto finish_pump = [&]() -> asio::awaitable<void> {
    run->head_arrived = true;
    if (!pump->ended()) run->cancel_client_reads();
    co_await pump->join();
  };

  // The answer's head; interim answers go to the client as they come.
  std::optional<StreamedResponseParser> answer;
  boost::system::error_code head_error;
  for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
    answer.emplace();
    answer->header_limit(kOriginHeadLimit);
    answer->body_limit(boost::none);
    if (head_only) answer->skip(true);
    std::tie(head_error, std::ignore) = co_await http::async_read_header(origin.stream, origin.buffer, *answer, kTuple);
    if (head_error) break;
    const unsigned status = answer->get().result_int();
    if (status < 100 || status >= 200 || status == 101) break;
    const std::string interim_head =
        fmt::format("HTTP/1.1 {} {}\r\n\r\n", status, canonical_reason(static_cast<std::uint16_t>(status)));
    auto [wec, wn] = co_await asio::async_write(client.stream, asio::buffer(interim_head), kTuple);
    if (wec) head_error = wec;
    if (wec) break;
  }
  if (!head_error && answer->get().result_int() >= 100 && answer->get().result_int() < 200 &&
      answer->get().result_int() != 101) {
    head_error = http::error::bad_status;
  }
  run->head_arrived = true;
  if (run->watching) run->cancel_client_reads();
  if (head_error) {
    const bool gone = run->client_gone;
    close_origin();
    co_await finish_pump();
    if (gone) {
      const bool stopped = forwarding.stop && forwarding.stop->is_raised();
      if (id) fail_exchange(server, *id, stopped ? std::string("the proxy stopped") : std::string(kClientGoneText), started);
      co_return Http1Next::Close;
    }
    const std::string text = no_answer_text(head_error);
    if (id) fail_exchange(server, *id, text, started);
    const bool keep = client_keep_alive && run->body_passed && !(forwarding.stop && forwarding.stop->is_raised());
    const std::string answer_text = "Corvanite proxy: " + text;
    const bool written = co_await write_own_answer(client.stream, 502, answer_text, keep, head_only);
    co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
  }

  const std::uint32_t ttfb = exchange_elapsed_ms(started);
  StreamedResponseParser& origin_answer = *answer;
  const auto& answer_head = origin_answer.get();
  const unsigned status = answer_head.result_int();
  const bool switching = status == 101 && upgrade;
  const std::string status_text(canonical_reason(static_cast<std::uint16_t>(status)));
  if (id) {
    update_exchange(server, *id, [&](ProxyExchangeRecord& record) {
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

  http::fields answer_fields = answer_head.base();
  strip_hop_by_hop_headers(answer_fields, status == 101);
  StreamedResponse back;
  static_cast<http::fields&>(back) = lower_case_header_names(answer_fields);
  back.version(head.version() >= 11 ? 11 : 10);
  back.result(status);
  back.reason(status_text);
  const bool bodyless = head_only || status == 204 || status == 304 || (status >= 100 && status < 200);
  bool close_delimited = false;
  if (!bodyless && !answer_head.has_content_length()) {
    if (head.version() >= 11) back.insert("transfer-encoding", "chunked");
    else close_delimited = true;
  }

  if (switching) {
    back.body().data = nullptr;
    back.body().more = false;
    http::response_serializer<http::buffer_body> switch_writer{back};
    auto [wec, wn] = co_await http::async_write_header(client.stream, switch_writer, kTuple);
    co_await finish_pump();
    constexpr bool decrypted_client = std::is_same_v<Stream, InterceptedTlsStream>;
    if (wec || (!decrypted_client && !client.take_over)) {
      close_origin();
      co_return Http1Next::Close;
    }
    std::string client_first = beast::buffers_to_string(client.buffer.data());
    client.buffer.consume(client.buffer.size());
    std::string origin_first = beast::buffers_to_string(origin.buffer.data());
    stop_registered.reset();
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

  // Chaos on the answer: a body cut or garbled whole when its length allows, else only
  // the marker; the capture then comes from the chaos record.
  const std::uint16_t answer_status = static_cast<std::uint16_t>(status);
  std::optional<CapturingBody> answer_capture;
  std::string changed_body;
  bool body_changed = false;
  if (plan && status != 101) {
    if (plan->corrupt && !bodyless && chaos_body_fault_applies(back)) {
      std::string whole;
      auto reading = read_whole_origin_body(origin, origin_answer, whole);
      const boost::system::error_code read_error = co_await std::move(reading);
      if (read_error) {
        const std::string text = url + " did not send the whole body: " + read_error.message();
        if (id) fail_exchange(server, *id, text, started);
        close_origin();
        co_await finish_pump();
        const bool keep = client_keep_alive && run->body_passed && !(forwarding.stop && forwarding.stop->is_raised());
        const std::string answer_text = "Corvanite proxy: " + text;
        const bool written = co_await write_own_answer(client.stream, 502, answer_text, keep, head_only);
        co_return written && keep ? Http1Next::KeepAlive : Http1Next::Close;
      }
      changed_body =
          apply_chaos_body_fault(server, *chaos_info, id, *plan->corrupt, chaos_actions, answer_status, back, whole);
      body_changed = true;
    } else {
      if (plan->corrupt) chaos_actions.push_back(chaos_body_fault_skipped());
      auto marked = record_exchange_chaos(server, *chaos_info, id, chaos_actions, answer_status, back);
      if (marked) answer_capture.emplace(std::move(*marked));
    }
  } else if (id && status != 101) {
    answer_capture.emplace(kExchangeBodyCaptureLimit, [&server, answer_id = *id, started](CapturedBody body) {
      store_response_body(server, answer_id, started, std::move(body));
    });
  }

  // What passes between the pump and the answer is settled: a body still coming from the
  // client closes the connection after the answer.
  const bool keep_alive = client_keep_alive && !close_delimited && run->body_passed;
  if (back.version() >= 11 && !keep_alive) back.insert("connection", "close");
  if (back.version() < 11 && keep_alive) back.insert("connection", "keep-alive");
  if (body_changed) {
    back.body().data = changed_body.data();
    back.body().size = changed_body.size();
    back.body().more = false;
    http::response_serializer<http::buffer_body> whole_writer{back};
    auto [wec, wn] = co_await http::async_write(client.stream, whole_writer, kTuple);
    if (wec == http::error::need_buffer) wec = {};
    close_origin();
    co_await finish_pump();
    co_return !wec && keep_alive && !run->body_failed ? Http1Next::KeepAlive : Http1Next::Close;
  }
  back.body().data = nullptr;
  back.body().size = 0;
  back.body().more = !bodyless && !origin_answer.is_done();
  http::response_serializer<http::buffer_body> back_writer{back};
  bool answered = true;
  {
    auto [wec, wn] = co_await http::async_write_header(client.stream, back_writer, kTuple);
    if (wec) {
      answered = false;
      if (answer_capture) answer_capture->fail(std::string(kClientGoneText));
    }
  }
  std::vector<char> chunk(kRelayChunkSize);
  // Room for a whole piece: a buffer no larger than the head would read 512 bytes a time.
  origin.buffer.reserve(kRelayChunkSize);
  // Each turn passes a piece of the answer's body on; the parser ends the loop at its end.
  while (answered && !bodyless && !origin_answer.is_done()) {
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
      auto [wec, wn] = co_await http::async_write(client.stream, back_writer, kTuple);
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
  if (answered) {
    if (answer_capture) answer_capture->inner_reached_end();
    back.body().data = nullptr;
    back.body().size = 0;
    back.body().more = false;
    auto [wec, wn] = co_await http::async_write(client.stream, back_writer, kTuple);
    if (wec == http::error::need_buffer) wec = {};
    if (answer_capture) answer_capture->end();
    if (wec) answered = false;
  }
  answer_capture.reset();
  close_origin();
  co_await finish_pump();
  co_return answered && keep_alive && !run->body_failed ? Http1Next::KeepAlive : Http1Next::Close;
}

//! One forwarded request. An unexpected exception of its handling first ends the body
//! pump, which reads the client and writes the origin, and waits for it; then it goes on
//! up and ends the connection.
template <class Stream>
asio::awaitable<Http1Next> forward_to_origin(const ProxyForwarding& forwarding, Http1RequestParser& parser,
                                             const ForwardTarget& target, ProxyClientSide<Stream> side) {
  auto run = std::make_unique<ForwardRun<Stream>>(std::move(side), parser);
  std::optional<JoinableTask> pump;
  std::exception_ptr escaped;
  try {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto forwarded = forward_run(forwarding, run.get(), pump, target);
    co_return co_await std::move(forwarded);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (pump && !pump->ended()) {
    run->head_arrived = true;
    run->cancel_client_reads();
    run->abort_origin();
    co_await pump->join();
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
