#include "core/storage/collections_fs/section_defaults.h"

namespace corvanite {

// Every record compares member by member (`operator==` = default); its default
// constructor holds exactly the defaults the documents leave out.

bool websocket_settings_is_default(const WebSocketSettings& settings) { return settings == WebSocketSettings{}; }
bool grpc_settings_is_default(const GrpcSettings& settings) { return settings == GrpcSettings{}; }
bool graphql_settings_is_default(const GraphqlSettings& settings) { return settings == GraphqlSettings{}; }
bool mqtt_settings_is_default(const MqttSettings& settings) { return settings == MqttSettings{}; }
bool socketio_settings_is_default(const SocketIoSettings& settings) { return settings == SocketIoSettings{}; }

bool section_member_left_out(std::string_view key, const nlohmann::ordered_json& value) {
  if (value.is_null()) return true;
  return key.starts_with("disabled_") && value.is_array() && value.empty();
}

}  // namespace corvanite
