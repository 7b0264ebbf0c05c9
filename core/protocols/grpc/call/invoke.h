#pragma once
// Starting a tab's gRPC call and steering it: `grpc_invoke` prepares the request, finds
// the method, encodes the one request message of unary and server-streaming methods,
// starts the demo server when the address names it, opens the call's own connection and
// answers once it is open, leaving the call to its task; the stream commands send more
// messages, half-close, cancel, and list the tabs that have a call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/http/tls/tls_inspection.h"
#include "core/models/request_tab.h"
#include "core/models/rows.h"
#include "core/protocols/grpc/call/call_events.h"
#include "core/protocols/grpc/descriptors.h"
#include "core/reader/record_reader.h"

namespace corvanite {

struct ProtocolContext;

//! Time spent opening the connection, in microseconds.
struct GrpcTiming {
  std::uint64_t dns_lookup_us = 0;
  std::uint64_t tcp_connect_us = 0;
  std::uint64_t proxy_tunnel_us = 0;
  std::uint64_t tls_handshake_us = 0;
  std::uint64_t h2_handshake_us = 0;
  std::uint64_t total_us = 0;  //!< from just before the connect to the info's making
  bool operator==(const GrpcTiming&) const = default;
};

//! A call that has started (the connection is open).
struct GrpcCallInfo {
  std::string session_id;
  std::string call_id;  //!< decimal
  std::string url;      //!< http(s)://host:port, with the address's path prefix
  std::string path;     //!< "/package.Service/Method"
  GrpcMethodKind kind = GrpcMethodKind::Unary;
  std::string input_type;
  std::string output_type;
  std::vector<KeyValueRow> request_metadata;
  std::string remote_addr;
  std::optional<TlsInspection> tls;
  GrpcTiming timing;
  std::uint32_t deadline_ms = 0;
  std::vector<std::string> warnings;  //!< the request's, then the connection's
  double started_at_ms = 0;           //!< Unix epoch milliseconds
};

//! The reply of a send on a streaming call.
struct GrpcSendResult {
  std::uint32_t bytes = 0;  //!< the encoded message, clipped to u32
  std::vector<std::string> unresolved_variables;
  bool operator==(const GrpcSendResult&) const = default;
};

CORV_DECLARE_RECORD(GrpcTiming);
CORV_DECLARE_RECORD(GrpcCallInfo);
CORV_DECLARE_RECORD(GrpcSendResult);

//! The largest message `grpc_send` takes (64 MiB).
inline constexpr std::uint64_t kGrpcMaxSendBytes = 67'108'864;

//! `grpc_invoke`: starts the tab's call (the tab's earlier call is stopped once the
//! request and its message have been checked) and answers once its connection is open.
//! Cancelled "Call cancelled while connecting" when a cancel or a newer invoke of the tab
//! came first.
boost::asio::awaitable<Result<GrpcCallInfo>> grpc_invoke_core(ProtocolContext engine, RequestTabState tab,
                                                              GrpcEventSink sink);

//! `grpc_send`: the message's `{{variables}}` resolved, encoded with the call's input
//! type, and queued on the tab's open client- or bidi-streaming call. Reads the
//! database: run it on the blocking pool.
Result<GrpcSendResult> grpc_send(const ProtocolContext& engine, std::string_view session_id, std::string_view message,
                                 std::optional<std::string> note);

//! `grpc_end_stream`: half-closes the tab's open call; false when there is none or its
//! sending side was already closed. InvalidConfig "Still connecting" while it connects.
Result<bool> grpc_end_stream(const ProtocolContext& engine, std::string_view session_id);

//! `grpc_cancel`: cancels the tab's call or stops its connect; false when it had none.
Result<bool> grpc_cancel(const ProtocolContext& engine, std::string_view session_id);

//! `grpc_open_calls`: the tabs with a connecting or open call, in byte order.
Result<std::vector<std::string>> grpc_open_calls(const ProtocolContext& engine);

}  // namespace corvanite
