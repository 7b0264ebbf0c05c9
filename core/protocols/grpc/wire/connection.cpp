/*
 * Carries gRPC calls over one HTTP/2 connection. Connecting opens the transport, writes the HTTP/2
 * preface and starts a link whose reader and writer coroutines share one session on a strand. A
 * call's methods post their work to that strand: framed messages go into the body queue, through
 * the session and out by the writer. Bytes read go through the session and the frame reader and
 * become events in a locked queue, from which the consumer takes them on its own thread. A full
 * queue pauses the reader, and the first status given to end_call ends the call.
 */
#include "core/protocols/grpc/wire/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "core/http/hop_stream.h"
#include "core/http/http2/h2_session.h"
#include "core/http/send_request.h"
#include "core/http/status_reason.h"
#include "core/http/transport_connect.h"
#include "core/protocols/grpc/wire/call_head.h"
#include "core/protocols/grpc/wire/framing.h"
#include "core/runtime/runtime.h"
#include "core/runtime/task_deadline.h"

namespace corvanite {

namespace asio = boost::asio;
using Strand = asio::strand<asio::any_io_executor>;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

std::uint64_t micros_since(std::chrono::steady_clock::time_point start) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  return us.count() < 0 ? 0 : static_cast<std::uint64_t>(us.count());
}

// A TLS stream cut without its closing message is treated like a plain end of file: to the user
// both mean that the server hung up.
std::string io_text(const boost::system::error_code& ec) {
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return "connection closed by the server";
  return ec.message();
}

// The first exact match, as a view into `headers`; empty when the name is missing, which callers
// cannot tell from an empty value.
std::string_view header_value(const std::vector<HeaderPair>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

//! A status the framing or the transport made while the answer streamed in.
GrpcRawStatus framing_status(const GrpcFrameError& error) {
  GrpcRawStatus status;
  status.code = error.code;
  status.message = error.message;
  return status;
}

}  // namespace

// Shared by the GrpcCall, the link's `calls_` and the handlers posted to the strand, so it
// outlives the GrpcCall while work is pending. State and link hold each other while the call is
// open; taking the call out of `calls_` when it ends breaks that cycle.
struct GrpcCall::State {
  // Room for one wake-up is enough, because next() looks at the queue again after each one.
  explicit State(const asio::any_io_executor& executor) : signal(executor, 1) {}

  // The consumer's side, locked.
  std::mutex mutex;
  std::deque<GrpcCallEvent> events;
  std::uint64_t held_bytes = 0;  //!< message bytes in `events`
  //! The connection stopped reading because `events` was full; the consumer resumes it.
  bool reading_paused = false;
  // Stays set after the Status event has been taken, so that later reads get the status again
  // instead of waiting for ever.
  std::optional<GrpcRawStatus> final_status;
  Signal signal;
  std::function<void()> on_event;  //!< the consumer's wake, besides `signal`
  std::atomic<bool> send_closed{false};

  // The connection's side, touched on its strand only.
  std::shared_ptr<GrpcH2Link> link;
  GrpcCallSpec spec;
  std::int32_t stream_id = 0;
  std::shared_ptr<H2BodyQueue> body = std::make_shared<H2BodyQueue>();
  bool head_seen = false;
  bool ended = false;
  std::string encoding;
  std::string context;  //!< the HTTP status as the framing texts quote it
  std::optional<GrpcFrameReader> reader;

  // Runs on the strand. The callback is copied under the lock but called after it is released,
  // since it may well call try_next, which locks the same mutex.
  void push(GrpcCallEvent event) {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex);
      if (event.kind == GrpcCallEvent::Kind::Status) final_status = event.status;
      held_bytes += event.message.size();
      events.push_back(std::move(event));
      wake = on_event;
    }
    // Fails when the channel already holds a wake-up, which does no harm: that one is still to be
    // received.
    signal.try_send(boost::system::error_code{});
    if (wake) wake();
  }

  //! Whether the events not taken yet fill the hand-over (the connection's reader then
  //! pauses until the consumer has taken half). Marks the pause.
  bool pause_when_full() {
    // Test and mark happen under the lock that take_front's callers hold, so the consumer cannot
    // drain the queue between them and leave the reader paused with nobody to resume it.
    std::lock_guard lock(mutex);
    const bool full = events.size() >= kGrpcHeldEvents || held_bytes >= kGrpcHeldBytes;
    if (full) reading_paused = true;
    return full;
  }

  //! The oldest event, taken under the lock; the reader is resumed once half is taken.
  GrpcCallEvent take_front();
};

// Once start() has run, the session, `calls_` and `finishing_` belong to the strand. Methods meant
// for other threads post to it, holding a shared pointer to the link; failure() uses a mutex
// instead because it must answer at once.
class GrpcH2Link : public std::enable_shared_from_this<GrpcH2Link> {
 public:
  GrpcH2Link(HopStream stream, std::unique_ptr<H2ClientSession> session, std::string scheme, std::string authority)
      : stream_(std::move(stream)),
        strand_(asio::make_strand(asio::any_io_executor(stream_.get_executor()))),
        wake_(strand_),
        resume_(strand_),
        session_(std::move(session)),
        scheme_(std::move(scheme)),
        authority_(std::move(authority)) {}

  const Strand& strand() const { return strand_; }

  //! A consumer took enough of a full hand-over: the reader goes on (on the strand).
  void resume_reading() {
    asio::post(strand_, [self = shared_from_this()] { self->resume_.cancel(); });
  }

  //! Writes the preface and the client's settings (before the task starts).
  asio::awaitable<Result<void>> handshake() {
    // Only writes; it does not wait for the server's settings, which the read loop receives later.
    // It runs off the strand and so must be finished before start().
    std::string out;
    if (auto collected = session_->collect_output(out); !collected) co_return collected;
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return make_error(CoreErrorKind::NetworkError, io_text(ec));
    co_return Result<void>{};
  }

  // The coroutine owns a reference to the link, so the link lives until both loops have ended,
  // even when no sender is left.
  void start() {
    asio::co_spawn(strand_, run(shared_from_this()), asio::detached);
  }

  //! Ends the connection once what is queued has been written (a stream's reset among it).
  void finish() {
    asio::post(strand_, [self = shared_from_this()] {
      self->finishing_ = true;
      self->wake_writer();
    });
  }

  void abort() {
    // Unlike finish(), does not wait for queued output: the open calls end with this text and the
    // stream is closed at once.
    asio::post(strand_, [self = shared_from_this()] {
      self->fail(H2Failure{false, 0, "connection closed by Corvanite", {}});
      self->stream_.close();
    });
  }

  std::optional<H2Failure> failure() {
    std::lock_guard lock(failure_mutex_);
    return failure_;
  }

  // The strand's operations below.

  void open_call(const std::shared_ptr<GrpcCall::State>& call) {
    // The connection may have failed after the call was posted. No stream exists yet, so end_call
    // only delivers the status.
    if (auto failed = failure()) {
      end_call(*call, describe_h2_error(H2Failure{true, 0, "connection was not ready", {}}));
      return;
    }
    H2RequestHead head{"POST", scheme_, authority_, call->spec.path,
                       grpc_request_headers(call->spec.metadata, call->spec.deadline_ms), nullptr, call->body};
    auto id = session_->submit(head);
    if (!id) {
      GrpcRawStatus status;
      status.code = kGrpcInternal;
      status.message = id.error().message;
      status.local = true;
      end_call(*call, std::move(status));
      return;
    }
    call->stream_id = *id;
    // From here the reader finds the call by its stream; the entry also keeps the call's state
    // alive until end_call or fail removes it.
    calls_[*id] = call;
    wake_writer();
  }

  void body_changed(GrpcCall::State& call) {
    if (call.ended) return;
    // New pieces or the closing of the body are not noticed by themselves: the session has to be
    // told to look at the queue again, and a sleeping writer to collect the result.
    session_->resume(call.stream_id);
    wake_writer();
  }

  //! Ends the call with `status` (once), resetting its stream when it is still open.
  void end_call(GrpcCall::State& call, GrpcRawStatus status) {
    // The first status wins. The destructor of GrpcCall cancels every time, also after a regular
    // end, and relies on this test to change nothing then.
    if (call.ended) return;
    call.ended = true;
    GrpcCallEvent event;
    event.kind = GrpcCallEvent::Kind::Status;
    event.status = std::move(status);
    call.push(std::move(event));
    // Zero when the request was never submitted or when fail() has cleared it; there is then no
    // stream to reset and no map entry to remove.
    if (call.stream_id != 0) {
      session_->cancel(call.stream_id);
      session_->forget(call.stream_id);
      calls_.erase(call.stream_id);
      wake_writer();
    }
    resume_.cancel();  // a reader paused for this call goes on
  }

 private:
  static asio::awaitable<void> run(std::shared_ptr<GrpcH2Link> self) {
    using namespace asio::experimental::awaitable_operators;
    // The operator ends as soon as one loop returns and cancels the other, so a failed write also
    // stops a read that is waiting for the server.
    co_await (self->read_loop() || self->write_loop());
    self->stream_.close();
  }

  asio::awaitable<void> read_loop() {
    std::array<char, 64 * 1024> input;
    for (;;) {
      auto [ec, n] = co_await stream_.async_read_some(asio::buffer(input), asio::as_tuple(asio::use_awaitable));
      if (ec) {
        fail(library_failure_or(io_text(ec)));
        co_return;
      }
      auto fed = session_->feed(std::string_view(input.data(), n));
      if (!fed) {
        fail(H2Failure{false, session_->connection_failure_code(), fed.error().message, {}});
        co_return;
      }
      // Comes before the wants_read test below, so calls completed by the last bytes end with
      // their own status and not with that of the closing connection.
      dispatch();
      wake_writer();
      if (!session_->wants_read()) {
        fail(library_failure_or(session_->connection_failure()));
        co_return;
      }
      // A call whose consumer is behind holds the reading: what the server sends next
      // waits in the socket and the server's send window, not in this process.
      while (any_call_full()) {
        // The timer never expires; it serves as a signal that cancel() gives. No signal is lost:
        // resume_reading posts to this strand, so its cancel can run only after the wait has
        // begun.
        resume_.expires_at(asio::steady_timer::time_point::max());
        auto [waited] = co_await resume_.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)waited;
        // The wake may come from fail() instead of a consumer, and reading on would be pointless
        // then.
        if (failure()) co_return;
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
      }
    }
  }

  // One slow consumer holds up all calls of the connection, as they share the socket. The search
  // stops at the first full call; others are found and marked when the reader tests again after
  // its wake.
  bool any_call_full() {
    for (auto& [id, call] : calls_) {
      if (call->pause_when_full()) return true;
    }
    return false;
  }

  asio::awaitable<void> write_loop() {
    std::string output;
    for (;;) {
      // Output is drained before the failure and finishing tests are reached, so a stream reset
      // queued just before finish() still goes out.
      output.clear();
      if (auto collected = session_->collect_output(output); !collected) {
        fail(H2Failure{false, session_->connection_failure_code(), collected.error().message, {}});
        co_return;
      }
      if (!output.empty()) {
        auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(output), asio::as_tuple(asio::use_awaitable));
        if (ec) {
          fail(library_failure_or(io_text(ec)));
          co_return;
        }
        // Other strand work may have queued more during the write, so collect again before
        // thinking of sleep.
        continue;
      }
      if (failure()) co_return;
      if (finishing_) {
        fail(H2Failure{false, 0, "connection closed by Corvanite", {}});
        co_return;
      }
      // Nothing suspends between finding no output and starting this wait, so a wake-up on the
      // strand cannot fall in between and be missed.
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  // Without a waiting writer this does nothing, which is enough: a busy writer collects once more
  // before it sleeps.
  void wake_writer() { wake_.cancel(); }

  H2Failure library_failure_or(std::string text) {
    // A protocol failure known to the session explains more than the socket error that tends to
    // follow it, so it takes the place of `text`.
    if (session_->connection_failure_code() != 0) {
      return H2Failure{false, session_->connection_failure_code(), session_->connection_failure(), {}};
    }
    return H2Failure{false, 0, std::move(text), {}};
  }

  //! The connection is over: every open call ends with the transport's status.
  void fail(H2Failure failure) {
    {
      std::lock_guard lock(failure_mutex_);
      // Keeps the first cause: the loops may call fail() again while they wind down after an
      // abort, and that must not replace the reason.
      if (!failure_) failure_ = failure;
    }
    // The map is emptied and each stream number cleared before the calls end, so end_call neither
    // changes the map being walked nor resets streams on a dead connection.
    auto calls = std::move(calls_);
    calls_.clear();
    resume_.cancel();
    for (auto& [id, call] : calls) {
      call->stream_id = 0;
      end_call(*call, broken_call_status(*call, failure));
    }
    // Lets a sleeping writer wake, see the failure and return.
    wake_writer();
  }

  static GrpcRawStatus broken_call_status(const GrpcCall::State& call, const H2Failure& failure) {
    if (!call.head_seen) return describe_h2_error(failure);
    // After the head the answer was cut off: the status of a lost connection.
    GrpcRawStatus status;
    status.code = kGrpcUnknown;
    status.message = "error reading a body from connection";
    status.source = h2_failure_text(failure);
    status.local = true;
    return status;
  }

  void dispatch() {
    // A copy, because advance may end a call and thereby erase it from `calls_` during the walk.
    // The copied pointers also keep each state alive until its turn is over.
    std::vector<std::shared_ptr<GrpcCall::State>> open;
    open.reserve(calls_.size());
    for (auto& [id, call] : calls_) open.push_back(call);
    for (auto& call : open) advance(*call);
  }

  // One read can bring the head, messages and the end of a stream together, so the stages are
  // tried in that order in a single pass. Messages received whole are handed over before a failure
  // or status is reported.
  void advance(GrpcCall::State& call) {
    H2Stream* stream = session_->stream(call.stream_id);
    if (!stream || call.ended) return;
    if (!call.head_seen && stream->head_done && !on_head(call, *stream)) return;
    if (call.head_seen && !stream->body_pending.empty()) {
      call.reader->feed(stream->body_pending);
      stream->body_pending.clear();
      for (;;) {
        auto next = call.reader->next();
        if (!next) return end_call(call, framing_status(next.error()));
        // Two layers: an error ends the call, while an empty optional means that the reader needs
        // more bytes for the next message and keeps what it has.
        if (!next->has_value()) break;
        auto payload = grpc_frame_payload(std::move(**next), call.encoding, call.spec.max_message_bytes,
                                          kGrpcClientFrameTexts, call.context);
        if (!payload) return end_call(call, framing_status(payload.error()));
        GrpcCallEvent event;
        event.kind = GrpcCallEvent::Kind::Message;
        event.message = std::move(*payload);
        call.push(std::move(event));
      }
    }
    if (!stream->closed) return;
    if (stream->failure) {
      return end_call(call, broken_call_status(call, H2Failure{false, 0, *stream->failure, {}}));
    }
    if (!call.head_seen) {
      return end_call(call, describe_h2_error(H2Failure{false, 0, "stream closed before the response head", {}}));
    }
    // Asked before the trailers are read, so an error about the body's end is not hidden behind an
    // OK status in them.
    if (auto finished = call.reader->finish(); !finished) return end_call(call, framing_status(finished.error()));
    if (auto status = grpc_status_from_headers(stream->trailers)) return end_call(call, std::move(*status));
    // Without a gRPC status in the trailers, the HTTP status has to provide one.
    end_call(call, grpc_status_from_http(stream->status));
  }

  //! The response head: a trailers-only answer, an HTTP error, an encoding that cannot be
  //! read, or the head of a streaming answer. False when the call ended here.
  bool on_head(GrpcCall::State& call, H2Stream& stream) {
    call.head_seen = true;
    const std::vector<HeaderPair> headers = stream.headers.pairs();
    auto head_event = [&] {
      GrpcCallEvent event;
      event.kind = GrpcCallEvent::Kind::Head;
      event.http_status = stream.status;
      event.headers = headers;
      return event;
    };
    // A status already in the head means that no messages follow. With OK the consumer still gets
    // a Head event first; with an error it gets the status alone. Tested before the HTTP status,
    // so a gRPC status in a non-200 answer wins.
    if (auto status = grpc_status_from_headers(headers)) {
      if (status->code == kGrpcOk) {
        call.push(head_event());
        end_call(call, GrpcRawStatus{});
      } else {
        end_call(call, std::move(*status));
      }
      return false;
    }
    if (stream.status != 200) {
      end_call(call, grpc_status_from_http(stream.status));
      return false;
    }
    // Empty when the server names no encoding.
    call.encoding = std::string(header_value(headers, "grpc-encoding"));
    if (!grpc_encoding_supported(call.encoding)) {
      GrpcRawStatus status;
      status.code = kGrpcUnimplemented;
      status.message = fmt::format("Content is compressed with `{}` which isn't supported", call.encoding);
      status.metadata.append("grpc-accept-encoding", std::string(kGrpcAcceptEncoding));
      end_call(call, std::move(status));
      return false;
    }
    call.context = fmt::format("{} {}", stream.status, canonical_reason(stream.status));
    // Must be set whenever this returns true: advance dereferences the reader for any open call
    // whose head was seen.
    call.reader.emplace(call.spec.max_message_bytes, kGrpcClientFrameTexts, call.context);
    call.push(head_event());
    return true;
  }

  // Declared before `strand_`, which takes its executor from this member; the constructor's
  // parameter has been moved from by then.
  HopStream stream_;
  Strand strand_;
  asio::steady_timer wake_;
  asio::steady_timer resume_;  //!< the paused reader's wait
  std::unique_ptr<H2ClientSession> session_;
  std::string scheme_;
  std::string authority_;
  std::unordered_map<std::int32_t, std::shared_ptr<GrpcCall::State>> calls_;
  bool finishing_ = false;  //!< close once the output is written
  std::mutex failure_mutex_;
  std::optional<H2Failure> failure_;
};

// The connection held so far is closed first. Moving the sender leaves `other` without one, so its
// destructor does not abort the connection just taken over.
GrpcConnection& GrpcConnection::operator=(GrpcConnection&& other) noexcept {
  if (this != &other) {
    close();
    sender = std::move(other.sender);
    remote_addr = std::move(other.remote_addr);
    tls = std::move(other.tls);
    dns_lookup_us = other.dns_lookup_us;
    tcp_connect_us = other.tcp_connect_us;
    proxy_tunnel_us = other.proxy_tunnel_us;
    tls_handshake_us = other.tls_handshake_us;
    h2_handshake_us = other.h2_handshake_us;
    warnings = std::move(other.warnings);
  }
  return *this;
}

GrpcConnection::~GrpcConnection() { close(); }

void GrpcConnection::close() {
  if (sender) sender->abort();
  sender.reset();
}

// Giving up the sender here is what lets the writes finish: the destructor's close() then finds
// none and does not abort.
void GrpcConnection::close_after_writes() {
  if (sender) sender->finish();
  sender.reset();
}

asio::awaitable<Result<GrpcConnection>> grpc_h2_connect(Runtime& runtime, GrpcEndpoint endpoint,
                                                        NetworkSettings network, std::string passphrase) {
  std::vector<std::string> alpn{std::string("h2")};
  HopNetwork hop_network = hop_network_from_settings(network);
  auto connected = co_await connect_transport(runtime, std::move(alpn), endpoint.host, std::move(hop_network),
                                              std::move(passphrase), endpoint.port, endpoint.tls);
  if (!connected) co_return std::unexpected(std::move(connected).error());
  TransportConnection transport = std::move(*connected);
  std::vector<std::string> warnings = std::move(transport.warnings);
  // Only a warning: a server may speak HTTP/2 without announcing it, and if not, the calls will
  // show it.
  if (transport.tls && transport.tls->alpn.value_or("") != "h2") {
    warnings.push_back(fmt::format(
        "The server did not negotiate HTTP/2 over TLS (ALPN: {}); gRPC needs HTTP/2, trying anyway.",
        transport.tls->alpn.value_or("none")));
  }

  const auto h2_start = std::chrono::steady_clock::now();
  std::string host = endpoint.host;
  // Brackets are removed and added again below, so both spellings give one authority: "[::1]" and
  // "::1" with port 50051 become "[::1]:50051".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto session = H2ClientSession::create();
  const bool ipv6 = host.find(':') != std::string::npos;
  std::string authority = ipv6 ? "[" + host + "]" : host;
  authority += ":" + std::to_string(endpoint.port);
  std::shared_ptr<GrpcH2Link> link;
  // A session that could not be created takes the same error path as a failed write of the
  // preface.
  Result<void> handshake = session ? Result<void>{} : std::unexpected(session.error());
  if (session) {
    link = std::make_shared<GrpcH2Link>(std::move(transport.stream), std::move(*session),
                                        endpoint.tls ? "https" : "http", authority);
    handshake = co_await link->handshake();
  }
  if (!handshake) {
    const GrpcRawStatus status = describe_h2_error(H2Failure{false, 0, handshake.error().message, {}});
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("HTTP/2 handshake with {}:{} failed: {}", host, endpoint.port, status.message));
  }
  GrpcConnection out;
  out.h2_handshake_us = micros_since(h2_start);
  // Only after the handshake, since the write loop uses the same stream and two writes must not
  // overlap.
  link->start();
  out.sender = std::move(link);
  out.remote_addr = std::move(transport.remote_addr);
  out.tls = std::move(transport.tls);
  out.dns_lookup_us = transport.dns_lookup_us;
  out.tcp_connect_us = transport.tcp_connect_us;
  out.proxy_tunnel_us = transport.proxy_tunnel_us;
  out.tls_handshake_us = transport.tls_handshake_us;
  out.warnings = std::move(warnings);
  co_return out;
}

asio::awaitable<Result<GrpcConnection>> grpc_connect_with_timeout(Runtime& runtime, GrpcEndpoint endpoint,
                                                                  NetworkSettings network, std::string passphrase,
                                                                  std::uint32_t timeout_ms) {
  if (timeout_ms == 0) {
    co_return co_await grpc_h2_connect(runtime, std::move(endpoint), std::move(network), std::move(passphrase));
  }
  // Taken now because the endpoint is moved away below, while the timeout text still needs it.
  const std::string shown = grpc_endpoint_display_url(endpoint);
  // A connection that still completes after the limit is dropped, which closes it.
  auto connect = grpc_h2_connect(runtime, std::move(endpoint), std::move(network), std::move(passphrase));
  std::string failure_text = "the connect task failed";
  // On the caller's lane, so that the connection's socket belongs to the thread that runs
  // its call.
  boost::asio::io_context& lane = runtime.send_lane(co_await asio::this_coro::executor);
  auto result = co_await await_task_with_deadline_on(lane, std::move(connect), timeout_ms, std::move(failure_text));
  // An empty outer result is taken as the limit having passed; otherwise the inner one carries the
  // connect's own success or error.
  if (result) co_return std::move(*result);
  co_return make_error(CoreErrorKind::NetworkError, fmt::format("Timed out after {} ms connecting to {}", timeout_ms, shown));
}

// No value means ready, at this moment only: open_call tests for a failure again on the strand.
std::optional<GrpcRawStatus> grpc_sender_ready(const std::shared_ptr<GrpcH2Link>& sender) {
  if (!sender) return describe_h2_error(H2Failure{false, 0, "connection closed", {}});
  if (auto failure = sender->failure()) return describe_h2_error(*failure);
  return std::nullopt;
}

// Returns at once, before the stream exists; a call that cannot be opened reports it through its
// Status event. `sender` must not be null.
std::unique_ptr<GrpcCall> grpc_start_call(const std::shared_ptr<GrpcH2Link>& sender, GrpcCallSpec spec) {
  auto state = std::make_shared<GrpcCall::State>(sender->strand());
  state->link = sender;
  state->spec = std::move(spec);
  // Posted before the caller gets the GrpcCall, so the strand runs open_call ahead of any send,
  // close or cancel.
  asio::post(sender->strand(), [state] { state->link->open_call(state); });
  return std::make_unique<GrpcCall>(state);
}

GrpcCall::~GrpcCall() { cancel(); }

// True means queued, not sent. A message that cannot be framed ends the whole call with the
// framing error as its status, and later sends return false.
bool GrpcCall::send(std::string message) {
  if (state_->send_closed.load()) return false;
  auto framed = grpc_frame_message(message, state_->spec.max_message_bytes, kGrpcClientFrameTexts);
  if (!framed) {
    state_->send_closed = true;
    asio::post(state_->link->strand(), [state = state_, status = framing_status(framed.error())]() mutable {
      state->link->end_call(*state, std::move(status));
    });
    return false;
  }
  asio::post(state_->link->strand(), [state = state_, bytes = std::move(*framed)]() mutable {
    // The call may have ended between the post and this turn on the strand; the message is then
    // dropped.
    if (state->ended || state->body->closed) return;
    state->body->pieces.push_back(std::move(bytes));
    state->link->body_changed(*state);
  });
  return true;
}

void GrpcCall::close_send() {
  // The exchange lets only the first caller close the body; after a cancel or a failed send this
  // does nothing. Answers can still arrive afterwards.
  if (state_->send_closed.exchange(true)) return;
  asio::post(state_->link->strand(), [state = state_] {
    state->body->closed = true;
    state->link->body_changed(*state);
  });
}

// Does not wait. Unless the call has already ended, the consumer still receives a Status event,
// behind any messages not yet taken.
void GrpcCall::cancel() {
  state_->send_closed = true;
  asio::post(state_->link->strand(), [state = state_] {
    state->link->end_call(*state, describe_h2_error(H2Failure{true, 0, "the call was cancelled", {}}));
  });
}

// The caller must hold the mutex and have checked that `events` is not empty. Resuming only at
// half of both limits keeps the reader from stopping and starting with every event; resume_reading
// merely posts, so calling it under the lock cannot block.
GrpcCallEvent GrpcCall::State::take_front() {
  GrpcCallEvent event = std::move(events.front());
  events.pop_front();
  held_bytes -= event.message.size();
  if (reading_paused && events.size() <= kGrpcHeldEvents / 2 && held_bytes <= kGrpcHeldBytes / 2) {
    reading_paused = false;
    link->resume_reading();
  }
  return event;
}

// No value means nothing has arrived yet. Once the queue is empty after the end, each call returns
// the final status anew.
std::optional<GrpcCallEvent> GrpcCall::try_next() {
  std::lock_guard lock(state_->mutex);
  if (!state_->events.empty()) return state_->take_front();
  if (state_->final_status) {
    GrpcCallEvent event;
    event.status = *state_->final_status;
    return event;
  }
  return std::nullopt;
}

bool GrpcCall::has_event() const {
  std::lock_guard lock(state_->mutex);
  return !state_->events.empty() || state_->final_status.has_value();
}

void GrpcCall::wake_on_event(std::function<void()> wake) {
  bool waiting = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->on_event = wake;
    // Read under the lock that installs the callback, so an event is either seen here or pushed
    // later with the callback in place. An event that was already waiting triggers the wake at
    // once, on the caller's thread.
    waiting = !state_->events.empty() || state_->final_status.has_value();
  }
  if (waiting && wake) wake();
}

asio::awaitable<GrpcCallEvent> GrpcCall::next() {
  for (;;) {
    if (auto event = try_next()) co_return std::move(*event);
    // A wake-up may be left over from an event already taken by try_next, hence the loop: only the
    // queue decides whether to return.
    co_await state_->signal.async_receive(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace corvanite
