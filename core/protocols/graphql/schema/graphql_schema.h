#pragma once
// A GraphQL schema as the client knows it: the root type names, every named type with its
// fields, arguments, input fields, enum values, interfaces and possible types, and the
// directives. Types refer to each other by name only, so reordering `types` never breaks a
// reference. A finished schema (finish_graphql_schema) is shared read-only.
//
// Light on purpose: only the standard library and the framework's type tags, so that caches
// and replies can hold a schema without pulling in the parser or the JSON readers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/type_tags.h"

namespace corvanite {

enum class GraphqlTypeKind : std::uint8_t { Scalar, Object, Interface, Union, Enum, InputObject };
inline constexpr std::array<std::string_view, 6> kGraphqlTypeKindNames{"scalar", "object",    "interface",
                                                                       "union",  "enum", "input_object"};
constexpr reader::EnumSpec describe_enum(reader::tag<GraphqlTypeKind>) {
  return {"GraphqlTypeKind", kGraphqlTypeKindNames};
}

//! An argument, an input-object field or a directive argument.
struct GraphqlInputValueInfo {
  std::string name;
  std::optional<std::string> description;
  std::string type;                          //!< type reference text, e.g. `[ID!]!`
  std::string named_type;                    //!< the name inside the wrappers, e.g. `ID`
  std::optional<std::string> default_value;  //!< a one-line GraphQL literal, e.g. `10` or `"en"`
  bool operator==(const GraphqlInputValueInfo&) const = default;
};

//! A field of an object or interface type.
struct GraphqlFieldInfo {
  std::string name;
  std::optional<std::string> description;
  std::vector<GraphqlInputValueInfo> args;
  std::string type;
  std::string named_type;
  bool deprecated = false;
  std::optional<std::string> deprecation_reason;
  bool operator==(const GraphqlFieldInfo&) const = default;
};

struct GraphqlEnumValueInfo {
  std::string name;
  std::optional<std::string> description;
  bool deprecated = false;
  std::optional<std::string> deprecation_reason;
  bool operator==(const GraphqlEnumValueInfo&) const = default;
};

//! One named type; which lists carry entries depends on `kind` (a builder keeps whatever
//! its source gives).
struct GraphqlTypeInfo {
  std::string name;
  GraphqlTypeKind kind = GraphqlTypeKind::Scalar;
  std::optional<std::string> description;
  std::vector<GraphqlFieldInfo> fields;             //!< object and interface
  std::vector<GraphqlInputValueInfo> input_fields;  //!< input object
  std::vector<std::string> interfaces;              //!< implemented by an object or interface
  std::vector<std::string> possible_types;          //!< union members, interface implementations
  std::vector<GraphqlEnumValueInfo> enum_values;
  bool operator==(const GraphqlTypeInfo&) const = default;
};

struct GraphqlDirectiveInfo {
  std::string name;  //!< without the at sign
  std::optional<std::string> description;
  std::vector<std::string> locations;  //!< upper-case location names, as declared
  std::vector<GraphqlInputValueInfo> args;
  bool operator==(const GraphqlDirectiveInfo&) const = default;
};

struct GraphqlSchema {
  std::optional<std::string> query_type;
  std::optional<std::string> mutation_type;
  std::optional<std::string> subscription_type;
  std::vector<GraphqlTypeInfo> types;  //!< roots first, then by name, `__` types last
  std::vector<GraphqlDirectiveInfo> directives;
  bool operator==(const GraphqlSchema&) const = default;
};

CORV_DECLARE_RECORD(GraphqlInputValueInfo);
CORV_DECLARE_RECORD(GraphqlFieldInfo);
CORV_DECLARE_RECORD(GraphqlEnumValueInfo);
CORV_DECLARE_RECORD(GraphqlTypeInfo);
CORV_DECLARE_RECORD(GraphqlDirectiveInfo);
CORV_DECLARE_RECORD(GraphqlSchema);

//! Completes a freshly built schema in place: every type that lists an interface is added
//! to the `possible_types` of the first interface-kind type of that name (once), then the
//! types are stably sorted: query, mutation and subscription roots, the other types by
//! lower-cased name, then the `__` types by lower-cased name. Nothing else moves.
void finish_graphql_schema(GraphqlSchema& schema);

}  // namespace corvanite
