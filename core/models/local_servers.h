#pragma once
// The ports and registry ids of the application's local servers, in one place: the
// built-in test server's fixed port, and the ports the other servers report while none
// of them runs (their settings' defaults).

#include <cstdint>
#include <string_view>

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

//! The scheme the desktop window loads the app's own pages under; the local servers take
//! it as an origin of the app (kept apart from the request alias "corvanite://").
inline constexpr std::string_view kAppPageScheme = "corvanite-app";

//! The servers' ids in the engine's registry of local servers.
inline constexpr std::string_view kTestServerId = "test-server";
inline constexpr std::string_view kDemoGrpcServerId = "demo-grpc";
inline constexpr std::string_view kDemoMqttBrokerId = "demo-mqtt-broker";
inline constexpr std::string_view kProxyServerId = "proxy";
inline constexpr std::string_view kWebhookServerId = "webhook";

}  // namespace corvanite
