#pragma once
// A request tab's MQTT connection: the tab prepared like every send (effective auth and
// network settings, variables), the broker read from its URL, the client id, login, Last
// Will and filters decided, the demo broker started when the URL points at it, and the
// live connect run with the MQTT handshake and session.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/models/auth_config.h"
#include "core/error.h"
#include "core/models/request_tab.h"
#include "core/protocols/live/live_sessions.h"
#include "core/protocols/live/live_types.h"

namespace corvanite {

struct ProtocolContext;

//! The login an auth type gives: the username, the password, and a warning for a scheme
//! MQTT does not use. `mqtt_username` is the tab's resolved MQTT username.
struct MqttCredentials {
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> warning;
};
MqttCredentials mqtt_credentials(const AuthConfig& auth, const std::vector<KeyValueRow>& headers,
                                 const std::string& mqtt_username);

//! The engine's MQTT registry.
const LiveSessionRegistry& mqtt_session_registry(const ProtocolContext& engine);

//! Opens the tab's session (session id = tab id) and answers once the broker accepted
//! CONNECT; packets, subscription states and the close go to `sink`.
boost::asio::awaitable<Result<LiveConnectInfo>> mqtt_connect_core(ProtocolContext engine, RequestTabState tab,
                                                                  LiveEventSink sink);

}  // namespace corvanite
