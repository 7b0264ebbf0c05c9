#pragma once
// The TOML writers of the keys and sections of collection documents. Each appends one key
// to the table under construction. Records are written from their field tables, so a
// section holds the record's keys in declared order; inside a record an empty path list
// (a key starting with `disabled_`) is left out and an absent optional value is not
// written. No content makes these writers fail.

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
#include "core/storage/collections_fs/toml_printer.h"

namespace corvanite {

//! The table of a record given as its JSON object (`reader::to_json`), by the rules above.
TomlTable toml_table_of_record(const nlohmann::ordered_json& record);
//! One key with a JSON value: texts, booleans, unsigned integers, lists of texts, lists
//! of records (an array of tables; `[]` when empty) and records (a table).
void toml_put_json(TomlTable& table, std::string_view key, const nlohmann::ordered_json& value);

template <reader::DescribedRecord R>
void toml_put_record(TomlTable& table, std::string_view key, const R& record) {
  table.put_table(key, toml_table_of_record(reader::to_json(record)));
}

template <reader::DescribedEnum E>
void toml_put_enum(TomlTable& table, std::string_view key, E value) {
  table.put_text(key, describe_enum(reader::tag<E>{}).names[static_cast<std::size_t>(value)]);
}

//! `params`, `headers` or `url_encoded`: an array of tables, `key = []` when empty.
void toml_put_key_value_rows(TomlTable& table, std::string_view key, const std::vector<KeyValueRow>& rows);
void toml_put_form_data_fields(TomlTable& table, const std::vector<FormDataField>& fields);
void toml_put_string_list(TomlTable& table, std::string_view key, const std::vector<std::string>& values);
void toml_put_body_mode(TomlTable& table, BodyMode mode);
void toml_put_raw_language(TomlTable& table, RawBodyLanguage language);
void toml_put_protocol(TomlTable& table, RequestProtocol protocol);
//! Writes nothing when the settings are absent.
void toml_put_network_settings(TomlTable& table, const std::optional<NetworkSettings>& settings);
void toml_put_websocket_settings(TomlTable& table, const WebSocketSettings& settings);
void toml_put_grpc_settings(TomlTable& table, const GrpcSettings& settings);
void toml_put_graphql_settings(TomlTable& table, const GraphqlSettings& settings);
void toml_put_mqtt_settings(TomlTable& table, const MqttSettings& settings);
void toml_put_socketio_settings(TomlTable& table, const SocketIoSettings& settings);

}  // namespace corvanite
