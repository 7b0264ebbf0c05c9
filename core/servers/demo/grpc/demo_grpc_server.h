#pragma once
// The built-in demo gRPC server: plaintext HTTP/2 on 127.0.0.1, started on demand at most
// once per engine, serving the demo services to try every kind of gRPC call against.
// Its accept loop, connections and calls run on the engine's runtime and end with it.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"

namespace corvanite {

class Runtime;
struct CoreEngine;
struct GrpcEndpoint;
class DemoGrpcServerSlot;

//! Where the demo gRPC server listens once started.
struct DemoGrpcAddress {
  std::string ip;
  std::uint16_t port = 0;
};

//! An empty slot: the server binds `port` (0: a free one) at its first start.
std::shared_ptr<DemoGrpcServerSlot> new_demo_grpc_server_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port);

//! Starts the server unless it runs and gives its bound address. Concurrent callers wait
//! (without blocking a thread) for one start; a failed start stores nothing, so a later
//! call tries again. NetworkError "Could not start the built-in demo gRPC server on
//! 127.0.0.1:<port>: <reason>. Is another program using port <port>?" when the bind fails.
boost::asio::awaitable<Result<DemoGrpcAddress>> ensure_grpc_demo_server(std::shared_ptr<DemoGrpcServerSlot> slot);

//! The command: starts the server unless it runs and answers "grpc://localhost:" and its
//! port.
boost::asio::awaitable<Result<std::string>> grpc_start_demo_server(const CoreEngine& engine);

//! Before a call or a reflection load: an endpoint naming the demo server (host exactly
//! "localhost" or "127.0.0.1", port 45124) starts it, and is pointed at the port the
//! server is bound to (the same port, unless the engine was given another). Other
//! endpoints are left alone.
boost::asio::awaitable<Result<void>> ensure_demo_for_grpc_target(const CoreEngine& engine, GrpcEndpoint& endpoint);

}  // namespace corvanite
