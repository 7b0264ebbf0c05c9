#pragma once
// The requests the gRPC benches send to the gRPC++ test server (grpc.testing.TestService,
// its descriptors read from Debian's grpc-proto files).

#include <cstdint>
#include <string>
#include <utility>

#include "core/models/request_tab.h"

namespace corvanite::bench {

//! `tab` pointed at the test server on `port`: `method` with the JSON `message`.
inline RequestTabState grpc_test_service_tab(RequestTabState tab, std::uint16_t port, std::string method,
                                             std::string message) {
  tab.protocol = RequestProtocol::Grpc;
  tab.url = "grpc://127.0.0.1:" + std::to_string(port);
  tab.auth.type = AuthType::None;
  tab.grpc.source = GrpcDescriptorSource::ProtoFiles;
  tab.grpc.proto_files = {"/usr/share/grpc-proto/grpc/testing/test.proto"};
  tab.grpc.import_paths = {"/usr/share/grpc-proto"};
  tab.grpc.service = "grpc.testing.TestService";
  tab.grpc.method = std::move(method);
  tab.grpc.message = std::move(message);
  return tab;
}

//! The StreamingOutputCall request for a stream of `count` messages of 16 bytes.
inline std::string small_stream_request(int count) {
  std::string parameters = R"({"responseParameters": [)";
  for (int i = 0; i < count; ++i) parameters += i == 0 ? R"({"size": 16})" : R"(, {"size": 16})";
  parameters += "]}";
  return parameters;
}

}  // namespace corvanite::bench
