/*
 * Checks a GraphQL request against the demo schema, runs it and shapes the answer to its selection
 * set. demo_graphql_execute comes first: it validates, parses and stores the index of the chosen
 * operation, which demo_graphql_resolve turns back into an operation. Resolving flattens the root
 * selections into a list of fields and gets their values by name; project_into and
 * demo_project_value then call each other down a value, keeping only what was selected. The shared
 * DemoGraphqlContext holds fragment pointers into the prepared document, so that document has to
 * outlive it.
 */
#include "core/demo_servers/graphql/demo_graphql.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/protocols/graphql/document/graphql_document.h"
#include "core/protocols/graphql/schema/introspection_json.h"
#include "core/protocols/graphql/validate/validate_operation.h"
#include "core/demo_servers/graphql/demo_schema.h"
#include "core/demo_servers/graphql/root_fields.h"
#include "core/demo_servers/test_server/response.h"
#include "core/util/json_text.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

using Json = nlohmann::ordered_json;
//! Fragments being expanded on the current path: a fragment that spreads itself, directly
//! or through others, adds nothing the second time instead of recursing without end.
using FragmentPath = std::set<std::string, std::less<>>;

Json error_response(std::string_view message) { return Json::parse(graphql_error_response(message)); }

Json graphql_value_json(const GraphqlValue& value, const DemoGraphqlContext& context) {
  switch (value.kind) {
    case GraphqlValue::Kind::Variable: {
      // A variable the request did not supply turns into null; when it is a whole argument,
      // demo_field_arguments then treats it as absent.
      const auto it = context.variables.find(value.text);
      return it == context.variables.end() ? Json(nullptr) : *it;
    }
    case GraphqlValue::Kind::Int: {
      const char* begin = value.text.data();
      const char* end = begin + value.text.size();
      std::int64_t number = 0;
      // Only a full match counts as an integer. A literal beyond 64 signed bits, such as
      // 9223372036854775808, gives an out-of-range error and falls through to be read as a double.
      if (const auto [ptr, ec] = std::from_chars(begin, end, number); ec == std::errc{} && ptr == end) return number;
      [[fallthrough]];
    }
    case GraphqlValue::Kind::Float: {
      const double number = std::strtod(value.text.c_str(), nullptr);
      // A literal like 1e999 overflows to infinity, which JSON cannot express, so it becomes null.
      return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    case GraphqlValue::Kind::String:
    case GraphqlValue::Kind::Enum: return value.text;
    case GraphqlValue::Kind::Boolean: return value.boolean;
    case GraphqlValue::Kind::Null: return nullptr;
    case GraphqlValue::Kind::List: {
      Json list = Json::array();
      for (const auto& item : value.items) list.push_back(graphql_value_json(item, context));
      return list;
    }
    case GraphqlValue::Kind::Object: {
      Json object = Json::object();
      // items and field_names run in parallel, and the double bound stops at the shorter one. A
      // name that occurs twice keeps its last value.
      for (std::size_t i = 0; i < value.items.size() && i < value.field_names.size(); ++i) {
        object[value.field_names[i]] = graphql_value_json(value.items[i], context);
      }
      return object;
    }
  }
  return nullptr;
}

//! The `if` of a directive when it converts to a Boolean.
std::optional<bool> directive_condition(const GraphqlDirective& directive, const DemoGraphqlContext& context) {
  for (const auto& argument : directive.arguments) {
    if (argument.name != "if") continue;
    const Json value = graphql_value_json(argument.value, context);
    // The first `if` decides. A non-Boolean, including the null of an unsupplied variable, yields
    // no condition at all rather than false.
    if (value.is_boolean()) return value.get<bool>();
    return std::nullopt;
  }
  return std::nullopt;
}

bool left_out(const std::vector<GraphqlDirective>& directives, const DemoGraphqlContext& context) {
  for (const auto& directive : directives) {
    const auto condition = directive_condition(directive, context);
    // Without a usable condition the directive has no say and the selection stays. One directive
    // is enough to drop it: with skip false and include false, the include still removes the
    // field.
    if (!condition) continue;
    if (directive.name == "include" && !*condition) return true;
    if (directive.name == "skip" && *condition) return true;
  }
  return false;
}

const GraphqlTypeInfo* find_type(const GraphqlSchema& schema, std::string_view name) {
  for (const auto& type : schema.types) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

const GraphqlFieldInfo* find_field(const GraphqlSchema& schema, std::string_view type_name, std::string_view field) {
  const GraphqlTypeInfo* type = find_type(schema, type_name);
  if (!type) return nullptr;
  for (const auto& info : type->fields) {
    if (info.name == field) return &info;
  }
  return nullptr;
}

//! The named type of `type_name`.`field`, empty when the schema has no such field.
std::string field_type_name(const GraphqlSchema& schema, std::string_view type_name, std::string_view field) {
  const GraphqlFieldInfo* info = find_field(schema, type_name, field);
  return info ? info->named_type : std::string();
}

bool type_condition_applies(const GraphqlSchema& schema, std::string_view condition, std::string_view type_name) {
  if (condition == type_name) return true;
  const GraphqlTypeInfo* type = find_type(schema, condition);
  if (!type) return false;
  for (const auto& possible : type->possible_types) {
    if (possible == type_name) return true;
  }
  return false;
}

std::string_view response_key(const GraphqlSelection& field) { return field.alias ? *field.alias : field.name; }

// Appends pointers into the document, depth first, so fields keep document order even when they
// come out of nested fragments. `path` is shared by the whole recursion and has its former content
// again on return.
void collect_root_fields(const DemoGraphqlContext& context, const std::vector<GraphqlSelection>& selections,
                         FragmentPath& path, std::vector<const GraphqlSelection*>& fields) {
  for (const auto& selection : selections) {
    if (left_out(selection.directives, context)) continue;
    switch (selection.kind) {
      case GraphqlSelection::Kind::Field: fields.push_back(&selection); break;
      case GraphqlSelection::Kind::InlineFragment: collect_root_fields(context, selection.selections, path, fields); break;
      case GraphqlSelection::Kind::FragmentSpread: {
        const auto it = context.fragments.find(selection.name);
        if (it == context.fragments.end() || path.contains(selection.name)) break;
        path.insert(selection.name);
        collect_root_fields(context, it->second->selections, path, fields);
        // Erasing on the way out limits the guard to the current path: two sibling spreads of one
        // fragment both expand, while a spread of the fragment inside itself is dropped.
        path.erase(selection.name);
        break;
      }
    }
  }
}

// Fills `out` from the members of one object. Fragments recurse with the same value, type and
// `out`, so their fields land beside the direct ones. `value` has to be an object, which
// demo_project_value ensures.
void project_into(const DemoGraphqlContext& context, const Json& value, const std::vector<GraphqlSelection>& selections,
                  const std::string& type_name, FragmentPath& path, Json& out) {
  for (const auto& selection : selections) {
    if (left_out(selection.directives, context)) continue;
    switch (selection.kind) {
      case GraphqlSelection::Kind::Field: {
        const std::string key(response_key(selection));
        if (selection.name == "__typename") {
          out[key] = type_name;
          break;
        }
        // A member the value lacks becomes null instead of disappearing from the answer.
        const auto it = value.find(selection.name);
        Json entry = it == value.end() ? Json(nullptr) : *it;
        if (!selection.selections.empty()) {
          // The nested call begins a new fragment path. A fragment that spreads itself below a
          // field, as in F { continent { ...F } }, still ends, because each such step goes one
          // level deeper into a finite value and null is returned unshaped.
          entry = demo_project_value(context, entry, selection.selections,
                                     field_type_name(*context.schema, type_name, selection.name));
        }
        out[key] = std::move(entry);
        break;
      }
      case GraphqlSelection::Kind::InlineFragment:
        if (!selection.type_condition || type_condition_applies(*context.schema, *selection.type_condition, type_name))
          project_into(context, value, selection.selections, type_name, path, out);
        break;
      case GraphqlSelection::Kind::FragmentSpread: {
        const auto it = context.fragments.find(selection.name);
        if (it == context.fragments.end() || path.contains(selection.name)) break;
        // Unlike in collect_root_fields, the type condition is tested here, since the members of a
        // union differ in type.
        if (!type_condition_applies(*context.schema, it->second->type_condition, type_name)) break;
        path.insert(selection.name);
        project_into(context, value, it->second->selections, type_name, path, out);
        path.erase(selection.name);
        break;
      }
    }
  }
}

//! The value of one root field, or its error text.
std::expected<Json, std::string> resolve_root_field(const DemoGraphqlContext& context, std::string_view root_type,
                                                    const GraphqlSelection& field) {
  std::string type_name;
  Json value;
  if (field.name == "__typename") {
    return Json(std::string(root_type));
  } else if (field.name == "__schema") {
    value = introspection_json(*context.schema);
    type_name = "__Schema";
  } else if (field.name == "__type") {
    const Json arguments = demo_field_arguments(root_type, field, context);
    const auto name = arguments.find("name");
    // Null remains the answer when the name is absent, is not a string or matches no type;
    // demo_project_value passes null through even with selections.
    value = nullptr;
    if (name != arguments.end() && name->is_string()) {
      const Json schema = introspection_json(*context.schema);
      for (const auto& type : schema["types"]) {
        if (type.value("name", Json()) == *name) {
          value = type;
          break;
        }
      }
    }
    type_name = "__Type";
  } else {
    auto resolved = demo_resolve_root_field(root_type, field.name, demo_field_arguments(root_type, field, context));
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    value = std::move(*resolved);
    type_name = field_type_name(*context.schema, root_type, field.name);
  }
  // Leaf values such as the string of `hello` are returned whole, as there is nothing to shape.
  if (field.selections.empty()) return value;
  return demo_project_value(context, value, field.selections, type_name);
}

}  // namespace

std::expected<DemoGraphqlOperation, Json> demo_graphql_execute(std::string_view query, const Json& variables,
                                                               std::optional<std::string_view> operation_name) {
  const std::string variables_text = variables.is_null() ? std::string() : dump_compact(variables);
  const std::string_view name = operation_name.value_or(std::string_view{});
  const GraphqlValidation validation = validate_operation(&demo_graphql_schema(), query, variables_text, name);
  if (validation.error_count > 0) {
    Json response = Json::object();
    response["errors"] = graphql_error_object(validation.diagnostics);
    return std::unexpected(std::move(response));
  }
  if (trim_unicode_whitespace(query).empty()) return std::unexpected(error_response("Must provide a query string."));
  if (validation.selected) {
    auto document = parse_graphql_document(query);
    if (!document) return std::unexpected(error_response(document.error().message));
    DemoGraphqlOperation prepared;
    prepared.document = std::move(*document);
    // Anything but an object leaves the empty default in place, which keeps this member an object
    // for later lookups.
    if (variables.is_object()) prepared.variables = variables;
    // This index counts operations only, and demo_selected_operation has to count the same way.
    prepared.operation = *validation.selected;
    return prepared;
  }
  if (!name.empty()) return std::unexpected(error_response("Unknown operation named \"" + std::string(name) + "\"."));
  return std::unexpected(
      error_response("Must provide an operation name when the document contains several operations."));
}

const GraphqlOperation& demo_selected_operation(const DemoGraphqlOperation& prepared) {
  std::size_t index = 0;
  for (const auto& definition : prepared.document.definitions) {
    const auto* operation = std::get_if<GraphqlOperation>(&definition);
    // Fragments do not advance the index: in a document of fragment F, query A and query B, index
    // 1 is B.
    if (!operation) continue;
    if (index == prepared.operation) return *operation;
    ++index;
  }
  // demo_graphql_execute only hands out indexes of operations of the document.
  std::abort();
}

Json demo_graphql_resolve(const DemoGraphqlOperation& prepared) {
  const GraphqlOperation& operation = demo_selected_operation(prepared);
  if (operation.kind == GraphqlOperationKind::Subscription) {
    return error_response("Subscriptions run over WebSocket: ws://localhost:45123/__debug/graphql (graphql-transport-ws).");
  }
  const std::string_view root_type = operation.kind == GraphqlOperationKind::Mutation ? "Mutation" : "Query";
  const DemoGraphqlContext context = demo_graphql_context(prepared);
  Json data = Json::object();
  Json errors = Json::array();
  // Fields run one after another in document order, so the fields of a mutation take effect in
  // that order.
  for (const GraphqlSelection* field : demo_root_fields(context, operation.selections)) {
    const std::string key(response_key(*field));
    auto value = resolve_root_field(context, root_type, *field);
    if (value) {
      data[key] = std::move(*value);
      continue;
    }
    // A failed field is null in `data` and adds an error whose path is its response key. The loop
    // goes on, so the other fields are still answered. A failing `a: addTodo(...)` has the path
    // ["a"].
    data[key] = nullptr;
    Json error = Json::object();
    error["message"] = std::move(value.error());
    error["path"] = Json::array({key});
    errors.push_back(std::move(error));
  }
  Json response = Json::object();
  response["data"] = std::move(data);
  if (!errors.empty()) response["errors"] = std::move(errors);
  return response;
}

DemoGraphqlContext demo_graphql_context(const DemoGraphqlOperation& prepared) {
  DemoGraphqlContext context;
  for (const auto& definition : prepared.document.definitions) {
    if (const auto* fragment = std::get_if<GraphqlFragment>(&definition)) {
      // try_emplace keeps the first fragment of a name. The stored pointers refer into
      // prepared.document, so `prepared` must be neither destroyed nor changed while the context
      // is in use.
      context.fragments.try_emplace(fragment->name, fragment);
    }
  }
  context.variables = prepared.variables;
  context.schema = &demo_graphql_schema();
  return context;
}

std::vector<const GraphqlSelection*> demo_root_fields(const DemoGraphqlContext& context,
                                                      const std::vector<GraphqlSelection>& selections) {
  std::vector<const GraphqlSelection*> fields;
  FragmentPath path;
  collect_root_fields(context, selections, path, fields);
  return fields;
}

Json demo_field_arguments(std::string_view parent_type, const GraphqlSelection& field,
                          const DemoGraphqlContext& context) {
  Json arguments = Json::object();
  for (const auto& argument : field.arguments) arguments[argument.name] = graphql_value_json(argument.value, context);
  const GraphqlFieldInfo* info = find_field(*context.schema, parent_type, field.name);
  if (!info) return arguments;
  for (const auto& declared : info->args) {
    if (!declared.default_value) continue;
    const auto it = arguments.find(declared.name);
    if (it != arguments.end() && !it->is_null()) continue;
    // The default is stored as text. Text that is valid JSON, like 500, turns into that value; the
    // parse is told not to throw, and text that is not JSON, such as a bare enum name, is kept as
    // a string.
    Json fallback = Json::parse(*declared.default_value, nullptr, false);
    if (fallback.is_discarded()) fallback = *declared.default_value;
    arguments[declared.name] = std::move(fallback);
  }
  return arguments;
}

Json demo_project_value(const DemoGraphqlContext& context, const Json& value,
                        const std::vector<GraphqlSelection>& selections, std::string_view type_name) {
  if (value.is_array()) {
    Json list = Json::array();
    for (const auto& item : value) list.push_back(demo_project_value(context, item, selections, type_name));
    return list;
  }
  if (!value.is_object()) return value;
  const auto own = value.find("__typename");
  const std::string own_type = own != value.end() && own->is_string() ? own->get<std::string>() : std::string(type_name);
  Json out = Json::object();
  FragmentPath path;
  project_into(context, value, selections, own_type, path, out);
  return out;
}

}  // namespace corvanite
