/*
 * Describes the two row records to the generic reader and gives typed entry points for reading
 * rows, methods, body modes and raw body languages. The readers differ in target type and in read
 * mode: stored documents use ReadMode::Stored, command arguments ReadMode::Command. The matchers
 * skip value trees and work on a bare key or name.
 */
#include "core/models/rows.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;
using reader::ReadMode;

const reader::RecordSpec<KeyValueRow>& describe_record(reader::tag<KeyValueRow>) {
  // A row must carry both `key` and `value`, even when the value is empty text. An unknown key
  // matches as 5, the number of rows here.
  static constexpr std::array kFields{
      CORV_FIELD(KeyValueRow, id, Presence::MayBeAbsent),
      CORV_FIELD(KeyValueRow, key, Presence::Required),
      CORV_FIELD(KeyValueRow, value, Presence::Required),
      CORV_FIELD(KeyValueRow, description, Presence::MayBeAbsent),
      CORV_FIELD(KeyValueRow, enabled, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<KeyValueRow> kSpec{
      "KeyValueRow", kFields, "A toggleable key-value row used in Query Params, Headers, and Form fields."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(KeyValueRow)

const reader::RecordSpec<FormDataField>& describe_record(reader::tag<FormDataField>) {
  // Unlike KeyValueRow, only `key` is required, so a field without a `value` can still be read.
  // With six rows, an unknown key matches as 6.
  static constexpr std::array kFields{
      CORV_FIELD(FormDataField, id, Presence::MayBeAbsent),
      CORV_FIELD(FormDataField, key, Presence::Required),
      CORV_FIELD(FormDataField, value, Presence::MayBeAbsent),
      CORV_FIELD(FormDataField, is_file, Presence::MayBeAbsent),
      CORV_FIELD(FormDataField, description, Presence::MayBeAbsent),
      CORV_FIELD(FormDataField, enabled, Presence::MayBeAbsent),
  };
  static constexpr reader::RecordSpec<FormDataField> kSpec{
      "FormDataField", kFields, "One `multipart/form-data` field. When `is_file` is true, `value` is a local file path."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(FormDataField)

Result<std::vector<KeyValueRow>> parse_key_value_rows(std::string_view text) {
  // Starts from JSON text, so it can fail on syntax as well as on shape; content_to_key_value_rows
  // takes a value that is already parsed.
  return reader::read_json_text<std::vector<KeyValueRow>>(text, ReadMode::Stored);
}

Result<std::vector<KeyValueRow>> content_to_key_value_rows(const reader::Value& v) {
  return reader::read_as<std::vector<KeyValueRow>>(v, ReadMode::Stored);
}

Result<std::vector<FormDataField>> content_to_form_data_fields(const reader::Value& v) {
  return reader::read_as<std::vector<FormDataField>>(v, ReadMode::Stored);
}

Result<HttpMethod> content_to_http_method(const reader::Value& v) {
  return reader::read_as<HttpMethod>(v, ReadMode::Stored);
}

Result<RawBodyLanguage> content_to_raw_body_language(const reader::Value& v) {
  return reader::read_as<RawBodyLanguage>(v, ReadMode::Stored);
}

Result<BodyMode> content_to_body_mode(const reader::Value& v) {
  return reader::read_as<BodyMode>(v, ReadMode::Stored);
}

// Reads a whole list, although its name is singular. It is the command counterpart of
// content_to_key_value_rows.
Result<std::vector<KeyValueRow>> value_to_key_value_row(const reader::Value& v) {
  return reader::read_as<std::vector<KeyValueRow>>(v, ReadMode::Command);
}

Result<std::vector<FormDataField>> deserialize_form_data_fields(const reader::Value& v) {
  return reader::read_as<std::vector<FormDataField>>(v, ReadMode::Command);
}

// Command counterpart of content_to_body_mode; a mode taken from a stored document should go
// through that one, since the two pass different read modes.
Result<BodyMode> body_mode_from_json(const reader::Value& v) {
  return reader::read_as<BodyMode>(v, ReadMode::Command);
}

// Gives a position in the record's table, so the result depends on row order: "id" is 0, "key" is
// 1.
std::size_t match_key_value_row_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<KeyValueRow>{}), key);
}

std::size_t match_form_data_field(std::string_view key) {
  return reader::field_position(describe_record(reader::tag<FormDataField>{}), key);
}

// The name must be spelled exactly as in kHttpMethodNames: "GET" matches, "get" gives an error.
// Nothing is trimmed or defaulted here, unlike parse_http_method.
Result<HttpMethod> match_http_method(std::string_view name) { return reader::variant_of<HttpMethod>(name); }
// These names are lower case with underscores: "form_data" gives FormData, "FormData" an error.
Result<BodyMode> match_body_mode(std::string_view name) { return reader::variant_of<BodyMode>(name); }
Result<RawBodyLanguage> match_raw_body_language(std::string_view name) {
  return reader::variant_of<RawBodyLanguage>(name);
}
Result<RequestProtocol> match_request_protocol_variant(std::string_view name) {
  return reader::variant_of<RequestProtocol>(name);
}

}  // namespace corvanite
