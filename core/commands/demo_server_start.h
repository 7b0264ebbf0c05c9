#pragma once
// The commands that start a built-in demo server and answer its URL: the demo gRPC server
// and the demo MQTT broker, each through the send context's first-use hook, so that a
// command and a send that reaches the server first start one and the same slot.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"

namespace corvanite {

struct SendContext;

//! Starts the demo gRPC server unless it runs and answers "grpc://localhost:" and its port.
boost::asio::awaitable<Result<std::string>> grpc_start_demo_server(const SendContext& engine);

//! Starts the demo MQTT broker unless it runs and answers "mqtt://localhost:" and its port.
Result<std::string> mqtt_start_demo_broker(const SendContext& engine);

}  // namespace corvanite
