#pragma once
// The built-in demo gRPC server: plaintext HTTP/2 on 127.0.0.1, started on demand at most
// once per engine, serving the demo services to try every kind of gRPC call against.
// It runs on the local-server spine: stopping it closes its connections and calls.

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/servers/local_server_address.h"

namespace corvanite {

class LocalServer;
class Runtime;

//! Where the demo gRPC server listens once started.
using DemoGrpcAddress = LocalServerAddress;

//! The demo server's slot: it binds `port` (0: a free one) at its first start.
std::shared_ptr<LocalServer> new_demo_grpc_server_slot(std::shared_ptr<Runtime> runtime, std::uint16_t port);

//! Starts the server unless it runs and gives its bound address. The demo descriptors
//! are compiled on the blocking pool first (once per process); concurrent callers bind
//! once; a failed start stores nothing, so a later call tries again. NetworkError "Could
//! not start the built-in demo gRPC server on 127.0.0.1:<port>: <reason>. Is another
//! program using port <port>?" when the bind fails.
boost::asio::awaitable<Result<DemoGrpcAddress>> ensure_grpc_demo_server(std::shared_ptr<LocalServer> slot);

}  // namespace corvanite
