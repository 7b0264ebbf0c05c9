/*
 * Turns JSON into transfer records by giving each value to the record readers in command mode. The
 * text entry point parses first and then takes the same road as the value entry point, so both
 * make the same checks. Only these two word a failure as a damaged export; the smaller readers
 * pass on the reader's own error.
 */
#include "core/transfer/native_import.h"

#include <fmt/core.h>

#include "core/reader/json_parser.h"
#include "core/reader/messages.h"
#include "core/reader/record_reader.h"

namespace corvanite::transfer {

namespace {

CoreError damaged(std::string_view reason) {
  return CoreError{CoreErrorKind::InvalidConfig, fmt::format("This Corvanite export is damaged: {}", reason)};
}

}  // namespace

Result<ParsedImport> import_native_document(const reader::Value& document) {
  // Records below the document may also come as arrays by position, but the document itself must
  // be an object, so this test stands before the codec.
  if (!document.is_object()) {
    const reader::ReadFailure failure{reader::msg::invalid_type(document, reader::msg::struct_named("Document")),
                                      document.pos};
    return std::unexpected(damaged(reader::read_failure_error(failure).message));
  }
  auto read = reader::Codec<Document>::read(document, reader::ReadMode::Command);
  // No result has been started yet, so a failure deep inside one request also drops the
  // collections read before it.
  if (!read) return std::unexpected(damaged(reader::read_failure_error(read.error()).message));
  ParsedImport out;
  out.format = ImportFormat::Corvanite;
  out.collections = std::move(read->collections);
  out.environments = std::move(read->environments);
  // A warning and not an error: version 1 adds none, version 3 adds one that names 3, and both
  // return the records read.
  if (read->corvanite_export >= 2) {
    out.warnings.push_back(fmt::format(
        "Made by a newer Corvanite (export version {}); settings this version doesn't know are skipped.",
        read->corvanite_export));
  }
  return out;
}

Result<Collection> import_collection_value(const reader::Value& v) {
  return reader::read_as<Collection>(v, reader::ReadMode::Command);
}

Result<Environment> import_environment_value(const reader::Value& v) {
  return reader::read_as<Environment>(v, reader::ReadMode::Command);
}

Result<Folder> import_folder_value(const reader::Value& v) {
  return reader::read_as<Folder>(v, reader::ReadMode::Command);
}

Result<std::vector<Folder>> import_folder_list_value(const reader::Value& v) {
  return reader::read_as<std::vector<Folder>>(v, reader::ReadMode::Command);
}

Result<std::vector<RequestTabState>> import_request_list_value(const reader::Value& v) {
  return reader::read_as<std::vector<RequestTabState>>(v, reader::ReadMode::Command);
}

Result<std::vector<Variable>> import_variable_list_value(const reader::Value& v) {
  return reader::read_as<std::vector<Variable>>(v, reader::ReadMode::Command);
}

Result<ParsedImport> import_native_document_text(std::string_view text) {
  // Merging is what import_native_document expects: of two members called name, the codec meets
  // one, holding the later value.
  auto parsed = reader::parse_json_value(text, reader::RepeatedKeys::Merge);
  if (!parsed) return std::unexpected(damaged(parsed.error().message));
  return import_native_document(*parsed);
}

}  // namespace corvanite::transfer
