#pragma once
// Protobuf for the gRPC tests: messages written by hand (varints and fields) and a pool
// of the error-detail type the status tests decode.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/protocols/grpc/descriptors.h"

namespace corvanite::testing {

inline std::string varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

//! A length-delimited field (strings, bytes, messages).
inline std::string field_bytes(int number, std::string_view bytes) {
  return varint(static_cast<std::uint64_t>(number) << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}

inline std::string field_varint(int number, std::uint64_t value) {
  return varint(static_cast<std::uint64_t>(number) << 3) + varint(value);
}

//! A pool holding google.rpc.BadRequest as google/rpc/error_details.proto declares it.
inline Result<std::shared_ptr<const GrpcDescriptorSet>> error_details_pool() {
  return compile_proto_texts({{"google/rpc/error_details.proto", R"(syntax = "proto3";
package google.rpc;
message BadRequest {
  message FieldViolation {
    string field = 1;
    string description = 2;
  }
  repeated FieldViolation field_violations = 1;
}
)"}},
                             {"google/rpc/error_details.proto"});
}

//! BadRequest {field_violations {field: "name" description: "must not be empty"}} as the
//! details decoder writes it.
inline constexpr std::string_view kBadRequestJson =
    "{\n  \"fieldViolations\": [\n    {\n      \"field\": \"name\",\n      \"description\": \"must not be "
    "empty\"\n    }\n  ]\n}";

}  // namespace corvanite::testing
