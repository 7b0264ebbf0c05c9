// A forwarded request from its answer's head on: the head taken and framed for the
// client, an upgrade spliced, Chaos Mode's change of the body, and the body relayed
// piece by piece as the origin sends it, recorded for the exchange on the way.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "core/http/status_reason.h"
#include "core/proxy/forward/forward_steps.h"
#include "core/runtime/awaitable_tuple.h"
#include "core/servers/http1/head_rows.h"

namespace corvanite {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

//! Where the answer's body goes besides the client: a capture for the exchange, or the
//! body chaos changed whole.
struct AnswerBodyCourse {
  std::optional<CapturingBody> capture;
  std::optional<std::string> changed;
};

//! Whether chaos cuts or garbles the answer's body whole: its length allows it.
template <class Stream>
bool chaos_changes_body_whole(const ForwardRun<Stream>& run, const AnswerFraming& framing) {
  const ForwardChaos& chaos = run.chaos;
  return chaos.plan && run.answer->get().result_int() != 101 && chaos.plan->corrupt && !framing.bodyless &&
         chaos_body_fault_applies(run.back);
}

//! Where the body goes when chaos does not change it whole: with chaos only its marker,
//! the capture then coming from the chaos record; without chaos the exchange's own
//! capture.
template <class Stream>
void plan_answer_capture(ProxyServer& server, ForwardRun<Stream>& run, AnswerBodyCourse& course) {
  ForwardChaos& chaos = run.chaos;
  const unsigned status = run.answer->get().result_int();
  if (chaos.plan && status != 101) {
    if (chaos.plan->corrupt) chaos.actions.push_back(chaos_body_fault_skipped());
    auto marked =
        record_exchange_chaos(server, *chaos.info, run.id, chaos.actions, static_cast<std::uint16_t>(status), run.back);
    if (marked) course.capture.emplace(std::move(*marked));
  } else if (run.id && status != 101) {
    // The course ends before the run does: its completion reads the id where the run keeps it.
    course.capture.emplace(kExchangeBodyCaptureLimit, [&server, &run](CapturedBody body) {
      store_response_body(server, *run.id, run.facts.started, std::move(body));
    });
  }
}

//! The body chaos cuts or garbles, read whole from the origin and changed. An end of the
//! request when the origin did not send it whole.
template <class Stream>
asio::awaitable<std::optional<Http1Next>> change_body_whole(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                                            AnswerBodyCourse& course) {
  ProxyServer& server = forwarding.server;
  ForwardChaos& chaos = run.chaos;
  std::string whole;
  auto reading = read_whole_origin_body(*run.origin.connection, *run.answer, whole);
  const boost::system::error_code read_error = co_await std::move(reading);
  if (read_error) {
    const std::string text = run.facts.url + " did not send the whole body: " + read_error.message();
    fail_forward(server, run, text);
    run.origin.close();
    co_await finish_client_task(run.client);
    auto answering = answer_in_origins_place(run, 502, text, keep_after_pump(forwarding, run));
    co_return co_await std::move(answering);
  }
  course.changed = apply_chaos_body_fault(server, *chaos.info, run.id, *chaos.plan->corrupt, chaos.actions,
                                          static_cast<std::uint16_t>(run.answer->get().result_int()), run.back, whole);
  co_return std::nullopt;
}

//! The answer chaos changed, written whole.
template <class Stream>
asio::awaitable<Http1Next> write_changed_answer(ForwardRun<Stream>& run, std::string& changed, bool keep_alive) {
  run.back.body().data = changed.data();
  run.back.body().size = changed.size();
  run.back.body().more = false;
  http::response_serializer<http::buffer_body> whole_writer{run.back};
  auto [wec, wn] = co_await http::async_write(run.client.side.stream, whole_writer, kTuple);
  if (wec == http::error::need_buffer) wec = {};
  run.origin.close();
  co_await finish_client_task(run.client);
  co_return !wec && keep_alive && !run.client.body_failed ? Http1Next::KeepAlive : Http1Next::Close;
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
  Http1Client& origin = *run.origin.connection;
  StreamedResponseParser& origin_answer = *run.answer;
  StreamedResponse& back = run.back;
  Stream& client = run.client.side.stream;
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
      std::tie(wec, std::ignore) = co_await http::async_write(client, back_writer, kTuple);
      if (wec == http::error::need_buffer) wec = {};
    } else {
      std::tie(wec, std::ignore) = co_await http::async_write_header(client, back_writer, kTuple);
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
      auto [wec, wn] = co_await http::async_write(client, back_writer, kTuple);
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
    auto [wec, wn] = co_await http::async_write(client, back_writer, kTuple);
    if (wec == http::error::need_buffer) wec = {};
    if (answer_capture) answer_capture->end();
    if (wec) answered = false;
  }
  answer_capture.reset();
  // The answer read to its end leaves nothing unread but bytes the origin sent past it.
  if (answered && origin_answer.is_done() && origin.buffer.size() == 0) {
    run.origin.release();
  } else {
    run.origin.close();
  }
  co_await finish_client_task(run.client);
  co_return answered && keep_alive && !run.client.body_failed ? Http1Next::KeepAlive : Http1Next::Close;
}

}  // namespace

template <class Stream>
AnswerFraming take_answer_head(ProxyServer& server, ForwardRun<Stream>& run) {
  const std::uint32_t ttfb = exchange_elapsed_ms(run.facts.started);
  const StreamedRequest& head = run.client.request.get();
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
  framing.bodyless = run.facts.head_only || status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!framing.bodyless && !run.answer->content_length()) {
    if (head.version() >= 11) back.insert("transfer-encoding", "chunked");
    else framing.close_delimited = true;
  }
  return framing;
}

template <class Stream>
asio::awaitable<Http1Next> splice_switched(const ProxyForwarding& forwarding, ForwardRun<Stream>& run) {
  ProxyClientSide<Stream>& client = run.client.side;
  Http1Client& origin = *run.origin.connection;
  run.back.body().data = nullptr;
  run.back.body().more = false;
  http::response_serializer<http::buffer_body> switch_writer{run.back};
  auto [wec, wn] = co_await http::async_write_header(client.stream, switch_writer, kTuple);
  co_await finish_client_task(run.client);
  constexpr bool decrypted_client = std::is_same_v<Stream, InterceptedTlsStream>;
  if (wec || (!decrypted_client && !client.take_over)) {
    run.origin.close();
    co_return Http1Next::Close;
  }
  std::string client_first = beast::buffers_to_string(client.buffer.data());
  client.buffer.consume(client.buffer.size());
  std::string origin_first = beast::buffers_to_string(origin.buffer.data());
  run.origin.stop.reset();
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

template <class Stream>
asio::awaitable<Http1Next> answer_body(const ProxyForwarding& forwarding, ForwardRun<Stream>& run,
                                       const AnswerFraming& framing) {
  AnswerBodyCourse course;
  // Only a body changed whole waits for the origin here.
  if (chaos_changes_body_whole(run, framing)) {
    auto changing = change_body_whole(forwarding, run, course);
    const std::optional<Http1Next> changing_end = co_await std::move(changing);
    if (changing_end) co_return *changing_end;
  } else {
    plan_answer_capture(forwarding.server, run, course);
  }

  // What passes between the client's task and the answer is settled: a body still coming
  // from the client closes the connection after the answer.
  const bool keep_alive = run.facts.client_keep_alive && !framing.close_delimited && run.client.body_passed;
  if (run.back.version() >= 11 && !keep_alive) run.back.insert("connection", "close");
  if (run.back.version() < 11 && keep_alive) run.back.insert("connection", "keep-alive");
  if (course.changed) {
    auto writing = write_changed_answer(run, *course.changed, keep_alive);
    co_return co_await std::move(writing);
  }
  auto relaying = relay_answer(run, framing, course.capture, keep_alive);
  co_return co_await std::move(relaying);
}

#define CORV_ANSWER_RELAY_FOR(Stream)                                                                            \
  template AnswerFraming take_answer_head(ProxyServer&, ForwardRun<Stream>&);                                    \
  template asio::awaitable<Http1Next> splice_switched(const ProxyForwarding&, ForwardRun<Stream>&);              \
  template asio::awaitable<Http1Next> answer_body(const ProxyForwarding&, ForwardRun<Stream>&, const AnswerFraming&);
CORV_ANSWER_RELAY_FOR(tcp::socket)
CORV_ANSWER_RELAY_FOR(InterceptedTlsStream)
#undef CORV_ANSWER_RELAY_FOR

}  // namespace corvanite
