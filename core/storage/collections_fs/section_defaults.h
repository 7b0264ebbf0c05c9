#pragma once
// The tests that decide which sections a collection document leaves out: a section is
// written only when it holds something other than its defaults. Texts compare byte for
// byte. The authentication sections' tests are shared with the JSON forms
// (core/models/auth_section_defaults.h).

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/models/auth_section_defaults.h"
#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"

namespace corvanite {

bool websocket_settings_is_default(const WebSocketSettings& settings);
bool grpc_settings_is_default(const GrpcSettings& settings);
bool graphql_settings_is_default(const GraphqlSettings& settings);
bool mqtt_settings_is_default(const MqttSettings& settings);
bool socketio_settings_is_default(const SocketIoSettings& settings);

//! A protocol section's member written as nothing: null, or an empty "disabled_" path list.
bool section_member_left_out(std::string_view key, const nlohmann::ordered_json& value);

}  // namespace corvanite
