#pragma once
// The task that runs one gRPC call to its end on the call's own connection: it sends the
// request messages, reads the response head, messages and trailers, obeys the commands
// of the tab (send, half-close, cancel), ends the call at its local deadline, and reports
// all of it through the call's batch. It ends with one `closed` event, then closes the
// connection and takes its call out of the registry. Asio-heavy: include only in the
// invoke code.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/protocols/grpc/call/call_events.h"
#include "core/protocols/grpc/call/call_registry.h"
#include "core/protocols/grpc/call_request.h"
#include "core/protocols/grpc/wire/connection.h"

namespace google::protobuf {
class Descriptor;
}  // namespace google::protobuf

namespace corvanite {

//! A local deadline ends the call this long after the deadline the server was given.
inline constexpr std::chrono::milliseconds kGrpcDeadlineGrace{250};

//! What the call task owns for its whole life.
struct GrpcCallStart {
  std::string session_id;
  std::uint64_t call_id = 0;
  GrpcEndpoint endpoint;
  GrpcMetadata metadata;
  std::uint32_t deadline_ms = 0;  //!< 0: no deadline
  GrpcConnection connection;
  std::string service;  //!< full name
  std::string method;
  bool client_streaming = false;
  const google::protobuf::Descriptor* input_type = nullptr;
  const google::protobuf::Descriptor* output_type = nullptr;
  std::shared_ptr<const GrpcDescriptorSet> descriptors;  //!< keeps the types alive
  std::optional<std::string> first_message;               //!< unary and server streaming
  GrpcEventSink sink;
  std::shared_ptr<GrpcCallRegistry> registry;
  //! Called once after the end of a call whose messages came to kLargeWorkBytes or more:
  //! the engine hands the memory their decoding used back (off the call's thread).
  std::function<void()> after_large_call;
};

//! The local CANCELLED status with `message`.
GrpcStatusInfo cancelled_status(std::string message);

//! Runs the call to its end; the results are the events and the registry entry's removal.
boost::asio::awaitable<void> grpc_call_task(GrpcCallStart start, LiveReceiver<GrpcCallCommand> commands);

}  // namespace corvanite
