// The client's task of a forwarded request: the request body passed on as it arrives,
// then the watch of the client while the origin's answer is awaited. It runs beside the
// handler on the connection's strand; the handler ends it and waits for it before the
// request's state goes.

#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/proxy/forward/forward_steps.h"
#include "core/proxy/request_framing.h"
#include "core/runtime/awaitable_tuple.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

//! Bytes the watch's read of the client takes at most: the start of a next request.
constexpr std::size_t kWatchReadBytes = 4096;

// The watch waits for the client's socket to become readable rather than reading it: a
// client mostly sends nothing until its answer comes, and the wait leaves the read (and
// its buffer) to the rare request whose client does send. Only then is the client read:
// bytes of a next request are kept for the connection, in order, and nothing read (a
// close or a reset) is the client's end. Either way the watch ends there. The handler
// cancels the wait, or the read, when the answer's head arrives.

//! What the watch's read of the client brought: bytes are kept for the connection; the
//! client's end cuts the origin's connection short.
template <class Stream>
void take_watch_read(ClientReads<Stream>& client, OriginLink& origin, std::size_t n) {
  client.watching = false;
  client.side.buffer.commit(n);
  if (n == 0 && !client.head_arrived) {
    client.gone = true;
    origin.abort();
  }
}

//! Whether the watch's wait for the client ends the watch without a read: it was
//! cancelled, or the answer's head came meanwhile.
template <class Stream>
bool watch_wait_ends(ClientReads<Stream>& client, const boost::system::error_code& ec) {
  if (!ec && !client.head_arrived) return false;
  client.watching = false;
  return true;
}

//! Watches the client while the answer's head is awaited, once the body has passed.
template <class Stream>
asio::awaitable<void> watch_client(ClientReads<Stream>& client, OriginLink& origin) {
  if (client.head_arrived) co_return;
  client.watching = true;
  auto [wec] = co_await client.side.stream.lowest_layer().async_wait(asio::socket_base::wait_read, kTuple);
  if (watch_wait_ends(client, wec)) co_return;
  auto [ec, n] = co_await client.side.stream.async_read_some(client.side.buffer.prepare(kWatchReadBytes), kTuple);
  take_watch_read(client, origin, n);
}

//! The watch of a request without a body: the client's task is the wait (then the read)
//! alone, whose handler ends it, with no coroutine frame.
template <class Stream>
void start_watch(ClientReads<Stream>& client, OriginLink& origin) {
  client.watching = true;
  // The stream's executor is the connection's strand: the handlers run there.
  client.side.stream.lowest_layer().async_wait(
      asio::socket_base::wait_read,
      [&client, &origin, ending = client.task->ending()](boost::system::error_code wec) mutable {
        if (watch_wait_ends(client, wec)) {
          ending();
          return;
        }
        client.side.stream.async_read_some(
            client.side.buffer.prepare(kWatchReadBytes),
            [&client, &origin, ending = std::move(ending)](boost::system::error_code, std::size_t n) {
              take_watch_read(client, origin, n);
              ending();
            });
      });
}

//! Writes one piece of the body to the origin (none: the body's end); false, with the
//! failure noted on the client's side, when the origin cannot take it.
template <class Stream>
asio::awaitable<bool> write_body_piece(ClientReads<Stream>& client, OriginLink& origin_link, char* data,
                                       std::size_t size) {
  auto& out = origin_link.request;
  out.body().data = data;
  out.body().size = size;
  out.body().more = data != nullptr;
  auto [ec, n] = co_await http::async_write(origin_link.connection->stream, *origin_link.writer, kTuple);
  if (ec == http::error::need_buffer) ec = {};
  if (!ec) co_return true;
  client.body_failed = true;
  if (client.capture) client.capture->fail(ec.message());
  co_return false;
}

//! Passes the request body on as it arrives.
template <class Stream>
asio::awaitable<void> pump_request_body(ClientReads<Stream>& client, OriginLink& origin_link) {
  std::vector<char> chunk = relay_chunk_for(client.request);
  // Room for a whole piece: a buffer no larger than its head would read 512 bytes a time.
  client.side.buffer.reserve(kRelayChunkSize);
  // Each turn reads a piece of the body; the parser ends the loop at the body's end.
  while (!client.request.is_done()) {
    client.request.get().body().data = chunk.data();
    client.request.get().body().size = chunk.size();
    client.side.deadline.arm(client.side.body_timeout);
    auto [ec, n] = co_await http::async_read_some(client.side.stream, client.side.buffer, client.request, kTuple);
    client.side.deadline.disarm();
    if (ec == http::error::need_buffer) ec = {};
    const std::size_t got = chunk.size() - client.request.get().body().size;
    if (got > 0) {
      if (client.capture) client.capture->data(std::string_view(chunk.data(), got));
      const bool written = co_await write_body_piece(client, origin_link, chunk.data(), got);
      if (!written) co_return;
    }
    if (ec) {
      client.body_failed = true;
      client.body_malformed = is_malformed_body_error(ec);
      if (client.capture) client.capture->fail(ec.message());
      origin_link.abort();
      co_return;
    }
  }
  // The last, empty piece ends the body towards the origin.
  const bool ended = co_await write_body_piece(client, origin_link, nullptr, 0);
  if (!ended) co_return;
  if (client.capture) client.capture->end();
  client.body_passed = true;
}

//! The pump, whose unexpected exception (logged by the task) also cuts the origin's
//! connection short, so that the request ends instead of waiting for a body that stopped.
template <class Stream>
asio::awaitable<void> pump_request_body_guarded(ClientReads<Stream>& client, OriginLink& origin) {
  std::exception_ptr escaped;
  try {
    co_await pump_request_body(client, origin);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (!escaped) co_return;
  client.body_failed = true;
  origin.abort();
  std::rethrow_exception(escaped);
}

//! The body passed on, then the client watched.
template <class Stream>
asio::awaitable<void> pump_then_watch(ClientReads<Stream>& client, OriginLink& origin) {
  // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
  auto pumping = pump_request_body_guarded(client, origin);
  co_await std::move(pumping);
  if (!client.body_passed || !client.side.watch_until_answer) co_return;
  auto watching = watch_client(client, origin);
  co_await std::move(watching);
}

}  // namespace

template <class Stream>
void start_client_task(ClientReads<Stream>& client, OriginLink& origin, bool has_body,
                       const asio::any_io_executor& executor) {
  // The head was the whole request of one without a body: only the client to watch, from
  // the first wait for the answer on.
  if (!has_body) {
    client.body_passed = true;
    return;
  }
  client.task.emplace(executor, pump_then_watch(client, origin));
}

template <class Stream>
void watch_client_while_waiting(ClientReads<Stream>& client, OriginLink& origin,
                                const asio::any_io_executor& executor) {
  if (client.task || !client.side.watch_until_answer || client.head_arrived) return;
  client.task.emplace(executor);
  start_watch(client, origin);
}

template <class Stream>
void end_client_watch(ClientReads<Stream>& client) {
  client.head_arrived = true;
  if (client.watching) client.cancel_reads();
}

template <class Stream>
asio::awaitable<void> finish_client_task(ClientReads<Stream>& client) {
  client.head_arrived = true;
  if (!client.task || client.task->ended()) co_return;
  client.cancel_reads();
  co_await client.task->join();
}

#define CORV_CLIENT_SIDE_FOR(Stream)                                                                         \
  template void start_client_task(ClientReads<Stream>&, OriginLink&, bool, const asio::any_io_executor&);    \
  template void watch_client_while_waiting(ClientReads<Stream>&, OriginLink&, const asio::any_io_executor&); \
  template void end_client_watch(ClientReads<Stream>&);                                                      \
  template asio::awaitable<void> finish_client_task(ClientReads<Stream>&);
CORV_CLIENT_SIDE_FOR(asio::ip::tcp::socket)
CORV_CLIENT_SIDE_FOR(InterceptedTlsStream)
#undef CORV_CLIENT_SIDE_FOR

}  // namespace corvanite
