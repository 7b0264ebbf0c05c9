#include "core/models/export_json.h"

#include "core/reader/json_writer.h"

namespace corvanite {

namespace {

//! Writes one record compactly by its field table, then lays it out at the writer's depth:
//! only one record's text is held at a time.
template <class T>
void write_laid_out(reader::PrettyJsonWriter& w, const T& value) {
  reader::JsonWriter compact(reader::DoubleForm::Decimal, 2048);
  reader::Codec<T>::write(compact, value);
  w.compact_value(compact.str());
}

}  // namespace

void export_request(reader::PrettyJsonWriter& w, std::span<const RequestTabState> requests) {
  for (const auto& request : requests) write_laid_out(w, request);
}

void export_auth_config(reader::PrettyJsonWriter& w, const AuthConfig& auth) {
  write_laid_out(w, auth);
}

void export_network_settings(reader::PrettyJsonWriter& w, const NetworkSettings& network) {
  write_laid_out(w, network);
}

void json_pretty_write_method_field(reader::PrettyJsonWriter& w, HttpMethod method) {
  w.key("method");
  w.text(reader::name_of(method));
}

void json_pretty_write_key_value_rows_field(reader::PrettyJsonWriter& w, std::string_view key,
                                            std::span<const KeyValueRow> rows) {
  w.key(key);
  w.begin_array();
  for (const auto& row : rows) write_laid_out(w, row);
  w.end_array();
}

void json_pretty_write_body_language_field(reader::PrettyJsonWriter& w, std::string_view key,
                                           RawBodyLanguage language) {
  w.key(key);
  w.text(reader::name_of(language));
}

}  // namespace corvanite
