#pragma once
// The HTTP/2 connection of a gRPC call and the calls made on it. A call's connection is
// its own: name resolution, proxy, TCP and TLS come from the shared transport connector
// (ALPN "h2" only), then the HTTP/2 client starts with prior knowledge. One task on one
// strand reads and writes the connection for its whole life; calls reach it through
// posted work and hear from it through their own event queue, so nothing waits by
// polling. Asio-heavy: include only where calls are made.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/http/hop_types.h"
#include "core/http/tls/tls_inspection.h"
#include "core/models/network_settings.h"
#include "core/protocols/grpc/call_request.h"
#include "core/protocols/grpc/wire/status.h"

namespace corvanite {

class Runtime;
class GrpcH2Link;

//! An open connection. Dropping it (or close()) ends the connection task; calls made on
//! it then end with a transport status.
class GrpcConnection {
 public:
  GrpcConnection() = default;
  GrpcConnection(GrpcConnection&&) noexcept = default;
  GrpcConnection& operator=(GrpcConnection&&) noexcept;
  ~GrpcConnection();

  void close();
  //! Closes the connection once the frames already queued (a stream reset, say) are
  //! written.
  void close_after_writes();

  //! The request sender; copies start their calls on the same connection.
  std::shared_ptr<GrpcH2Link> sender;
  std::string remote_addr;
  std::optional<TlsInspection> tls;
  std::uint64_t dns_lookup_us = 0;
  std::uint64_t tcp_connect_us = 0;
  std::uint64_t proxy_tunnel_us = 0;
  std::uint64_t tls_handshake_us = 0;
  std::uint64_t h2_handshake_us = 0;
  std::vector<std::string> warnings;
};

//! Opens the connection: the transport with ALPN "h2", the ALPN warning when TLS chose
//! something else (the preface goes out all the same), the preface and the client's
//! settings written, the connection task started.
boost::asio::awaitable<Result<GrpcConnection>> grpc_h2_connect(Runtime& runtime, GrpcEndpoint endpoint,
                                                               NetworkSettings network, std::string passphrase);

//! grpc_h2_connect under `timeout_ms` (0: no limit): NetworkError "Timed out after {} ms
//! connecting to {}" when the limit passes first; whatever was opened is closed.
boost::asio::awaitable<Result<GrpcConnection>> grpc_connect_with_timeout(Runtime& runtime, GrpcEndpoint endpoint,
                                                                         NetworkSettings network,
                                                                         std::string passphrase,
                                                                         std::uint32_t timeout_ms);

//! None while the connection is open; the transport status once it has closed.
std::optional<GrpcRawStatus> grpc_sender_ready(const std::shared_ptr<GrpcH2Link>& sender);

//! What a call reports, in this order: at most one Head, Messages, then one Status
//! (after which it reports that Status again).
struct GrpcCallEvent {
  enum class Kind : std::uint8_t { Head, Message, Status };
  Kind kind = Kind::Status;
  std::uint16_t http_status = 0;     //!< Head
  std::vector<HeaderPair> headers;   //!< Head: the response's header rows
  std::string message;               //!< Message: the bytes, decompressed
  GrpcRawStatus status;              //!< Status
};

//! A call's events that its consumer has not taken yet are held up to this many (or this
//! many message bytes); beyond that the connection stops reading until half are taken.
inline constexpr std::size_t kGrpcHeldEvents = 1024;
inline constexpr std::uint64_t kGrpcHeldBytes = 4ull * 1024 * 1024;

struct GrpcCallSpec {
  std::string path;  //!< ":path": the endpoint's path prefix and "/service/method"
  GrpcMetadata metadata;
  std::uint32_t deadline_ms = 0;  //!< sent as grpc-timeout; 0 sends none
  std::uint64_t max_message_bytes = 67'108'864;  //!< both directions
};

class GrpcCall {
 public:
  struct State;
  explicit GrpcCall(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~GrpcCall();
  GrpcCall(const GrpcCall&) = delete;
  GrpcCall& operator=(const GrpcCall&) = delete;

  //! Queues one message (framed here); a message over the limit ends the call with
  //! code 11. False when the sending side is closed (the message is dropped).
  bool send(std::string message);
  //! Ends the request body after the queued messages; later sends are dropped.
  void close_send();
  //! Resets the stream (RST_STREAM CANCEL); the call then ends with a local CANCELLED.
  void cancel();
  //! The next event; waits for it.
  boost::asio::awaitable<GrpcCallEvent> next();
  //! The next event when one is there (after the Status, that Status again).
  std::optional<GrpcCallEvent> try_next();
  //! Whether try_next has an event.
  bool has_event() const;
  //! Calls `wake` (on the connection's strand) after each new event, and at once when one
  //! is already waiting: for a consumer that waits on several sources.
  void wake_on_event(std::function<void()> wake);

 private:
  std::shared_ptr<State> state_;
};

//! Starts a call on the connection: the request head is queued at once; messages follow
//! through send(). A closed connection gives a call whose first event is its status.
std::unique_ptr<GrpcCall> grpc_start_call(const std::shared_ptr<GrpcH2Link>& sender, GrpcCallSpec spec);

}  // namespace corvanite
