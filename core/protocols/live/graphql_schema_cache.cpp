/*
 * Estimates the memory of a loaded schema by walking its types, fields, arguments, enum values and
 * directives. Vectors are counted by capacity times record size, and the helpers add what the
 * strings and nested vectors hold outside those records. The walk changes nothing and keeps no
 * state.
 */
#include "core/protocols/live/graphql_schema_cache.h"

#include "core/protocols/graphql/schema/graphql_schema.h"

namespace corvanite {

namespace {

// A capacity up to 15 is taken as text stored inside the string object, as libstdc++ does, and is
// already counted by the sizeof of its record. Beyond that the heap block is capacity plus the
// terminator: capacity 30 counts 31.
std::uint64_t text_bytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }

std::uint64_t text_bytes(const std::optional<std::string>& text) { return text ? text_bytes(*text) : 0; }

std::uint64_t input_bytes(const std::vector<GraphqlInputValueInfo>& values) {
  std::uint64_t bytes = values.capacity() * sizeof(GraphqlInputValueInfo);
  for (const auto& v : values) {
    bytes += text_bytes(v.name) + text_bytes(v.description) + text_bytes(v.type) + text_bytes(v.named_type) +
             text_bytes(v.default_value);
  }
  return bytes;
}

std::uint64_t names_bytes(const std::vector<std::string>& names) {
  std::uint64_t bytes = names.capacity() * sizeof(std::string);
  for (const auto& name : names) bytes += text_bytes(name);
  return bytes;
}

}  // namespace

// A string or vector added to one of these records needs its own term here, since sizeof covers
// the member object but not its heap storage. Capacity is used rather than size because reserved
// room occupies memory too.
std::uint64_t graphql_schema_bytes(const GraphqlSchema& schema) {
  std::uint64_t bytes = sizeof(GraphqlSchema) + text_bytes(schema.query_type) + text_bytes(schema.mutation_type) +
                        text_bytes(schema.subscription_type);
  bytes += schema.types.capacity() * sizeof(GraphqlTypeInfo);
  for (const GraphqlTypeInfo& type : schema.types) {
    bytes += text_bytes(type.name) + text_bytes(type.description);
    bytes += type.fields.capacity() * sizeof(GraphqlFieldInfo);
    for (const GraphqlFieldInfo& field : type.fields) {
      bytes += text_bytes(field.name) + text_bytes(field.description) + input_bytes(field.args) +
               text_bytes(field.type) + text_bytes(field.named_type) + text_bytes(field.deprecation_reason);
    }
    bytes += input_bytes(type.input_fields) + names_bytes(type.interfaces) + names_bytes(type.possible_types);
    bytes += type.enum_values.capacity() * sizeof(GraphqlEnumValueInfo);
    for (const GraphqlEnumValueInfo& value : type.enum_values) {
      bytes += text_bytes(value.name) + text_bytes(value.description) + text_bytes(value.deprecation_reason);
    }
  }
  bytes += schema.directives.capacity() * sizeof(GraphqlDirectiveInfo);
  for (const GraphqlDirectiveInfo& directive : schema.directives) {
    bytes += text_bytes(directive.name) + text_bytes(directive.description) + names_bytes(directive.locations) +
             input_bytes(directive.args);
  }
  return bytes;
}

}  // namespace corvanite
