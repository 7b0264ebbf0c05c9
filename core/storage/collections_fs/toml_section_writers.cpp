/*
 * Turns collection records into TOML tables by way of their JSON form. `reader::to_json` gives an
 * ordered object, `toml_table_of_record` walks its members, and `toml_put_json` maps each value to
 * a `put_` call, calling back into `toml_table_of_record` for nested records. Key order survives
 * because the JSON type keeps insertion order and the table appends.
 */
#include "core/storage/collections_fs/toml_section_writers.h"

#include "core/storage/collections_fs/section_defaults.h"

namespace corvanite {

TomlTable toml_table_of_record(const nlohmann::ordered_json& record) {
  TomlTable table;
  for (const auto& [key, value] : record.items()) {
    // An empty `disabled_` list disappears here, while an empty list under another key is kept and
    // written as `[]`.
    if (!section_member_left_out(key, value)) toml_put_json(table, key, value);
  }
  return table;
}

void toml_put_json(TomlTable& table, std::string_view key, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::string:
      table.put_text(key, value.get_ref<const std::string&>());
      return;
    case Type::boolean:
      table.put_bool(key, value.get<bool>());
      return;
    // Both integer kinds are stored unsigned, so a record's numbers must be zero or more.
    case Type::number_unsigned:
    case Type::number_integer:
      table.put_integer(key, value.get<std::uint64_t>());
      return;
    case Type::object:
      table.put_table(key, toml_table_of_record(value));
      return;
    case Type::array:
      // The first element decides for the whole array, so arrays must not mix records and texts.
      // An empty array has no element to ask and goes down the text path, which prints the same
      // `[]` as an array of tables without rows.
      if (!value.empty() && value.front().is_object()) {
        std::vector<TomlTable> rows;
        rows.reserve(value.size());
        for (const auto& row : value) rows.push_back(toml_table_of_record(row));
        table.put_table_array(key, std::move(rows));
      } else {
        std::vector<std::string> texts;
        texts.reserve(value.size());
        for (const auto& item : value) texts.push_back(item.get<std::string>());
        table.put_text_list(key, std::move(texts));
      }
      return;
    default:
      return;  // the collection records hold no other kind of value
  }
}

// The key itself skips the left-out test, so an empty row list is still written. Members inside
// each row do go through it.
void toml_put_key_value_rows(TomlTable& table, std::string_view key, const std::vector<KeyValueRow>& rows) {
  toml_put_json(table, key, reader::to_json(rows));
}

void toml_put_form_data_fields(TomlTable& table, const std::vector<FormDataField>& fields) {
  toml_put_json(table, "form_data", reader::to_json(fields));
}

void toml_put_string_list(TomlTable& table, std::string_view key, const std::vector<std::string>& values) {
  table.put_text_list(key, values);
}

void toml_put_body_mode(TomlTable& table, BodyMode mode) { toml_put_enum(table, "body_mode", mode); }
void toml_put_raw_language(TomlTable& table, RawBodyLanguage language) {
  toml_put_enum(table, "raw_language", language);
}
void toml_put_protocol(TomlTable& table, RequestProtocol protocol) { toml_put_enum(table, "protocol", protocol); }

void toml_put_network_settings(TomlTable& table, const std::optional<NetworkSettings>& settings) {
  if (settings) toml_put_record(table, "network", *settings);
}

// No section writer here tests for defaults: settings that equal their defaults still produce a
// section, so leaving one out is the caller's decision.
void toml_put_websocket_settings(TomlTable& table, const WebSocketSettings& settings) {
  toml_put_record(table, "websocket", settings);
}
void toml_put_grpc_settings(TomlTable& table, const GrpcSettings& settings) {
  toml_put_record(table, "grpc", settings);
}
void toml_put_graphql_settings(TomlTable& table, const GraphqlSettings& settings) {
  toml_put_record(table, "graphql", settings);
}
void toml_put_mqtt_settings(TomlTable& table, const MqttSettings& settings) {
  toml_put_record(table, "mqtt", settings);
}
void toml_put_socketio_settings(TomlTable& table, const SocketIoSettings& settings) {
  toml_put_record(table, "socketio", settings);
}

}  // namespace corvanite
