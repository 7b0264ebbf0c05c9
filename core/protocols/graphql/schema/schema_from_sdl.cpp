/*
 * Builds a GraphqlSchema from SDL text. The introspection types are appended to the text when
 * missing, the whole is parsed, and the definitions are turned into types, directives and root
 * names in one pass. Extensions are set aside and merged in a second pass, so they may come before
 * the type they extend. Default roots, built-in scalars and the standard directives are filled in
 * afterwards, each only if absent. The converters move strings out of the parsed document, so a
 * definition must not be read again once converted.
 */
#include "core/protocols/graphql/schema/schema_from_sdl.h"

#include <algorithm>
#include <string>

#include <fmt/core.h>

#include "core/protocols/graphql/document/graphql_document.h"
#include "core/protocols/graphql/document/parser.h"
#include "core/protocols/graphql/document/value_printer.h"

namespace corvanite {

// The leading newline and the one ending each definition separate the types from each other and
// from any text before them.
const std::string_view kIntrospectionTypesSdl =
    "\n"
    "type __Schema { description: String types: [__Type!]! queryType: __Type! mutationType: __Type "
    "subscriptionType: __Type directives: [__Directive!]! }\n"
    "type __Type { kind: __TypeKind! name: String description: String specifiedByURL: String "
    "fields(includeDeprecated: Boolean = false): [__Field!] interfaces: [__Type!] possibleTypes: [__Type!] "
    "enumValues(includeDeprecated: Boolean = false): [__EnumValue!] "
    "inputFields(includeDeprecated: Boolean = false): [__InputValue!] ofType: __Type }\n"
    "type __Field { name: String! description: String args(includeDeprecated: Boolean = false): [__InputValue!]! "
    "type: __Type! isDeprecated: Boolean! deprecationReason: String }\n"
    "type __InputValue { name: String! description: String type: __Type! defaultValue: String "
    "isDeprecated: Boolean! deprecationReason: String }\n"
    "type __EnumValue { name: String! description: String isDeprecated: Boolean! deprecationReason: String }\n"
    "type __Directive { name: String! description: String isRepeatable: Boolean! "
    "locations: [__DirectiveLocation!]! args(includeDeprecated: Boolean = false): [__InputValue!]! }\n"
    "enum __TypeKind { SCALAR OBJECT INTERFACE UNION ENUM INPUT_OBJECT LIST NON_NULL }\n"
    "enum __DirectiveLocation { QUERY MUTATION SUBSCRIPTION FIELD FRAGMENT_DEFINITION FRAGMENT_SPREAD "
    "INLINE_FRAGMENT VARIABLE_DEFINITION SCHEMA SCALAR OBJECT FIELD_DEFINITION ARGUMENT_DEFINITION INTERFACE "
    "UNION ENUM ENUM_VALUE INPUT_OBJECT INPUT_FIELD_DEFINITION }\n";

namespace {

// The reason is set only when deprecated is true.
struct Deprecation {
  bool deprecated = false;
  std::optional<std::string> reason;
};

// Gives one of three results: no directive means not deprecated, `@deprecated` alone means the
// default reason, and `@deprecated(reason: "Use b")` means `Use b`. The first directive of that
// name counts.
Deprecation deprecation_from_directives(const std::vector<GraphqlDirective>& directives) {
  auto d = std::find_if(directives.begin(), directives.end(),
                        [](const GraphqlDirective& x) { return x.name == "deprecated"; });
  if (d == directives.end()) return {};
  auto reason = std::find_if(d->arguments.begin(), d->arguments.end(),
                             [](const GraphqlArgument& a) { return a.name == "reason"; });
  if (reason == d->arguments.end()) return {true, "No longer supported"};
  if (reason->value.kind == GraphqlValue::Kind::String) return {true, reason->value.text};
  // A reason that is not a plain string value is kept as its printed GraphQL text instead of being
  // lost.
  return {true, print_graphql_value(reason->value)};
}

// Takes a mutable reference because names and descriptions are moved out. Types and defaults are
// turned into text, the form in which GraphqlInputValueInfo holds them.
std::vector<GraphqlInputValueInfo> input_value_infos_from_sdl(std::vector<SdlInputValue>& values) {
  std::vector<GraphqlInputValueInfo> out;
  out.reserve(values.size());
  for (auto& v : values) {
    GraphqlInputValueInfo info;
    info.name = std::move(v.name);
    info.description = std::move(v.description);
    info.type = type_ref_text(v.type);
    info.named_type = v.type.named_type();
    if (v.default_value) info.default_value = print_graphql_value(*v.default_value);
    out.push_back(std::move(info));
  }
  return out;
}

// Consumes the fields like input_value_infos_from_sdl(), which it calls for their arguments. Used
// for definitions and extensions alike.
std::vector<GraphqlFieldInfo> field_infos_from_sdl(std::vector<SdlField>& fields) {
  std::vector<GraphqlFieldInfo> out;
  out.reserve(fields.size());
  for (auto& f : fields) {
    GraphqlFieldInfo info;
    info.name = std::move(f.name);
    info.description = std::move(f.description);
    info.args = input_value_infos_from_sdl(f.args);
    info.type = type_ref_text(f.type);
    info.named_type = f.type.named_type();
    auto [deprecated, reason] = deprecation_from_directives(f.directives);
    info.deprecated = deprecated;
    info.deprecation_reason = std::move(reason);
    out.push_back(std::move(info));
  }
  return out;
}

// Expects a type definition: the caller handles schema and directive definitions itself, and they
// would fall to the default case here. Only the lists that belong to the kind are filled.
GraphqlTypeInfo type_from_definition(SdlDefinition& def) {
  GraphqlTypeInfo type;
  type.name = std::move(def.name);
  type.description = std::move(def.description);
  switch (def.kind) {
    case SdlDefinition::Kind::Scalar: type.kind = GraphqlTypeKind::Scalar; break;
    case SdlDefinition::Kind::Object:
    case SdlDefinition::Kind::Interface:
      type.kind = def.kind == SdlDefinition::Kind::Object ? GraphqlTypeKind::Object : GraphqlTypeKind::Interface;
      type.fields = field_infos_from_sdl(def.fields);
      type.interfaces = std::move(def.interfaces);
      break;
    case SdlDefinition::Kind::Union:
      type.kind = GraphqlTypeKind::Union;
      type.possible_types = std::move(def.members);
      break;
    case SdlDefinition::Kind::Enum:
      type.kind = GraphqlTypeKind::Enum;
      for (auto& v : def.enum_values) {
        auto [deprecated, reason] = deprecation_from_directives(v.directives);
        // The values follow the member order of GraphqlEnumValueInfo: name, description,
        // deprecated flag, reason.
        type.enum_values.push_back({std::move(v.name), std::move(v.description), deprecated, std::move(reason)});
      }
      break;
    case SdlDefinition::Kind::InputObject:
      type.kind = GraphqlTypeKind::InputObject;
      type.input_fields = input_value_infos_from_sdl(def.input_values);
      break;
    default: break;
  }
  return type;
}

// Appends to the first type of that name, after its own members and without removing duplicates.
// The kind of the extension, not of the target, chooses the list that grows.
void apply_extension(GraphqlSchema& schema, SdlDefinition& ext) {
  auto target = std::find_if(schema.types.begin(), schema.types.end(),
                             [&](const GraphqlTypeInfo& t) { return t.name == ext.name; });
  // An extension of a type the text does not define is ignored, not reported as an error.
  if (target == schema.types.end()) return;
  switch (ext.kind) {
    case SdlDefinition::Kind::Object:
    case SdlDefinition::Kind::Interface: {
      auto fields = field_infos_from_sdl(ext.fields);
      std::move(fields.begin(), fields.end(), std::back_inserter(target->fields));
      std::move(ext.interfaces.begin(), ext.interfaces.end(), std::back_inserter(target->interfaces));
      break;
    }
    case SdlDefinition::Kind::Union:
      std::move(ext.members.begin(), ext.members.end(), std::back_inserter(target->possible_types));
      break;
    case SdlDefinition::Kind::Enum:
      // Directives on extension values are not read: they come in as not deprecated.
      for (auto& v : ext.enum_values) {
        target->enum_values.push_back({std::move(v.name), std::move(v.description), false, std::nullopt});
      }
      break;
    case SdlDefinition::Kind::InputObject: {
      auto fields = input_value_infos_from_sdl(ext.input_values);
      std::move(fields.begin(), fields.end(), std::back_inserter(target->input_fields));
      break;
    }
    default: break;  // scalar extensions change nothing
  }
}

// A linear scan, used for the few default names rather than per type.
bool has_type(const GraphqlSchema& schema, std::string_view name) {
  return std::any_of(schema.types.begin(), schema.types.end(), [&](const GraphqlTypeInfo& t) { return t.name == name; });
}

// `include` and `skip` share this shape: one required argument `if: Boolean!` and the same three
// locations.
GraphqlDirectiveInfo builtin_condition_directive(std::string name, std::string description) {
  GraphqlInputValueInfo arg;
  arg.name = "if";
  arg.type = "Boolean!";
  arg.named_type = "Boolean";
  return {std::move(name), std::move(description), {"FIELD", "FRAGMENT_SPREAD", "INLINE_FRAGMENT"}, {std::move(arg)}};
}

}  // namespace

Result<GraphqlSchema> build_schema_from_sdl(std::string_view sdl) {
  std::string text(sdl);
  // A plain text search for one name decides for the whole block: either the eight types are added
  // together or none is.
  if (sdl.find("type __Schema") == std::string_view::npos) {
    // Added at the end, so line and column numbers in errors still match the caller's text. The
    // newline also ends a last line that is a comment, which would otherwise run on.
    text += '\n';
    text += kIntrospectionTypesSdl;
  }
  auto parsed = parse_schema_document(text);
  if (!parsed) {
    const std::string failure = "schema parse error: " + parsed.error().report;
    const std::string message = summarize_parse_error(failure);
    // The position is given only when one can be read from the report; otherwise the message goes
    // out without it.
    if (const auto pos = parse_error_position(failure)) {
      return make_error(CoreErrorKind::InvalidConfig, fmt::format("Schema SDL syntax error at line {}, column {}: {}",
                                                                  pos->line, pos->column, message));
    }
    return make_error(CoreErrorKind::InvalidConfig, "Schema SDL syntax error: " + message);
  }

  GraphqlSchema schema;
  // Points into parsed->definitions, which must not grow or shrink until the extensions are
  // applied.
  std::vector<SdlDefinition*> extensions;
  for (auto& def : parsed->definitions) {
    if (def.extension) {
      extensions.push_back(&def);
      continue;
    }
    if (def.kind == SdlDefinition::Kind::Schema) {
      // Each schema definition replaces the previous one whole: after `schema { query: A mutation:
      // B }`, a later `schema { query: C }` leaves only the query root C.
      schema.query_type.reset();
      schema.mutation_type.reset();
      schema.subscription_type.reset();
      for (auto& [kind, name] : def.root_types) {
        switch (kind) {
          case GraphqlOperationKind::Query: schema.query_type = name; break;
          case GraphqlOperationKind::Mutation: schema.mutation_type = name; break;
          case GraphqlOperationKind::Subscription: schema.subscription_type = name; break;
        }
      }
    } else if (def.kind == SdlDefinition::Kind::Directive) {
      schema.directives.push_back({std::move(def.name), std::move(def.description), std::move(def.locations),
                                   input_value_infos_from_sdl(def.input_values)});
    } else {
      schema.types.push_back(type_from_definition(def));
    }
  }
  // Runs after the loop because the targets must already be in schema.types.
  for (auto* ext : extensions) apply_extension(schema, *ext);

  // Each root falls back on its own: with `schema { query: Root }` and a type called Mutation, the
  // roots become Root and Mutation.
  if (!schema.query_type && has_type(schema, "Query")) schema.query_type = "Query";
  if (!schema.mutation_type && has_type(schema, "Mutation")) schema.mutation_type = "Mutation";
  if (!schema.subscription_type && has_type(schema, "Subscription")) schema.subscription_type = "Subscription";
  // Has to follow the fallback above, or a schema with just `type Query` would be refused. Only
  // the presence of a name is tested.
  if (!schema.query_type) {
    return make_error(CoreErrorKind::InvalidConfig, "The schema has no Query type (and no `schema { query: ... }`)");
  }
  // A scalar the text defines itself keeps its own entry and description; the others are appended
  // after the user's types.
  for (const char* name : {"Int", "Float", "String", "Boolean", "ID"}) {
    if (!has_type(schema, name)) schema.types.push_back({name, GraphqlTypeKind::Scalar, std::nullopt, {}, {}, {}, {}, {}});
  }
  // Captures the schema by reference, so each call sees the directives added so far.
  auto has_directive = [&](std::string_view name) {
    return std::any_of(schema.directives.begin(), schema.directives.end(),
                       [&](const GraphqlDirectiveInfo& d) { return d.name == name; });
  };
  if (!has_directive("include")) {
    schema.directives.push_back(builtin_condition_directive(
        "include", "Directs the executor to include this field or fragment only when the `if` argument is true."));
  }
  if (!has_directive("skip")) {
    schema.directives.push_back(builtin_condition_directive(
        "skip", "Directs the executor to skip this field or fragment when the `if` argument is true."));
  }
  // Comes last, once types, roots and directives are complete.
  finish_graphql_schema(schema);
  return schema;
}

}  // namespace corvanite
