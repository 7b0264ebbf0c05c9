/*
 * Fills the body fields of a request from an OpenAPI operation, choosing the body mode first and
 * then the text or the rows that go with it. Swagger 2 parameters and the OpenAPI 3 requestBody
 * have separate entry points, but both end in the same row builders. Schemas become either one
 * example text for a raw body or a list of SchemaField for a form. A missing or malformed part of
 * the document is no error: the request keeps what it had, or gets an empty list or text.
 */
#include "core/transfer/openapi/openapi_bodies.h"

#include "core/http/mime_essence.h"
#include "core/importers/common/import_blocks.h"
#include "core/transfer/import_values.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace {

using mock_chaos::OpenapiDocument;
using mock_chaos::resolve_openapi_ref;
using reader::Value;

// Adds a row without looking for an earlier Content-Type, so each path through the callers runs it
// at most once.
void append_content_type(RequestTabState& request, std::string media_type) {
  request.headers.push_back(importers::new_key_value_row("kv", "Content-Type", std::move(media_type)));
}

std::vector<FormDataField> form_data_fields(const std::vector<SchemaField>& fields) {
  std::vector<FormDataField> out;
  out.reserve(fields.size());
  for (const SchemaField& f : fields) out.push_back(importers::new_form_text_field(f.name, f.value, f.is_file));
  return out;
}

std::vector<KeyValueRow> url_encoded_rows(const std::vector<SchemaField>& fields) {
  std::vector<KeyValueRow> out;
  out.reserve(fields.size());
  for (const SchemaField& f : fields) out.push_back(importers::new_key_value_row("kv", f.name, f.value));
  return out;
}

std::vector<SchemaField> media_form_fields(const OpenapiDocument& document, const Value& media_type) {
  const Value* schema = media_type.is_object() ? media_type.find("schema") : nullptr;
  return schema ? form_fields_from_schema(document, *schema) : std::vector<SchemaField>{};
}

}  // namespace

// The parameter's own $ref is not followed here, so the caller resolves it first. Without a schema
// the request stays untouched, body mode included.
void apply_swagger_body_parameter(RequestTabState& request, const OpenapiDocument& document, const Value& parameter) {
  const Value* schema = parameter.is_object() ? parameter.find("schema") : nullptr;
  if (!schema) return;
  request.body = pretty_json_text(example_from_schema(document, *schema));
  request.body_mode = BodyMode::Raw;
  request.raw_language = RawBodyLanguage::Json;
  append_content_type(request, "application/json");
}

void apply_form_data_parameters(RequestTabState& request, const Value& operation,
                                const std::vector<SchemaField>& fields) {
  // One file field is enough for multipart, since a url-encoded row is built from a name and a
  // value alone and would lose the file mark.
  bool multipart = std::ranges::any_of(fields, &SchemaField::is_file);
  if (const Value* consumes = operation.is_object() ? operation.find("consumes") : nullptr;
      consumes && consumes->is_array()) {
    multipart = multipart || std::ranges::any_of(consumes->items, [](const Value& v) {
                  return v.is_string() && v.text == "multipart/form-data";
                });
  }
  if (multipart) {
    request.body_mode = BodyMode::FormData;
    request.form_data = form_data_fields(fields);
  } else {
    request.body_mode = BodyMode::UrlEncoded;
    request.url_encoded = url_encoded_rows(fields);
  }
}

// The media types are searched in several passes, so preference beats document order: with
// text/plain listed before application/json, the JSON entry is taken.
void apply_request_body(RequestTabState& request, const OpenapiDocument& document, const Value& operation) {
  const Value* listed = operation.is_object() ? operation.find("requestBody") : nullptr;
  if (!listed) return;
  // The requestBody may itself be a reference to a shared one.
  const Value& body = resolve_openapi_ref(document, *listed);
  const Value* content = body.is_object() ? body.find("content") : nullptr;
  // The test for no members also guards the front() call further down.
  if (!content || !content->is_object() || content->members.empty()) return;

  // The lowered keys keep the order of the members, so one index serves both lists. They are only
  // for comparing; the header row gets the key as the document spells it.
  std::vector<std::string> lowered;
  lowered.reserve(content->members.size());
  for (const reader::Member& m : content->members) lowered.push_back(ascii_lower(m.key));

  for (std::size_t i = 0; i < lowered.size(); ++i) {
    // Any key containing json counts, so application/problem+json is taken here too.
    if (lowered[i].find("json") == std::string::npos) continue;
    const reader::Member& m = content->members[i];
    const std::optional<Value> example = openapi_media_example(document, m.value);
    request.body_mode = BodyMode::Raw;
    request.raw_language = RawBodyLanguage::Json;
    // Without an example the body is the JSON text for null, not an empty text.
    request.body = pretty_json_text(example ? *example : Value::null());
    append_content_type(request, m.key);
    return;
  }
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] != "application/x-www-form-urlencoded") continue;
    request.body_mode = BodyMode::UrlEncoded;
    std::vector<SchemaField> fields = media_form_fields(document, content->members[i].value);
    for (SchemaField& f : fields)
      if (f.is_file) f.value.clear();
    request.url_encoded = url_encoded_rows(fields);
    return;
  }
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (!lowered[i].starts_with("multipart/")) continue;
    request.body_mode = BodyMode::FormData;
    request.form_data = form_data_fields(media_form_fields(document, content->members[i].value));
    return;
  }
  // No JSON or form type matched, so from here only the first entry matters, whatever else is
  // listed.
  const reader::Member& first = content->members.front();
  if (first.key.find("octet-stream") != std::string::npos) {
    request.body_mode = BodyMode::Binary;
    return;
  }
  const std::optional<Value> example = openapi_media_example(document, first.value);
  request.body_mode = BodyMode::Raw;
  request.body = example ? importers::imported_value_text(&*example) : std::string();
  // The guess also looks at the body, so the body must be set before this line.
  request.raw_language = importers::guess_raw_language(mime_essence(first.key), request.body);
  append_content_type(request, first.key);
}

// A member that is present wins even when its value is null: an example of null returns a null
// value, while an empty optional means that no source was found.
std::optional<Value> openapi_media_example(const OpenapiDocument& document, const Value& media_type) {
  if (!media_type.is_object()) return std::nullopt;
  if (const Value* example = media_type.find("example")) return *example;
  if (const Value* examples = media_type.find("examples");
      examples && examples->is_object() && !examples->members.empty()) {
    // An entry may be a reference. One without a value member does not end the search; the schema
    // is tried next.
    const Value& first = resolve_openapi_ref(document, examples->members.front().value);
    if (const Value* value = first.is_object() ? first.find("value") : nullptr) return *value;
  }
  if (const Value* schema = media_type.find("schema")) return example_from_schema(document, *schema);
  return std::nullopt;
}

// Reads only the properties object of the resolved schema; without one the list is empty.
std::vector<SchemaField> form_fields_from_schema(const OpenapiDocument& document, const Value& schema) {
  std::vector<SchemaField> fields;
  const Value& s = resolve_openapi_ref(document, schema);
  const Value* properties = s.is_object() ? s.find("properties") : nullptr;
  if (!properties || !properties->is_object()) return fields;
  for (const reader::Member& p : properties->members) {
    const Value& property = resolve_openapi_ref(document, p.value);
    const Value* format = property.is_object() ? property.find("format") : nullptr;
    const Value* type = property.is_object() ? property.find("type") : nullptr;
    // OpenAPI 3 marks a file by the format binary, Swagger 2 by the type file; either is enough.
    if ((format && format->is_string() && format->text == "binary") ||
        (type && type->is_string() && type->text == "file")) {
      fields.push_back(SchemaField{p.key, "", true});
      continue;
    }
    const Value example = example_from_schema(document, property);
    fields.push_back(SchemaField{p.key, importers::imported_value_text(&example), false});
  }
  return fields;
}

}  // namespace corvanite::transfer
