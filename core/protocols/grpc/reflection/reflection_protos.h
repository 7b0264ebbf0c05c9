#pragma once
// The published gRPC Server Reflection definitions (grpc/reflection/v1 and v1alpha of
// Debian's grpc-proto), embedded at build time.

#include <string_view>

namespace corvanite {

extern const std::string_view kReflectionV1ProtoText;
extern const std::string_view kReflectionV1alphaProtoText;

}  // namespace corvanite
