#pragma once
// Which WebSocket session a test-server upgrade leads to.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvanite {

struct DebugWsEcho {};
struct DebugWsTicker {
  std::uint64_t count = 0;  //!< ticks before the server closes; 0 = no end
  std::chrono::milliseconds interval{1000};
};
struct DebugWsGraphql {};
struct DebugWsSocketIo {
  std::uint8_t eio = 4;  //!< Engine.IO version, 3 or 4
  std::chrono::milliseconds ping_interval{25000};
};

using DebugWsEndpoint = std::variant<DebugWsEcho, DebugWsTicker, DebugWsGraphql, DebugWsSocketIo>;

//! An accepted handshake: what the 101 answer carries and which session follows.
struct DebugWsStart {
  DebugWsEndpoint endpoint;
  std::string accept;                  //!< sec-websocket-accept value
  std::optional<std::string> protocol;  //!< the chosen sub-protocol, if any
  bool legacy_graphql_ws = false;      //!< the chosen sub-protocol is "graphql-ws"
};

}  // namespace corvanite
