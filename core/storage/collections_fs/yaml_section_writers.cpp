#include "core/storage/collections_fs/yaml_section_writers.h"

#include "core/storage/collections_fs/section_defaults.h"

namespace corvanite {

YamlStatus yaml_write_json(YamlEmitter& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::string:
      return out.text(value.get_ref<const std::string&>());
    case Type::boolean:
      return out.boolean(value.get<bool>());
    case Type::number_unsigned:
    case Type::number_integer:
      return out.integer(value.get<std::uint64_t>());
    case Type::object: {
      CORV_TRY(out.begin_mapping());
      for (const auto& [key, member] : value.items()) {
        if (section_member_left_out(key, member)) continue;
        CORV_TRY(out.key(key));
        CORV_TRY(yaml_write_json(out, member));
      }
      return out.end_mapping();
    }
    case Type::array: {
      CORV_TRY(out.begin_sequence(value.empty()));
      for (const auto& item : value) CORV_TRY(yaml_write_json(out, item));
      return out.end_sequence();
    }
    default:
      return {};  // the collection records hold no other kind of value
  }
}

YamlStatus yaml_write_str_field(YamlEmitter& out, std::string_view key, std::string_view value) {
  CORV_TRY(out.key(key));
  return out.text(value);
}

YamlStatus yaml_write_key_value_rows(YamlEmitter& out, std::string_view key, const std::vector<KeyValueRow>& rows) {
  CORV_TRY(out.key(key));
  return yaml_write_json(out, reader::to_json(rows));
}

YamlStatus yaml_write_form_data_fields(YamlEmitter& out, const std::vector<FormDataField>& fields) {
  CORV_TRY(out.key("form_data"));
  return yaml_write_json(out, reader::to_json(fields));
}

YamlStatus yaml_write_string_list_field(YamlEmitter& out, std::string_view key,
                                        const std::vector<std::string>& values) {
  CORV_TRY(out.key(key));
  CORV_TRY(out.begin_sequence(values.empty()));
  for (const auto& item : values) CORV_TRY(out.text(item));
  return out.end_sequence();
}

YamlStatus yaml_write_body_mode(YamlEmitter& out, BodyMode mode) {
  return yaml_write_enum_field(out, "body_mode", mode);
}
YamlStatus yaml_write_raw_language(YamlEmitter& out, RawBodyLanguage language) {
  return yaml_write_enum_field(out, "raw_language", language);
}
YamlStatus yaml_write_protocol(YamlEmitter& out, RequestProtocol protocol) {
  return yaml_write_enum_field(out, "protocol", protocol);
}

YamlStatus yaml_write_network_settings(YamlEmitter& out, const NetworkSettings& settings) {
  return yaml_write_record_field(out, "network", settings);
}
YamlStatus yaml_write_websocket_settings(YamlEmitter& out, const WebSocketSettings& settings) {
  return yaml_write_record_field(out, "websocket", settings);
}
YamlStatus yaml_write_grpc_settings(YamlEmitter& out, const GrpcSettings& settings) {
  return yaml_write_record_field(out, "grpc", settings);
}
YamlStatus yaml_write_graphql_settings(YamlEmitter& out, const GraphqlSettings& settings) {
  return yaml_write_record_field(out, "graphql", settings);
}
YamlStatus yaml_write_mqtt_settings(YamlEmitter& out, const MqttSettings& settings) {
  return yaml_write_record_field(out, "mqtt", settings);
}
YamlStatus yaml_write_socketio_settings(YamlEmitter& out, const SocketIoSettings& settings) {
  return yaml_write_record_field(out, "socketio", settings);
}

}  // namespace corvanite
