#pragma once
// Values of an imported document (JSON or YAML, one value model) turned into the texts
// and examples that the HAR and OpenAPI readers put into requests.

#include <string>
#include <string_view>

#include "core/transfer/openapi/openapi_examples.h"
#include "core/reader/value.h"

namespace corvanite::transfer {

//! The member of that key when the value is an object, else nullptr.
inline const reader::Value* object_member(const reader::Value& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

//! The text of that key when the value is an object whose entry is a string; empty otherwise.
std::string json_get_str(const reader::Value& value, std::string_view key);

//! A copy with a-z raised; every other byte unchanged.
std::string ascii_upper(std::string_view text);

//! The value as pretty JSON: two spaces per level, one member or element per line.
std::string pretty_json_text(const reader::Value& value);

//! The example of an OpenAPI schema, built at depth 0 without a property name, with an
//! empty reference list and a fresh budget.
reader::Value example_from_schema(const mock_chaos::OpenapiDocument& document, const reader::Value& schema);

}  // namespace corvanite::transfer
