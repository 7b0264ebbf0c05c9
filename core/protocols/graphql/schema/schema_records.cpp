/*
 * Describes each record of a GraphQL schema as a table of named fields, so that the record reader
 * can work from the table. Each overload of `describe_record` is chosen by its tag type, returns a
 * spec with static storage, and is followed by the codec macro for the same type. The records run
 * from the innermost, an argument or input field, out to the loaded schema with its cache key and
 * counts. A member without a row in its table is not part of the spec, so a change to a struct
 * needs the same change here.
 */
#include <array>

#include "core/protocols/graphql/schema/graphql_schema.h"
#include "core/protocols/graphql/schema/schema_info.h"
#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<GraphqlInputValueInfo>& describe_record(reader::tag<GraphqlInputValueInfo>) {
  using G = GraphqlInputValueInfo;
  // The array and the spec are static because the function returns a reference that must outlive
  // the call. The help text is positional: it can follow only when the presence argument is
  // written out.
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, description),
      CORV_FIELD(G, type, Presence::Defaulted, "e.g. `[ID!]!`."),
      CORV_FIELD(G, named_type, Presence::Defaulted, "The named type inside the wrappers, e.g. `ID`."),
      CORV_FIELD(G, default_value, Presence::Defaulted, "GraphQL literal, e.g. `10` or `\"en\"`."),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlInputValueInfo", kFields,
                                               "An argument, input-object field or directive argument."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlInputValueInfo)

const reader::RecordSpec<GraphqlFieldInfo>& describe_record(reader::tag<GraphqlFieldInfo>) {
  using G = GraphqlFieldInfo;
  // `type` and `named_type` form the same pair as in GraphqlInputValueInfo: for a field of type
  // `[User!]!` the second holds `User`.
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, description),
      CORV_FIELD(G, args),
      CORV_FIELD(G, type),
      CORV_FIELD(G, named_type),
      CORV_FIELD(G, deprecated),
      CORV_FIELD(G, deprecation_reason),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlFieldInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlFieldInfo)

const reader::RecordSpec<GraphqlEnumValueInfo>& describe_record(reader::tag<GraphqlEnumValueInfo>) {
  using G = GraphqlEnumValueInfo;
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, description),
      CORV_FIELD(G, deprecated),
      CORV_FIELD(G, deprecation_reason),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlEnumValueInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlEnumValueInfo)

const reader::RecordSpec<GraphqlTypeInfo>& describe_record(reader::tag<GraphqlTypeInfo>) {
  using G = GraphqlTypeInfo;
  // One record serves every kind of type, so `kind` tells which lists have a meaning.
  // `possible_types` in particular is shared by unions and interfaces.
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, kind),
      CORV_FIELD(G, description),
      CORV_FIELD(G, fields, Presence::Defaulted, "Object / interface fields."),
      CORV_FIELD(G, input_fields, Presence::Defaulted, "Input object fields."),
      CORV_FIELD(G, interfaces, Presence::Defaulted, "Interfaces an object / interface implements."),
      CORV_FIELD(G, possible_types, Presence::Defaulted,
                 "Members of a union, implementations of an interface."),
      CORV_FIELD(G, enum_values),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlTypeInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlTypeInfo)

const reader::RecordSpec<GraphqlDirectiveInfo>& describe_record(reader::tag<GraphqlDirectiveInfo>) {
  using G = GraphqlDirectiveInfo;
  static constexpr std::array kFields{
      CORV_FIELD(G, name),
      CORV_FIELD(G, description),
      CORV_FIELD(G, locations),
      CORV_FIELD(G, args),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlDirectiveInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlDirectiveInfo)

const reader::RecordSpec<GraphqlSchema>& describe_record(reader::tag<GraphqlSchema>) {
  using G = GraphqlSchema;
  // The order of `types` is only stated in this text; nothing in the table sorts or checks it, so
  // the code that builds a schema has to keep it.
  static constexpr std::array kFields{
      CORV_FIELD(G, query_type),
      CORV_FIELD(G, mutation_type),
      CORV_FIELD(G, subscription_type),
      CORV_FIELD(G, types, Presence::Defaulted,
                 "Sorted: root types first, then by name; introspection types (`__*`) last."),
      CORV_FIELD(G, directives),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlSchema", kFields, "A schema as the client knows it."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlSchema)

const reader::RecordSpec<GraphqlSchemaInfo>& describe_record(reader::tag<GraphqlSchemaInfo>) {
  using G = GraphqlSchemaInfo;
  // `type_count` can be smaller than the length of `schema.types`, because it leaves out names
  // starting with `__`: 12 types of which 8 are introspection types give 4.
  static constexpr std::array kFields{
      CORV_FIELD(G, key, Presence::Defaulted, "Cache key for `graphql_validate` / `graphql_complete`."),
      CORV_FIELD(G, source, Presence::Defaulted, "e.g. `Introspection of https://rickandmortyapi.com/graphql`."),
      CORV_FIELD(G, schema),
      CORV_FIELD(G, type_count),
      CORV_FIELD(G, field_count),
      CORV_FIELD(G, warnings),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlSchemaInfo", kFields,
                                               "A loaded schema, for the Schema Explorer."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlSchemaInfo)

}  // namespace corvanite
