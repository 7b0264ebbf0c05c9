#pragma once
// The YAML writers of the keys and sections of collection documents: the same keys, in the
// same order and with the same omissions as the TOML writers, as block mappings and
// sequences. Records are written from their field tables; inside a record an empty path
// list (a key starting with `disabled_`) is left out and an absent optional value is not
// written. A writer fails only when the emitter does (a text that is not UTF-8).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/models/grpc_graphql_settings.h"
#include "core/models/mqtt_settings.h"
#include "core/models/network_settings.h"
#include "core/models/rows.h"
#include "core/models/socketio_settings.h"
#include "core/models/websocket_settings.h"
#include "core/reader/record_reader.h"
#include "core/storage/collections_fs/yaml_emitter.h"

namespace corvanite {

//! A JSON value (`reader::to_json` of a record or list) as a YAML node, by the rules above.
YamlStatus yaml_write_json(YamlEmitter& out, const nlohmann::ordered_json& value);

template <reader::DescribedRecord R>
YamlStatus yaml_write_record_field(YamlEmitter& out, std::string_view key, const R& record) {
  if (auto written = out.key(key); !written) return written;
  return yaml_write_json(out, reader::to_json(record));
}

template <reader::DescribedEnum E>
YamlStatus yaml_write_enum_field(YamlEmitter& out, std::string_view key, E value) {
  if (auto written = out.key(key); !written) return written;
  return out.name(describe_enum(reader::tag<E>{}).names[static_cast<std::size_t>(value)]);
}

YamlStatus yaml_write_str_field(YamlEmitter& out, std::string_view key, std::string_view value);
//! `params`, `headers` or `url_encoded`: a block sequence of mappings, `[]` when empty.
YamlStatus yaml_write_key_value_rows(YamlEmitter& out, std::string_view key, const std::vector<KeyValueRow>& rows);
YamlStatus yaml_write_form_data_fields(YamlEmitter& out, const std::vector<FormDataField>& fields);
YamlStatus yaml_write_string_list_field(YamlEmitter& out, std::string_view key, const std::vector<std::string>& values);
YamlStatus yaml_write_body_mode(YamlEmitter& out, BodyMode mode);
YamlStatus yaml_write_raw_language(YamlEmitter& out, RawBodyLanguage language);
YamlStatus yaml_write_protocol(YamlEmitter& out, RequestProtocol protocol);
YamlStatus yaml_write_network_settings(YamlEmitter& out, const NetworkSettings& settings);
YamlStatus yaml_write_websocket_settings(YamlEmitter& out, const WebSocketSettings& settings);
YamlStatus yaml_write_grpc_settings(YamlEmitter& out, const GrpcSettings& settings);
YamlStatus yaml_write_graphql_settings(YamlEmitter& out, const GraphqlSettings& settings);
YamlStatus yaml_write_mqtt_settings(YamlEmitter& out, const MqttSettings& settings);
YamlStatus yaml_write_socketio_settings(YamlEmitter& out, const SocketIoSettings& settings);

}  // namespace corvanite
