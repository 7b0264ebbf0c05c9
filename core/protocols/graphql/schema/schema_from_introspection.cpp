/*
 * Reads the JSON answer of an introspection query into a GraphqlSchema.
 * schema_from_introspection() finds the schema object, then hands each part to a small reader that
 * returns nothing or an empty list when the JSON has the wrong shape. The readers go through
 * member() and string_member(), which turn a missing key or a wrong type into a null pointer
 * instead of an exception. These pointers lead into the answer itself, so it has to stay alive and
 * unchanged while they are in use. Roots are read after types and directives, and
 * finish_graphql_schema() runs last on the filled schema.
 */
#include "core/protocols/graphql/schema/schema_from_introspection.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/protocols/graphql/document/parser.h"
#include "core/protocols/graphql/document/type_ref_text.h"

namespace corvanite {
namespace {

using Json = nlohmann::json;

// Null means the value is no object or lacks the key. A key present with JSON null still gives a
// non-null pointer, so callers must check the type of what they get.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Returns a pointer to the string inside the JSON, without a copy. Null, numbers and other
// non-strings count as absent.
const std::string* string_member(const Json& object, std::string_view name) {
  const Json* m = member(object, name);
  return m != nullptr && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

//! Descriptions of types, fields, arguments and enum values: a non-empty string, else none.
std::optional<std::string> description_of(const Json& object) {
  const std::string* s = string_member(object, "description");
  if (s == nullptr || s->empty()) return std::nullopt;
  return *s;
}

//! The most list and non-null wrappers a reference may have: what the parser's nesting limit
//! allows in SDL (a non-null on every list and on the name). A deeper reference is read as
//! unusable, so that a hostile answer cannot build a tree whose release overflows the stack.
constexpr std::size_t kMaxTypeWrappers = 2 * kGraphqlMaxNesting + 1;

// Collects wrappers from the outside in, then rebuilds from the name outwards. `[Int!]!` arrives
// as NON_NULL, LIST, NON_NULL, `Int`; the reversed loop makes `Int!`, then `[Int!]`, then
// `[Int!]!`.
std::optional<GraphqlTypeRef> type_ref_from_introspection(const Json& value) {
  // Followed iteratively: the depth is the answer's, not ours to trust.
  std::vector<GraphqlTypeRef::Kind> wraps;
  const Json* at = &value;
  while (true) {
    const std::string* kind = string_member(*at, "kind");
    // Also ends the walk on a null or non-object ofType, since string_member() finds no kind
    // there.
    if (kind == nullptr) return std::nullopt;
    if (*kind == "LIST" || *kind == "NON_NULL") {
      // Checked before the push, so exactly the limit is accepted: were the nesting limit 3, seven
      // wrappers would pass and the eighth would reject the reference.
      if (wraps.size() == kMaxTypeWrappers) return std::nullopt;
      wraps.push_back(*kind == "LIST" ? GraphqlTypeRef::Kind::List : GraphqlTypeRef::Kind::NonNull);
      const Json* inner = member(*at, "ofType");
      if (inner == nullptr) return std::nullopt;
      at = inner;
      continue;
    }
    // Any kind other than the two wrappers is taken as a named type; the kind text itself is not
    // checked here.
    const std::string* name = string_member(*at, "name");
    if (name == nullptr) return std::nullopt;
    GraphqlTypeRef out = GraphqlTypeRef::named(*name);
    for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) {
      out = *it == GraphqlTypeRef::Kind::List ? GraphqlTypeRef::list(std::move(out))
                                              : GraphqlTypeRef::non_null(std::move(out));
    }
    return out;
  }
}

// Shared by field arguments, directive arguments and input fields. A null pointer or a non-array
// gives an empty list, and an element without a name or a readable type is dropped without
// affecting its neighbours.
std::vector<GraphqlInputValueInfo> read_introspection_input_values(const Json* value) {
  std::vector<GraphqlInputValueInfo> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : *value) {
    if (!element.is_object()) continue;
    const std::string* name = string_member(element, "name");
    const Json* type_value = member(element, "type");
    if (name == nullptr || type_value == nullptr) continue;
    auto type = type_ref_from_introspection(*type_value);
    if (!type) continue;
    GraphqlInputValueInfo info;
    info.name = *name;
    info.description = description_of(element);
    // The type is kept twice: as full text with its wrappers, and as the bare name inside them.
    info.type = type_ref_text(*type);
    info.named_type = type->named_type();
    // A null or missing default leaves the value unset, while an empty string is stored, so the
    // two stay distinct.
    if (const std::string* d = string_member(element, "defaultValue")) info.default_value = *d;
    out.push_back(std::move(info));
  }
  return out;
}

// Needs no object check per element: string_member() returns null for a non-object, which skips
// it.
std::vector<GraphqlEnumValueInfo> read_introspection_enum_values(const Json* value) {
  std::vector<GraphqlEnumValueInfo> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : *value) {
    const std::string* name = string_member(element, "name");
    if (name == nullptr) continue;
    GraphqlEnumValueInfo info;
    info.name = *name;
    info.description = description_of(element);
    const Json* deprecated = member(element, "isDeprecated");
    // The type check must come before get<bool>(), which throws on a non-boolean. Missing, null or
    // a string such as "true" all mean not deprecated.
    info.deprecated = deprecated != nullptr && deprecated->is_boolean() && deprecated->get<bool>();
    if (const std::string* r = string_member(element, "deprecationReason")) info.deprecation_reason = *r;
    out.push_back(std::move(info));
  }
  return out;
}

// Only the name is required. Unusable locations and arguments are left out and the directive is
// kept.
std::optional<GraphqlDirectiveInfo> read_introspection_directive(const Json& value) {
  const std::string* name = string_member(value, "name");
  if (name == nullptr) return std::nullopt;
  GraphqlDirectiveInfo info;
  info.name = *name;
  if (const std::string* d = string_member(value, "description")) info.description = *d;  // empty kept
  if (const Json* locations = member(value, "locations"); locations != nullptr && locations->is_array()) {
    for (const auto& l : *locations) {
      if (l.is_string()) info.locations.push_back(l.get<std::string>());
    }
  }
  info.args = read_introspection_input_values(member(value, "args"));
  return info;
}

// Keeps the order and any duplicates of the answer; only the name of each reference is read, not
// its kind.
std::vector<std::string> read_names(const Json* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : *value) {
    if (const std::string* name = string_member(element, "name")) out.push_back(*name);
  }
  return out;
}

// The match is exact and case-sensitive. LIST and NON_NULL give nothing because they wrap types
// and cannot define one.
std::optional<GraphqlTypeKind> kind_of(const std::string& kind) {
  if (kind == "SCALAR") return GraphqlTypeKind::Scalar;
  if (kind == "OBJECT") return GraphqlTypeKind::Object;
  if (kind == "INTERFACE") return GraphqlTypeKind::Interface;
  if (kind == "UNION") return GraphqlTypeKind::Union;
  if (kind == "ENUM") return GraphqlTypeKind::Enum;
  if (kind == "INPUT_OBJECT") return GraphqlTypeKind::InputObject;
  return std::nullopt;
}

// A field needs a name and a readable type; without either it is dropped whole, arguments
// included.
std::optional<GraphqlFieldInfo> read_field(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* type_value = member(element, "type");
  const std::string* name = string_member(element, "name");
  if (type_value == nullptr || name == nullptr) return std::nullopt;
  auto type = type_ref_from_introspection(*type_value);
  if (!type) return std::nullopt;
  GraphqlFieldInfo field;
  field.name = *name;
  field.description = description_of(element);
  field.args = read_introspection_input_values(member(element, "args"));
  field.type = type_ref_text(*type);
  field.named_type = type->named_type();
  const Json* deprecated = member(element, "isDeprecated");
  field.deprecated = deprecated != nullptr && deprecated->is_boolean() && deprecated->get<bool>();
  if (const std::string* r = string_member(element, "deprecationReason")) field.deprecation_reason = *r;
  return field;
}

// A server without mutations sends "mutationType": null, which ends up here as no root.
std::optional<std::string> root_name(const Json& schema, std::string_view member_name) {
  const Json* root = member(schema, member_name);
  if (root == nullptr || !root->is_object()) return std::nullopt;
  const std::string* name = string_member(*root, "name");
  return name ? std::optional<std::string>(*name) : std::nullopt;
}

}  // namespace

// An array without usable messages gives an empty string, not nothing. Elements without a string
// message are skipped: "a", one without a message, "b" gives "a; b".
std::optional<std::string> join_error_messages(const Json* errors) {
  if (errors == nullptr || !errors->is_array()) return std::nullopt;
  std::string out;
  bool first = true;
  for (const auto& e : *errors) {
    const std::string* m = e.is_object() ? string_member(e, "message") : nullptr;
    if (m == nullptr) continue;
    // A flag rather than a test for empty output, so that an empty first message still gets its
    // separator.
    if (!first) out += "; ";
    out += *m;
    first = false;
  }
  return out;
}

// The answer is taken by value and lives for the whole call, which keeps the pointers into it
// valid.
Result<GraphqlSchema> schema_from_introspection(Json answer) {
  const Json* schema_object = nullptr;
  const Json* data = member(answer, "data");
  const Json* pointed = data != nullptr ? member(*data, "__schema") : nullptr;
  // When data holds a `__schema` key, that key decides: if its value is null or another
  // non-object, the top-level `__schema` is not tried.
  if (pointed != nullptr) {
    if (pointed->is_object()) schema_object = pointed;
  } else if (const Json* bare = member(answer, "__schema"); bare != nullptr && bare->is_object()) {
    schema_object = bare;
  }
  if (schema_object == nullptr) {
    const Json* errors = member(answer, "errors");
    const auto messages = join_error_messages(errors);
    // The joined text cannot answer this: it is present but empty for an empty array, and empty
    // too when the only message is "". A true result also implies an array, so messages holds a
    // value when it is dereferenced below.
    const bool any_message = errors != nullptr && errors->is_array() &&
                             std::any_of(errors->begin(), errors->end(), [](const Json& e) {
                               return string_member(e, "message") != nullptr;
                             });
    if (any_message) {
      return make_error(CoreErrorKind::InvalidConfig,
                        "The server answered the introspection query with errors: " + *messages +
                            ". If introspection is turned off, load an SDL file instead (Settings → Schema).");
    }
    return make_error(CoreErrorKind::InvalidConfig, "The response has no data.__schema: is this a GraphQL endpoint?");
  }

  GraphqlSchema schema;
  if (const Json* types = member(*schema_object, "types"); types != nullptr && types->is_array()) {
    schema.types.reserve(types->size());
    for (const auto& element : *types) {
      const std::string* name = string_member(element, "name");
      const std::string* kind_text = string_member(element, "kind");
      // An entry without a name or with an unknown kind is skipped, and the rest of the list is
      // still read.
      if (name == nullptr || kind_text == nullptr) continue;
      const auto kind = kind_of(*kind_text);
      if (!kind) continue;
      GraphqlTypeInfo type;
      type.name = *name;
      type.kind = *kind;
      type.description = description_of(element);
      // The lists are read whatever the kind is; those that do not apply are normally null in the
      // answer and stay empty.
      if (const Json* fields = member(element, "fields"); fields != nullptr && fields->is_array()) {
        for (const auto& f : *fields) {
          if (auto field = read_field(f)) type.fields.push_back(std::move(*field));
        }
      }
      type.input_fields = read_introspection_input_values(member(element, "inputFields"));
      type.interfaces = read_names(member(element, "interfaces"));
      type.possible_types = read_names(member(element, "possibleTypes"));
      type.enum_values = read_introspection_enum_values(member(element, "enumValues"));
      schema.types.push_back(std::move(type));
    }
  }
  // Tested after filtering, so a list whose entries were all skipped fails like a missing one.
  if (schema.types.empty()) return make_error(CoreErrorKind::InvalidConfig, "The introspection result lists no types");
  if (const Json* directives = member(*schema_object, "directives"); directives != nullptr && directives->is_array()) {
    for (const auto& d : *directives) {
      if (auto directive = read_introspection_directive(d)) schema.directives.push_back(std::move(*directive));
    }
  }
  schema.query_type = root_name(*schema_object, "queryType");
  schema.mutation_type = root_name(*schema_object, "mutationType");
  schema.subscription_type = root_name(*schema_object, "subscriptionType");
  finish_graphql_schema(schema);
  return schema;
}

}  // namespace corvanite
