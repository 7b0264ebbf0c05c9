/*
 * Turns an in-memory schema into the JSON tree that answers a `__schema` query. Construction first
 * indexes the kind of each type by name; schema() then walks types and directives, and type() and
 * input_values() build the nested objects. Type references stored as text are parsed again and
 * expanded by type_ref(), which looks names up in that index. ordered_json keeps insertion order,
 * so the order of the assignments is the order of the output.
 */
#include "core/protocols/graphql/schema/introspection_json.h"

#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/protocols/graphql/document/type_ref_text.h"

namespace corvanite {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The views point at string literals, so they stay valid after the call. The return after the
// switch covers a value outside the enumerators.
std::string_view kind_text(GraphqlTypeKind kind) {
  switch (kind) {
    case GraphqlTypeKind::Scalar: return "SCALAR";
    case GraphqlTypeKind::Object: return "OBJECT";
    case GraphqlTypeKind::Interface: return "INTERFACE";
    case GraphqlTypeKind::Union: return "UNION";
    case GraphqlTypeKind::Enum: return "ENUM";
    case GraphqlTypeKind::InputObject: return "INPUT_OBJECT";
  }
  return "SCALAR";
}

// An absent text becomes an explicit null, so the key is still written; an empty string stays "".
OrderedJson optional_text(const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(nullptr); }

class Writer {
 public:
  explicit Writer(const GraphqlSchema& schema) : schema_(schema) {
    // The first type of a name decides its kind.
    for (const auto& t : schema.types) kinds_.try_emplace(t.name, t.kind);
  }

  // Recurses from the outermost wrapper inwards: `[Int!]!` gives NON_NULL, LIST, NON_NULL, then
  // SCALAR `Int` with a null ofType.
  OrderedJson type_ref(const GraphqlTypeRef& type) const {
    OrderedJson out = OrderedJson::object();
    out["__typename"] = "__Type";
    // A wrapper with nothing inside is written as a named type, which keeps the front() below from
    // reading an empty container.
    if (type.kind == GraphqlTypeRef::Kind::Named || type.of.empty()) {
      auto it = kinds_.find(type.name);
      // A name the schema does not define is reported as SCALAR rather than failing the whole
      // answer.
      out["kind"] = kind_text(it == kinds_.end() ? GraphqlTypeKind::Scalar : it->second);
      out["name"] = type.name;
      out["ofType"] = nullptr;
      return out;
    }
    out["kind"] = type.kind == GraphqlTypeRef::Kind::List ? "LIST" : "NON_NULL";
    out["name"] = nullptr;
    out["ofType"] = type_ref(type.of.front());
    return out;
  }

  // Text that does not parse as a type reference gives null in place of a type object.
  OrderedJson type_text(const std::string& text) const {
    const auto type = parse_type_ref(text);
    return type ? type_ref(*type) : OrderedJson(nullptr);
  }

  OrderedJson input_values(const std::vector<GraphqlInputValueInfo>& values) const {
    OrderedJson out = OrderedJson::array();
    for (const auto& v : values) {
      OrderedJson item = OrderedJson::object();
      item["__typename"] = "__InputValue";
      item["name"] = v.name;
      item["description"] = optional_text(v.description);
      item["type"] = type_text(v.type);
      item["defaultValue"] = optional_text(v.default_value);
      out.push_back(std::move(item));
    }
    return out;
  }

  // Interfaces and possible types are stored as bare names; wrapping each as a named reference
  // lets type_ref() fill in its kind.
  OrderedJson names(const std::vector<std::string>& list) const {
    OrderedJson out = OrderedJson::array();
    for (const auto& n : list) out.push_back(type_ref(GraphqlTypeRef::named(n)));
    return out;
  }

  // The same keys are written for every kind. A list that does not apply to the kind is null,
  // while one that applies but is empty is []: an object without fields gets "fields": [], a
  // scalar "fields": null.
  OrderedJson type(const GraphqlTypeInfo& t) const {
    const bool has_fields = t.kind == GraphqlTypeKind::Object || t.kind == GraphqlTypeKind::Interface;
    OrderedJson out = OrderedJson::object();
    out["__typename"] = "__Type";
    out["kind"] = kind_text(t.kind);
    out["name"] = t.name;
    out["description"] = optional_text(t.description);
    if (has_fields) {
      OrderedJson fields = OrderedJson::array();
      for (const auto& f : t.fields) {
        OrderedJson item = OrderedJson::object();
        item["__typename"] = "__Field";
        item["name"] = f.name;
        item["description"] = optional_text(f.description);
        item["args"] = input_values(f.args);
        item["type"] = type_text(f.type);
        item["isDeprecated"] = f.deprecated;
        item["deprecationReason"] = optional_text(f.deprecation_reason);
        fields.push_back(std::move(item));
      }
      out["fields"] = std::move(fields);
    } else {
      out["fields"] = nullptr;
    }
    out["inputFields"] = t.kind == GraphqlTypeKind::InputObject ? input_values(t.input_fields) : OrderedJson(nullptr);
    out["interfaces"] = has_fields ? names(t.interfaces) : OrderedJson(nullptr);
    if (t.kind == GraphqlTypeKind::Enum) {
      OrderedJson values = OrderedJson::array();
      for (const auto& v : t.enum_values) {
        OrderedJson item = OrderedJson::object();
        item["__typename"] = "__EnumValue";
        item["name"] = v.name;
        item["description"] = optional_text(v.description);
        item["isDeprecated"] = v.deprecated;
        item["deprecationReason"] = optional_text(v.deprecation_reason);
        values.push_back(std::move(item));
      }
      out["enumValues"] = std::move(values);
    } else {
      out["enumValues"] = nullptr;
    }
    const bool has_possible = t.kind == GraphqlTypeKind::Interface || t.kind == GraphqlTypeKind::Union;
    out["possibleTypes"] = has_possible ? names(t.possible_types) : OrderedJson(nullptr);
    return out;
  }

  // Writes a short reference instead of the full type. The kind is set to OBJECT without a lookup,
  // so a root name missing from the types still gets one.
  static OrderedJson root(const std::optional<std::string>& name) {
    if (!name) return nullptr;
    OrderedJson out = OrderedJson::object();
    out["__typename"] = "__Type";
    out["name"] = *name;
    out["kind"] = "OBJECT";
    return out;
  }

  OrderedJson schema() const {
    OrderedJson out = OrderedJson::object();
    out["__typename"] = "__Schema";
    out["queryType"] = root(schema_.query_type);
    out["mutationType"] = root(schema_.mutation_type);
    out["subscriptionType"] = root(schema_.subscription_type);
    OrderedJson types = OrderedJson::array();
    for (const auto& t : schema_.types) types.push_back(type(t));
    out["types"] = std::move(types);
    OrderedJson directives = OrderedJson::array();
    for (const auto& d : schema_.directives) {
      OrderedJson item = OrderedJson::object();
      item["__typename"] = "__Directive";
      item["name"] = d.name;
      item["description"] = optional_text(d.description);
      item["locations"] = d.locations;
      item["args"] = input_values(d.args);
      directives.push_back(std::move(item));
    }
    out["directives"] = std::move(directives);
    return out;
  }

 private:
  // Held by reference: the schema must outlive the writer. The JSON it returns holds its own
  // copies of the strings.
  const GraphqlSchema& schema_;
  std::unordered_map<std::string, GraphqlTypeKind> kinds_;
};

}  // namespace

// The temporary Writer lives until the end of this expression, long enough for schema() to finish.
nlohmann::ordered_json introspection_json(const GraphqlSchema& schema) { return Writer(schema).schema(); }

}  // namespace corvanite
