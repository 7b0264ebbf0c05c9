#pragma once
// Loading the service descriptors of a running server by gRPC Server Reflection: one
// conversation on the reflection stream of the first version the server answers (v1,
// then v1alpha), which lists the services, fetches the file of each and every import
// still missing, and builds a descriptor pool from them in import order.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <google/protobuf/descriptor.pb.h>

#include "core/error.h"
#include "core/protocols/grpc/call_request.h"
#include "core/protocols/grpc/descriptors.h"
#include "core/protocols/grpc/reflection/reflection_messages.h"
#include "core/protocols/grpc/wire/status.h"

namespace corvanite {

class GrpcH2Link;
class Runtime;

struct ReflectedDescriptors {
  std::shared_ptr<const GrpcDescriptorSet> descriptors;
  std::string version;  //!< "v1" or "v1alpha"
  std::vector<std::string> warnings;
};

//! The largest answer message of the reflection stream (the gRPC framework's default).
inline constexpr std::uint64_t kReflectionMaxMessageBytes = 4'194'304;
//! One run stops at more files, or more bytes of file descriptors, than these: a server
//! naming ever new imports would otherwise keep a run without a time limit going for ever.
inline constexpr std::size_t kReflectionMaxFiles = 10'000;
inline constexpr std::uint64_t kReflectionMaxFileBytes = 67'108'864;

//! The file descriptors of a `file_descriptor_response`, or the text of what the answer
//! is instead: "{CODE} {error_message}", "invalid file descriptor: …", or "unexpected
//! reflection answer (expected file descriptors)".
std::expected<std::vector<google::protobuf::FileDescriptorProto>, std::string> reflection_answer_files(
    const ReflectionResponse& answer);

//! "Server reflection failed: {CODE} {message}" (the space stays when the message is empty).
std::string describe_reflection_status(const GrpcRawStatus& status);
//! NetworkError with the text of describe_reflection_status.
CoreError reflection_status_error(const GrpcRawStatus& status);

//! The `host` of every request: the endpoint's host, an IPv6 literal in brackets.
std::string reflection_host(const GrpcEndpoint& endpoint);

//! Runs the reflection conversation on an open connection (borrowed; each version's call
//! starts on it, and it stays open). `metadata` goes with each call. No time limit of its
//! own.
boost::asio::awaitable<Result<ReflectedDescriptors>> reflect_descriptors(std::shared_ptr<GrpcH2Link> connection,
                                                                         GrpcEndpoint endpoint, GrpcMetadata metadata);

//! One load: a fresh connection for this load only, the conversation, and the connection
//! closed whatever the outcome; the connection's warnings ahead of the reflection's. With
//! `timeout_ms` (0: none) covering it all: NetworkError "Server reflection timed out after
//! {timeout_ms} ms ({display address})".
boost::asio::awaitable<Result<ReflectedDescriptors>> load_descriptors_by_reflection(Runtime& runtime,
                                                                                    const GrpcCallRequest& call);

}  // namespace corvanite
