/*
 * Decides what a parsed document is from its members alone and passes it to the matching reader.
 * detect_import_format runs its tests from top to bottom and returns at the first that holds, so
 * moving a test can change the format of a document that fits several. parse_import_source calls
 * it once and switches on the answer. The small helpers accept any kind of value and answer false
 * or null when it is not an object, so the tests need no checks of their own.
 */
#include "core/transfer/import_source.h"

#include "core/transfer/bruno/bruno_json_import.h"
#include "core/transfer/har.h"
#include "core/transfer/insomnia/insomnia_import.h"
#include "core/transfer/native_import.h"
#include "core/transfer/openapi/openapi_import.h"
#include "core/transfer/postman/postman_import.h"

namespace corvanite::transfer {

namespace {

constexpr std::string_view kNotRecognised =
    "Not a format Corvanite recognises. Supported: Postman collection / environment, Insomnia, Bruno, HAR, "
    "OpenAPI / Swagger and Corvanite exports.";
constexpr std::string_view kPostmanWithoutItems =
    "This Postman collection has no `item` list (Postman v1 collections are not supported: re-export it as v2.1)";
//! Where Postman publishes its collection schemas, followed by the schema family's path.
constexpr std::string_view kPostmanSchemaMarker = "schema.getpostman.com/json/collection";

// Presence is enough: a member whose value is null or of an unexpected type counts too.
bool has(const reader::Value& doc, std::string_view key) { return doc.is_object() && doc.find(key) != nullptr; }

bool is_array_member(const reader::Value& doc, std::string_view key) {
  const reader::Value* v = doc.is_object() ? doc.find(key) : nullptr;
  return v && v->is_array();
}

// The pointer leads into the document and is valid only as long as that document is.
const reader::Value* text_member(const reader::Value& doc, std::string_view key) {
  const reader::Value* v = doc.is_object() ? doc.find(key) : nullptr;
  return v && v->is_string() ? v : nullptr;
}

bool postman_schema(const reader::Value& doc) {
  const reader::Value* info = doc.is_object() ? doc.find("info") : nullptr;
  const reader::Value* schema = info ? text_member(*info, "schema") : nullptr;
  return schema && schema->text.find(kPostmanSchemaMarker) != std::string::npos;
}

bool har_log(const reader::Value& doc) {
  const reader::Value* log = doc.is_object() ? doc.find("log") : nullptr;
  return log && log->is_object() && log->find("entries") != nullptr;
}

CoreError invalid(std::string message) { return CoreError{CoreErrorKind::InvalidConfig, std::move(message)}; }

}  // namespace

std::optional<ImportFormat> detect_import_format(const reader::Value& doc) {
  if (has(doc, "corvanite_export")) return ImportFormat::Corvanite;
  // The schema is tested before the item list so that a Postman document without items is still
  // known as Postman and gets its own message later.
  if (postman_schema(doc)) return ImportFormat::Postman;
  if (has(doc, "info") && is_array_member(doc, "item")) return ImportFormat::Postman;
  // A values array alone is too common to decide, so a name or the scope marker must come with it:
  // {"name": "dev", "values": []} is an environment, {"values": []} is not.
  if (is_array_member(doc, "values") && !has(doc, "item") &&
      (has(doc, "_postman_variable_scope") || has(doc, "name"))) {
    return ImportFormat::PostmanEnvironment;
  }
  if (const auto* type = text_member(doc, "_type");
      type && type->text == "export" && is_array_member(doc, "resources")) {
    return ImportFormat::Insomnia;
  }
  // Only the start of the type is compared, so whatever follows the slash is accepted.
  if (const auto* type = text_member(doc, "type"); type && type->text.starts_with("collection.insomnia.rest/")) {
    return ImportFormat::Insomnia;
  }
  if (is_array_member(doc, "items") && has(doc, "name") && (has(doc, "brunoConfig") || has(doc, "version"))) {
    return ImportFormat::Bruno;
  }
  if (har_log(doc)) return ImportFormat::Har;
  // Swagger documents need paths in any case; the looser test below applies to those with an
  // openapi member.
  if ((has(doc, "openapi") || has(doc, "swagger")) && has(doc, "paths")) return ImportFormat::Openapi;
  // OpenAPI 3.1 makes `paths` optional: a document may hold only webhooks or components.
  if (has(doc, "openapi") && (has(doc, "webhooks") || has(doc, "components"))) return ImportFormat::Openapi;
  return std::nullopt;
}

Result<ParsedImport> parse_import_source(const reader::Value& document, std::string_view fallback_name) {
  const auto format = detect_import_format(document);
  if (!format) return std::unexpected(invalid(std::string(kNotRecognised)));
  switch (*format) {
    case ImportFormat::Corvanite: return import_native_document(document);
    case ImportFormat::Bruno: return import_bruno_json(document);
    case ImportFormat::Insomnia: return import_insomnia(document);
    case ImportFormat::Har: return import_har(document, fallback_name);
    case ImportFormat::Openapi: return import_openapi(document);
    case ImportFormat::Postman:
      // Reached without an item list only when the schema URL alone made the document Postman, as
      // the other Postman collection test requires the list.
      if (!is_array_member(document, "item")) return std::unexpected(invalid(std::string(kPostmanWithoutItems)));
      return import_postman_collection(document);
    case ImportFormat::PostmanEnvironment: return import_postman_environment(document);
  }
  return std::unexpected(invalid(std::string(kNotRecognised)));
}

}  // namespace corvanite::transfer
