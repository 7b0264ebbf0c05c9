#include <array>

#include "core/protocols/graphql/schema/graphql_schema.h"
#include "core/protocols/graphql/schema/schema_info.h"
#include "core/reader/record_reader.h"
#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<GraphqlInputValueInfo>& describe_record(reader::tag<GraphqlInputValueInfo>) {
  using G = GraphqlInputValueInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::description>("description"),
      field<&G::type>("type", Presence::Defaulted, "e.g. `[ID!]!`."),
      field<&G::named_type>("named_type", Presence::Defaulted, "The named type inside the wrappers, e.g. `ID`."),
      field<&G::default_value>("default_value", Presence::Defaulted, "GraphQL literal, e.g. `10` or `\"en\"`."),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlInputValueInfo", kFields,
                                               "An argument, input-object field or directive argument."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlInputValueInfo)

const reader::RecordSpec<GraphqlFieldInfo>& describe_record(reader::tag<GraphqlFieldInfo>) {
  using G = GraphqlFieldInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::description>("description"),
      field<&G::args>("args"),
      field<&G::type>("type"),
      field<&G::named_type>("named_type"),
      field<&G::deprecated>("deprecated"),
      field<&G::deprecation_reason>("deprecation_reason"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlFieldInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlFieldInfo)

const reader::RecordSpec<GraphqlEnumValueInfo>& describe_record(reader::tag<GraphqlEnumValueInfo>) {
  using G = GraphqlEnumValueInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::description>("description"),
      field<&G::deprecated>("deprecated"),
      field<&G::deprecation_reason>("deprecation_reason"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlEnumValueInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlEnumValueInfo)

const reader::RecordSpec<GraphqlTypeInfo>& describe_record(reader::tag<GraphqlTypeInfo>) {
  using G = GraphqlTypeInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::kind>("kind"),
      field<&G::description>("description"),
      field<&G::fields>("fields", Presence::Defaulted, "Object / interface fields."),
      field<&G::input_fields>("input_fields", Presence::Defaulted, "Input object fields."),
      field<&G::interfaces>("interfaces", Presence::Defaulted, "Interfaces an object / interface implements."),
      field<&G::possible_types>("possible_types", Presence::Defaulted,
                                "Members of a union, implementations of an interface."),
      field<&G::enum_values>("enum_values"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlTypeInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlTypeInfo)

const reader::RecordSpec<GraphqlDirectiveInfo>& describe_record(reader::tag<GraphqlDirectiveInfo>) {
  using G = GraphqlDirectiveInfo;
  static constexpr std::array kFields{
      field<&G::name>("name"),
      field<&G::description>("description"),
      field<&G::locations>("locations"),
      field<&G::args>("args"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlDirectiveInfo", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlDirectiveInfo)

const reader::RecordSpec<GraphqlSchema>& describe_record(reader::tag<GraphqlSchema>) {
  using G = GraphqlSchema;
  static constexpr std::array kFields{
      field<&G::query_type>("query_type"),
      field<&G::mutation_type>("mutation_type"),
      field<&G::subscription_type>("subscription_type"),
      field<&G::types>("types", Presence::Defaulted,
                       "Sorted: root types first, then by name; introspection types (`__*`) last."),
      field<&G::directives>("directives"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlSchema", kFields, "A schema as the client knows it."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlSchema)

const reader::RecordSpec<GraphqlSchemaInfo>& describe_record(reader::tag<GraphqlSchemaInfo>) {
  using G = GraphqlSchemaInfo;
  static constexpr std::array kFields{
      field<&G::key>("key", Presence::Defaulted, "Cache key for `graphql_validate` / `graphql_complete`."),
      field<&G::source>("source", Presence::Defaulted, "e.g. `Introspection of https://rickandmortyapi.com/graphql`."),
      field<&G::schema>("schema"),
      field<&G::type_count>("type_count"),
      field<&G::field_count>("field_count"),
      field<&G::warnings>("warnings"),
  };
  static constexpr reader::RecordSpec<G> kSpec{"GraphqlSchemaInfo", kFields,
                                               "A loaded schema, for the Schema Explorer."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(GraphqlSchemaInfo)

}  // namespace corvanite
