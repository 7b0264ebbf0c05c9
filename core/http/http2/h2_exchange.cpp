// Boost.Asio's coroutine frames pair their own operator new and delete; GCC 12 warns
// about that pairing wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "core/http/http2/h2_exchange.h"

#include <fmt/format.h>

#include "core/http/hop_stream.h"
#include "core/http/http2/h2_connection.h"
#include "core/http/http2/h2_request_head.h"
#include "core/http/http2/h2_timing.h"
#include "core/http/request_head.h"
#include "core/http/status_reason.h"
#include "core/http/stream_control.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

H2RequestHead request_head_for(const HopRequest& request, const OutgoingRequest& built,
                               const std::vector<HeaderPair>& rows) {
  H2RequestHead head{built.method, request.url.scheme, h2_authority(request.url), h2_path(request.url), rows,
                     built.body};
  if (built.body && !built.body->empty() && !built.headers.contains("content-length")) {
    head.headers.emplace_back("content-length", std::to_string(built.body->size()));
  }
  return head;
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

}  // namespace

asio::awaitable<Result<HopResponse>> run_http2_exchange(HopStream connection, const HopRequest& request,
                                                        ExchangeTarget target, HopResponse response) {
  TelemetryContext& context = *request.context;
  auto no_response = [&](const std::string& why) {
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("No valid HTTP response from {}:{}: {}", target.host, target.port, why));
  };

  // Everything from the connection preface on passes through the capturing stream.
  auto capture = std::make_shared<WireCapture>();
  auto built = CORV_TRY_CO(build_request_headers(RequestHeadInput{&request, true, false, std::nullopt}));
  response.request_headers = built.headers.pairs();
  response.h2_request_head = h2_request_head_text(request.method, request.url, response.request_headers);

  // Handshake: the preface, the client's settings and its connection window leave at
  // once, without waiting for the server's settings.
  auto session = CORV_TRY_CO(H2ClientSession::create());
  H2Connection h2(std::move(connection), capture, std::move(session));
  if (auto flushed = co_await h2.flush(); !flushed) {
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
    if (auto step = co_await h2.read_once(); !step) co_return no_response(step.error().message);
  }
  if (!stream->head_done) {
    co_return no_response(stream->failure.value_or("stream closed before the response head"));
  }

  // The response head has arrived.
  const auto head_at = Clock::now();
  response.status = stream->status;
  response.version = "HTTP/2";
  response.http2 = true;
  response.headers = stream->headers;
  emit_telemetry_event(context, "Waiting (TTFB)", fmt::format("{} {}", response.status, canonical_reason(response.status)),
                       0);

  // The body, read whole and kept up to the cap.
  if (context.control) context.control->stream_state.store(kNoLiveStream);
  const std::uint64_t limit = request.network.max_body_bytes;
  for (;;) {
    if (!stream->body_pending.empty()) {
      // One body piece read.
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

  emit_telemetry_event(context, "Content Download", fmt::format("{} bytes received", response.body.size()),
                       response.body.size());
  response.capture = capture->take();
  fill_http2_phase_timings(response.timing, response.capture, sent_at, head_at, end_at);

  // One connection carries one request: close it now.
  h2.close();
  co_return response;
}

}  // namespace corvanite
