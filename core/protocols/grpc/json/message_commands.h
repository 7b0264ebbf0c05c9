#pragma once
// The bodies of the two commands that help write a gRPC request message once the services
// are loaded: a sample to start from, and the check of what the editor holds. Both work
// on the engine's loaded descriptors only and never touch the network.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/protocols/grpc/json/message_json.h"

namespace corvanite {

struct ProtocolContext;

inline constexpr std::string_view kDescriptorsNotLoaded =
    "The services are not loaded yet. Click Reflect Services or Import .proto first.";

//! The indented sample request of the method's input type. NotFound kDescriptorsNotLoaded
//! for a key the cache does not hold; the method lookup's errors.
Result<std::string> grpc_sample_message(const ProtocolContext& engine, std::string_view descriptor_key,
                                        std::string_view service, std::string_view method);

//! The message checked against the method's input type with its `{{variables}}` resolved
//! from the active environment and the globals. A message that resolves to another text
//! is checked as typed when it is JSON as typed (positions then match the editor), and the
//! resolved text is checked after that; issues of text the editor does not show carry no
//! position. Reads the database: run it on the blocking pool.
Result<GrpcValidation> grpc_validate_message(const ProtocolContext& engine, std::string_view descriptor_key,
                                             std::string_view service, std::string_view method,
                                             std::string_view message);

}  // namespace corvanite
