#pragma once
// The ports of the application's local servers, in one place: the built-in test server's
// fixed port, and the ports the other servers report while none of them runs (their
// settings' defaults).

#include <cstdint>

namespace corvanite {

//! The built-in test server listens here unless a test asks for another port.
inline constexpr std::uint16_t kDebugServerPort = 45123;
//! The capture proxy's default listening port.
inline constexpr std::uint16_t kDefaultProxyPort = 8888;
//! The webhook receiver's default listening port.
inline constexpr std::uint16_t kDefaultWebhookPort = 45125;
//! The demo gRPC server listens here unless a test asks for another port.
inline constexpr std::uint16_t kDemoGrpcPort = 45124;
//! The demo MQTT broker listens here unless a test asks for another port.
inline constexpr std::uint16_t kDemoMqttBrokerPort = 45127;
//! The first port a new mock server is offered; reported while there is no mock server.
inline constexpr std::uint16_t kFirstMockPort = 45126;

}  // namespace corvanite
