#include "core/http/http1_exchange.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>

#include "core/http/hop_stream.h"
#include "core/http/http1_response_parser.h"
#include "core/http/live_body_loop.h"
#include "core/http/request_head.h"
#include "core/http/status_reason.h"
#include "core/http/stream_control.h"
#include "core/http/tls/tls_server_alert.h"
#include "core/http/wiretap_stream.h"
#include "core/util/background_sha256.h"
#include "core/util/huge_pages.h"

namespace corvanite {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

//! Bytes asked of the socket per read.
constexpr std::size_t kReadBufferBytes = 64 * 1024;
//! The smallest body whose SHA-256 is taken beside its reads: below it, a thread costs more
//! than hashing the body afterwards.
constexpr std::size_t kHashWhileReadingBytes = 1024 * 1024;

using Clock = std::chrono::steady_clock;

bool method_expects_body(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

//! The producer of a live body: each parsed piece, then the end or the read failure.
template <class Stream>
asio::awaitable<void> produce_http1_body(Stream& stream, boost::beast::flat_buffer& buffer, Http1ResponseParser& parser,
                                         std::shared_ptr<LiveBodyInputs> out) {
  using Input = LiveBodyInput;
  while (!parser.is_done() && !out->closed()) {
    auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      out->push(Input{Input::Kind::Failed, {}, fmt::format("Response body read failed: {}", ec.message())});
      co_return;
    }
    if (parser.pending_body.empty()) continue;
    std::string piece;
    piece.swap(parser.pending_body);
    if (!out->push(Input{Input::Kind::Data, std::move(piece), {}})) co_return;  // the reader has stopped
  }
  out->push(Input{Input::Kind::End, {}, {}});
}

//! Bytes asked of the socket per read when a live body is read straight into its room: as
//! many as the socket holds, up to this, so that progress still comes in steps.
constexpr std::size_t kPlacedReadBytes = 1024 * 1024;

//! The producer of a live body of known length read straight into its room [room, room +
//! end), made in advance: what the head's read left in `buffer` goes through the parser
//! first, then each read fills the room from where the last one ended and is reported as
//! the new end of the bytes in place; then the end, or the read failure (a connection that
//! ends early fails as the parser would have: "partial message"). No piece in between and
//! no copy: the pieces of a large download would otherwise be read 64 KiB at a time and
//! copied twice.
template <class Stream>
asio::awaitable<void> produce_placed_http1_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                Http1ResponseParser& parser, char* room, std::size_t end,
                                                std::shared_ptr<LiveBodyInputs> out) {
  using Input = LiveBodyInput;
  auto fail = [&out](const boost::system::error_code& ec) {
    out->push(Input{Input::Kind::Failed, {}, fmt::format("Response body read failed: {}", ec.message())});
  };
  auto placed = [&out](std::size_t placed_end) { return out->push(Input{Input::Kind::Placed, {}, {}, placed_end}); };
  boost::system::error_code ec;
  while (!parser.is_done() && buffer.size() > 0) {
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) ec = {};
    if (ec) {
      fail(ec);
      co_return;
    }
    if (used == 0) break;
  }
  std::size_t filled = std::min(parser.pending_body.size(), end);
  std::copy_n(parser.pending_body.data(), filled, room);
  parser.pending_body.clear();
  if (filled > 0 && !placed(filled)) co_return;  // the reader has stopped
  while (filled < end && !out->closed()) {
    const auto into = asio::buffer(room + filled, std::min(end - filled, kPlacedReadBytes));
    auto [read_ec, n] = co_await stream.async_read_some(into, asio::as_tuple(asio::use_awaitable));
    filled += n;
    if (n > 0 && !placed(filled)) co_return;
    if (read_ec) {
      fail(read_ec == asio::error::eof ? boost::system::error_code(http::error::partial_message) : read_ec);
      co_return;
    }
  }
  // The parser has seen none of these bytes; it takes no further part in this exchange.
  parser.body_complete = true;
  out->push(Input{Input::Kind::End, {}, {}});
}

}  // namespace

// The marks show when bytes really left and arrived; the hop's own instants bound them.
void fill_http1_phase_timings(TimingWaterfall& timing, const WireCaptureContent& capture, Clock::time_point sent_at,
                        Clock::time_point head_at, Clock::time_point end_at) {
  std::optional<Clock::time_point> first_received, last_sent;
  for (const auto& mark : capture.marks) {
    if (mark.direction == WireDirection::Received && mark.at >= sent_at) {
      first_received = mark.at;
      break;
    }
  }
  if (first_received) {
    for (const auto& mark : capture.marks) {
      if (mark.direction == WireDirection::Sent && mark.at <= *first_received) last_sent = mark.at;
    }
  }
  Clock::time_point write_end = last_sent ? std::max(sent_at, *last_sent) : sent_at;
  write_end = std::min(write_end, end_at);
  Clock::time_point first_byte = first_received ? std::max(write_end, *first_received) : head_at;
  first_byte = std::min(first_byte, end_at);
  timing.request_write_us = micros_between(sent_at, write_end);
  timing.ttfb_us = micros_between(write_end, first_byte);
  timing.content_download_us = micros_between(first_byte, end_at);
}

namespace {

//! The end of every exchange that reached the body: "Content Download", the capture
//! taken, the last phase timings, the connection closed (one request per connection).
HopResponse finish_http1_exchange(WireTapStream<HopStream>& stream, HopResponse response,
                                  const std::shared_ptr<WireCapture>& capture, TelemetryContext& context,
                                  Clock::time_point sent_at, Clock::time_point head_at, Clock::time_point end_at) {
  emit_telemetry_event(context, "Content Download", fmt::format("{} bytes received", response.body.size()),
                       response.body.size());
  response.capture = capture->take();
  fill_http1_phase_timings(response.timing, response.capture, sent_at, head_at, end_at);
  stream.inner().close();
  return response;
}

//! A body of known length that fits under the cap is read from the socket straight into
//! its place in `body`: no 64 KiB parser buffer in between, one copy less, and as many
//! bytes per read as the socket holds (fewer reads, fewer hand-offs between threads). The
//! bytes the head's read left in `buffer` go through the parser first. Leaves the parser
//! to do the rest (chunked or close-delimited bodies, bodies over the cap) and returns
//! no error when it does not apply; a connection that ends early fails as the parser
//! would have ("partial message"). A large body read whole here leaves `hasher` taking its
//! SHA-256, which kept pace with the reads; a failed read leaves none.
template <class Stream>
asio::awaitable<boost::system::error_code> read_sized_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                           Http1ResponseParser& parser, std::string& body,
                                                           std::optional<BackgroundSha256>& hasher,
                                                           std::uint64_t limit) {
  boost::system::error_code ec;
  while (!parser.is_done() && !parser.cut && buffer.size() > 0) {
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more) ec = {};
    if (ec) co_return ec;
    if (used == 0) co_return ec;
  }
  if (parser.is_done() || parser.cut || parser.chunked() || buffer.size() > 0) co_return ec;
  const auto remaining = parser.content_length_remaining();
  if (!remaining || *remaining == 0 || body.size() + *remaining > limit) co_return ec;
  std::size_t filled = body.size();
  const std::size_t end = filled + static_cast<std::size_t>(*remaining);
  if (body.capacity() < end) body.reserve(end);
  // The room is made without writing it (no pass of zeros over memory the reads fill),
  // and its pages are faulted in ahead of the reads on a thread of their own. From here
  // on the body's bytes stay where they are until the reads end.
  body.resize_and_overwrite(end, [](char*, std::size_t size) { return size; });
  const BackgroundPrefault prefault(body.data() + filled, end - filled);
  if (end >= kHashWhileReadingBytes) hasher.emplace(body.data(), end, filled);
  while (filled < end) {
    const auto room = asio::buffer(body.data() + filled, end - filled);
    auto [read_ec, n] = co_await stream.async_read_some(room, asio::as_tuple(asio::use_awaitable));
    filled += n;
    if (read_ec) {
      hasher.reset();
      body.resize(filled);
      co_return read_ec == asio::error::eof ? boost::system::error_code(http::error::partial_message) : read_ec;
    }
    if (hasher) hasher->filled(filled);
  }
  // The parser has seen none of these bytes: it is told the body is whole by taking no
  // further part in this exchange (the caller's loop checks `is_done` and `cut` only).
  parser.body_complete = true;
  co_return ec;
}

}  // namespace

asio::awaitable<Result<HopResponse>> run_http1_exchange(HopStream connection, const HopRequest& request,
                                                        ExchangeTarget target, HopResponse response,
                                                        std::optional<ProxyForward> forward) {
  TelemetryContext& context = *request.context;
  auto no_response = [&](const boost::system::error_code& ec) -> std::unexpected<CoreError> {
    if (auto alert = tls_server_alert_text(ec)) return std::unexpected(tls_server_alert_error(target.host, *alert));
    return make_error(CoreErrorKind::NetworkError,
                      fmt::format("No valid HTTP response from {}:{}: {}", target.host, target.port, ec.message()));
  };

  // Everything from the first HTTP byte on passes through the capturing stream.
  auto capture = std::make_shared<WireCapture>();
  WireTapStream<HopStream> stream(std::move(connection), capture);

  auto built = CORV_TRY_CO(build_request_headers(
      RequestHeadInput{&request, false, forward.has_value(), forward ? forward->proxy_authorization : std::nullopt}));
  const std::size_t body_size = built.body ? built.body->size() : 0;
  // Framing is ours, in lower case like every other name (the library would title-case
  // it), and only when the user chose none: a request must never carry both
  // `Content-Length` and `Transfer-Encoding` (RFC 9112 section 6.2). A user's
  // `Transfer-Encoding: chunked` makes the library send the body in chunks.
  if ((body_size > 0 || method_expects_body(built.method)) && !built.headers.contains("content-length") &&
      !built.headers.contains("transfer-encoding")) {
    built.headers.insert("content-length", std::to_string(body_size));
  }
  response.request_headers = built.headers.pairs();

  http::request<http::string_body> message;
  message.method_string(built.method);
  message.target(built.target);
  message.version(11);
  try {
    for (const auto& [name, value] : response.request_headers) message.insert(name, value);
  } catch (const std::exception& e) {
    co_return make_error(CoreErrorKind::InvalidConfig, fmt::format("Could not build request: {}", e.what()));
  }
  if (built.body) message.body() = *built.body;

  const auto sent_at = Clock::now();
  emit_telemetry_event(context, "Request Sent", fmt::format("{} {} (HTTP/1.1)", request.method, request.url.href()),
                       body_size);
  if (auto [ec, n] = co_await http::async_write(stream, message, asio::as_tuple(asio::use_awaitable)); ec) {
    co_return no_response(ec);
  }

  // The response head; interim answers (1xx other than 101) are skipped.
  // Beast reads as much as the buffer has room for: room for 64 KiB keeps reads large.
  boost::beast::flat_buffer buffer;
  buffer.reserve(kReadBufferBytes);
  std::optional<Http1ResponseParser> parser;
  for (;;) {
    parser.emplace();
    limit_response_parser(*parser, request.method == "HEAD");
    if (auto [ec, n] = co_await http::async_read_header(stream, buffer, *parser, asio::as_tuple(asio::use_awaitable)); ec) {
      co_return no_response(ec);
    }
    if (parser->status >= 100 && parser->status < 200 && parser->status != 101) continue;
    break;
  }
  const auto head_at = Clock::now();
  response.status = static_cast<std::uint16_t>(parser->status);
  response.version = parser->version == 10 ? "HTTP/1.0" : "HTTP/1.1";
  response.headers = std::move(parser->headers);
  emit_telemetry_event(context, "Waiting (TTFB)", fmt::format("{} {}", response.status, canonical_reason(response.status)),
                       0);

  // The body: shown live while it arrives when the response qualifies, else read whole;
  // either way kept up to the cap.
  const std::uint64_t limit = request.network.max_body_bytes;
  // A known length is reserved at once (up to the cap), so the body is never regrown.
  std::optional<std::uint64_t> known_length;
  if (const auto length = parser->content_length(); length && !parser->is_done()) {
    known_length = *length;
    response.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit)));
    capture->expect_received(*length);
  }
  std::optional<LiveStream> live =
      LiveStream::open(request, response.status, response.headers, response.version, head_at);
  if (live) {
    // A large body of known length that fits is handled as a body read whole is: its
    // room is made (so it stays where it is while the pieces fill it), its pages are
    // faulted in ahead of the pieces on a thread of their own, and it is hashed as it
    // arrives. A download (progress only, no events from its bytes) is also read straight
    // into that room.
    const bool fits = known_length && *known_length <= limit && response.body.empty();
    const bool placed = fits && live->state().mode == StreamMode::Download && !parser->chunked();
    if (placed) {
      response.body.resize_and_overwrite(static_cast<std::size_t>(*known_length), [](char*, std::size_t size) { return size; });
    }
    std::optional<BackgroundPrefault> prefault;
    std::optional<BackgroundSha256> hasher;
    if (fits && *known_length >= kHashWhileReadingBytes) {
      prefault.emplace(response.body.data(), static_cast<std::size_t>(*known_length));
      hasher.emplace(response.body.data(), static_cast<std::size_t>(*known_length), 0);
    }
    using namespace asio::experimental::awaitable_operators;
    // The producer, the loop and its timer share the socket: they run on the execution's
    // strand (the engine runs every execution on one).
    // (The executor is named before use: a co_await inside a call's arguments is not safe
    // with this compiler.)
    const auto executor = co_await asio::this_coro::executor;
    auto inputs = std::make_shared<LiveBodyInputs>(executor);
    auto stop_reading = [&stream] { stream.inner().close(); };
    BackgroundSha256* hashing = hasher ? &*hasher : nullptr;
    LiveBodyOutcome outcome;
    if (placed) {
      outcome = co_await (produce_placed_http1_body(stream, buffer, *parser, response.body.data(),
                                                    response.body.size(), inputs) &&
                          read_live_body(*live, inputs, response.body, limit, response.warnings, stop_reading, hashing));
      response.body.resize(outcome.placed_bytes);
    } else {
      outcome = co_await (produce_http1_body(stream, buffer, *parser, inputs) &&
                          read_live_body(*live, inputs, response.body, limit, response.warnings, stop_reading, hashing));
    }
    if (outcome.abandoned) co_return make_error(CoreErrorKind::Cancelled, "The request was cancelled before it finished");
    response.body_truncated = outcome.end.truncated;
    const auto end_at = Clock::now();
    // Only a body that arrived whole has its digest (finish gives none otherwise).
    if (hasher && !outcome.end.interrupted && !outcome.end.truncated && !outcome.end.read_error) {
      response.body_sha256 = hasher->finish();
    }
    if (auto warning = live->close(outcome.end, response.body.size(), end_at)) {
      response.warnings.push_back(std::move(*warning));
    }
    co_return finish_http1_exchange(stream, std::move(response), capture, context, sent_at, head_at, end_at);
  }
  // What the head's read already parsed of the body comes first.
  {
    const std::string& early = parser->pending_body;
    const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(early.size(), limit));
    response.body.append(early.data(), keep);
    parser->cut = keep < early.size();
    parser->pending_body.clear();
    parser->pending_body.shrink_to_fit();
  }
  parser->keep_body_in(response.body, limit);
  std::optional<BackgroundSha256> hasher;
  const auto failed = co_await read_sized_body(stream, buffer, *parser, response.body, hasher, limit);
  if (failed) {
    co_return make_error(CoreErrorKind::NetworkError, fmt::format("Response body read failed: {}", failed.message()));
  }
  while (!parser->cut && !parser->is_done() && !parser->body_complete) {
    auto [ec, n] = co_await http::async_read_some(stream, buffer, *parser, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      co_return make_error(CoreErrorKind::NetworkError, fmt::format("Response body read failed: {}", ec.message()));
    }
  }
  if (parser->cut) {
    response.body_truncated = true;
    response.warnings.push_back(fmt::format("Response body exceeded {} MB and was truncated", limit / (1024 * 1024)));
  }
  const auto end_at = Clock::now();
  // The hash's last steps come after the last byte's instant, so that the download is the
  // reads alone; the body has not moved or changed since they ended.
  if (hasher) response.body_sha256 = hasher->finish();
  co_return finish_http1_exchange(stream, std::move(response), capture, context, sent_at, head_at, end_at);
}

}  // namespace corvanite
