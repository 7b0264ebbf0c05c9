#include "core/http/http2/h2_exchange.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <memory>
#include <optional>

#include "core/http/hop_stream.h"
#include "core/http/http2/h2_connection.h"
#include "core/http/http2/h2_request_head.h"
#include "core/http/http2/h2_timing.h"
#include "core/http/request_head.h"
#include "core/http/status_reason.h"
#include "core/http/live_body_loop.h"
#include "core/http/stream_control.h"
#include "core/http/streaming/live_stream.h"
#include "core/http/tls/tls_server_alert.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

H2RequestHead request_head_for(const HopRequest& request, const OutgoingRequest& built,
                               const std::vector<HeaderPair>& rows) {
  return H2RequestHead{built.method, request.url.scheme, h2_authority(request.url), h2_path(request.url), rows,
                       built.body, nullptr};
}

//! Keeps what fits of one body piece under the cap; false when the cap cut it.
bool keep_body_piece(HopResponse& response, std::string_view piece, std::uint64_t limit) {
  const std::uint64_t room = response.body.size() >= limit ? 0 : limit - response.body.size();
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), room));
  response.body.append(piece.data(), keep);
  if (keep == piece.size()) return true;
  response.body_truncated = true;
  response.warnings.push_back(fmt::format("Response body exceeded {} MB and was truncated", limit / (1024 * 1024)));
  return false;
}

//! The producer of a live body: each DATA piece of the stream as it is read, then the
//! end or the read failure.
asio::awaitable<void> produce_h2_body(H2Connection& h2, std::int32_t stream_id, std::shared_ptr<LiveBodyInputs> out) {
  using Input = LiveBodyInput;
  for (;;) {
    H2Stream* stream = h2.session().stream(stream_id);
    if (!stream->body_pending.empty()) {
      std::string piece;
      piece.swap(stream->body_pending);
      if (!out->push(Input{Input::Kind::Data, std::move(piece), {}})) co_return;  // the reader has stopped
    }
    if (stream->closed) {
      if (stream->failure) {
        out->push(Input{Input::Kind::Failed, {}, fmt::format("Response body read failed: {}", *stream->failure)});
      } else {
        out->push(Input{Input::Kind::End, {}, {}});
      }
      co_return;
    }
    if (out->closed()) co_return;
    if (auto step = co_await h2.read_once(); !step) {
      out->push(Input{Input::Kind::Failed, {}, fmt::format("Response body read failed: {}", step.error().message)});
      co_return;
    }
  }
}

//! The download event, the capture and the phase timings; closes the connection (one
//! connection carries one request).
HopResponse finish_h2_exchange(H2Connection& h2, HopResponse response, WireCapture& capture,
                               TelemetryContext& context, Clock::time_point sent_at, Clock::time_point head_at,
                               Clock::time_point end_at) {
  emit_telemetry_event(context, "Content Download", fmt::format("{} bytes received", response.body.size()),
                       response.body.size());
  response.capture = capture.take();
  fill_http2_phase_timings(response.timing, response.capture, sent_at, head_at, end_at);
  h2.close();
  return response;
}

}  // namespace

asio::awaitable<Result<HopResponse>> run_http2_exchange(HopStream connection, const HopRequest& request,
                                                        ExchangeTarget target, HopResponse response) {
  TelemetryContext& context = *request.context;
  auto no_response = [&](const CoreError& why) -> std::unexpected<CoreError> {
    if (why.kind == CoreErrorKind::TlsError) return std::unexpected(tls_server_alert_error(target.host, why.message));
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("No valid HTTP response from {}:{}: {}", target.host, target.port, why.message));
  };

  // Everything from the connection preface on passes through the capturing stream.
  auto capture = std::make_shared<WireCapture>();
  auto built = CORV_TRY_CO(build_request_headers(RequestHeadInput{&request, true, false, std::nullopt}));
  // The body's length travels as `content-length` (a user's `transfer-encoding` is a
  // connection header HTTP/2 does not send); the result shows it as it went out.
  if (built.body && !built.body->empty() && !built.headers.contains("content-length")) {
    built.headers.insert("content-length", std::to_string(built.body->size()));
  }
  response.request_headers = built.headers.pairs();
  response.h2_request_head = h2_request_head_text(request.method, request.url, response.request_headers);

  // Handshake: the preface, the client's settings and its connection window leave at
  // once, without waiting for the server's settings.
  auto session = CORV_TRY_CO(H2ClientSession::create());
  H2Connection h2(std::move(connection), capture, std::move(session));
  if (auto flushed = co_await h2.flush(); !flushed) {
    if (flushed.error().kind == CoreErrorKind::TlsError) co_return no_response(flushed.error());
    co_return make_error(CoreErrorKind::NetworkError, fmt::format("HTTP/2 handshake failed: {}", flushed.error().message));
  }

  const std::int32_t stream_id =
      CORV_TRY_CO(h2.session().submit(request_head_for(request, built, response.request_headers)));
  const std::size_t body_size = built.body ? built.body->size() : 0;
  const auto sent_at = Clock::now();
  emit_telemetry_event(context, "Request Sent", fmt::format("{} {} (HTTP/2)", request.method, request.url.href()),
                       body_size);

  H2Stream* stream = h2.session().stream(stream_id);
  while (!stream->head_done && !stream->closed) {
    if (auto step = co_await h2.read_once(); !step) co_return no_response(step.error());
  }
  if (!stream->head_done) {
    co_return no_response(
        CoreError{CoreErrorKind::NetworkError, stream->failure.value_or("stream closed before the response head")});
  }

  // The response head has arrived.
  const auto head_at = Clock::now();
  response.status = stream->status;
  response.version = "HTTP/2";
  response.http2 = true;
  response.headers = stream->headers.pairs();
  emit_telemetry_event(context, "Waiting (TTFB)", fmt::format("{} {}", response.status, canonical_reason(response.status)),
                       0);

  // The body: shown live while it arrives when the response qualifies, else read whole;
  // either way kept up to the cap.
  const std::uint64_t limit = request.network.max_body_bytes;
  std::optional<LiveStream> live = LiveStream::open(request, response.status, response.headers, "HTTP/2", head_at);
  if (live) {
    using namespace asio::experimental::awaitable_operators;
    // The producer, the loop and its timer share the connection: they run on the
    // execution's strand. (The executor is named before use: a co_await inside a call's
    // arguments is not safe with this compiler.)
    const auto executor = co_await asio::this_coro::executor;
    auto inputs = std::make_shared<LiveBodyInputs>(executor);
    auto stop_reading = [&h2] { h2.close(); };
    LiveBodyOutcome outcome = co_await (produce_h2_body(h2, stream_id, inputs) &&
                                        read_live_body(*live, inputs, response.body, limit, response.warnings,
                                                       stop_reading));
    if (outcome.abandoned) co_return make_error(CoreErrorKind::Cancelled, "The request was cancelled before it finished");
    response.body_truncated = outcome.end.truncated;
    const auto end_at = Clock::now();
    if (auto warning = live->close(outcome.end, response.body.size(), end_at)) {
      response.warnings.push_back(std::move(*warning));
    }
    co_return finish_h2_exchange(h2, std::move(response), *capture, context, sent_at, head_at, end_at);
  }
  for (;;) {
    if (!stream->body_pending.empty()) {
      const bool whole = keep_body_piece(response, stream->body_pending, limit);
      stream->body_pending.clear();
      if (!whole) break;
    }
    if (stream->closed) {
      if (stream->failure) {
        co_return make_error(CoreErrorKind::NetworkError, fmt::format("Response body read failed: {}", *stream->failure));
      }
      break;
    }
    if (auto step = co_await h2.read_once(); !step) {
      co_return make_error(CoreErrorKind::NetworkError,
                           fmt::format("Response body read failed: {}", step.error().message));
    }
  }
  const auto end_at = Clock::now();
  co_return finish_h2_exchange(h2, std::move(response), *capture, context, sent_at, head_at, end_at);
}

}  // namespace corvanite
