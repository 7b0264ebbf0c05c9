// The candidates of each context: fields, arguments, input fields, values, types,
// fragments, directives and keywords, filled from the schema and the document.

#include <algorithm>

#include "core/protocols/graphql/complete/completion_state.h"
#include "core/protocols/graphql/document/type_ref_text.h"

namespace corvanite {

namespace {

using Kind = GraphqlCompletionKind;
using Items = std::vector<GraphqlCompletionItem>;

// Leaves the deprecated flag false; the loops over fields and enum values copy the schema's flag
// onto the finished item before pushing it.
GraphqlCompletionItem completion_item(std::string label, Kind kind, std::optional<std::string> detail,
                                      std::optional<std::string> info) {
  return {std::move(label), kind, std::move(detail), std::move(info), false};
}

//! A type kind as detail texts show it: "inputobject", not the serialised "input_object".
std::string kind_label(GraphqlTypeKind kind) {
  switch (kind) {
    case GraphqlTypeKind::Scalar: return "scalar";
    case GraphqlTypeKind::Object: return "object";
    case GraphqlTypeKind::Interface: return "interface";
    case GraphqlTypeKind::Union: return "union";
    case GraphqlTypeKind::Enum: return "enum";
    case GraphqlTypeKind::InputObject: return "inputobject";
  }
  // Reached only by a value outside the enumerators; the detail text is then empty. With no
  // default in the switch, compilers that warn on unhandled enumerators can point here when a kind
  // is added.
  return {};
}

GraphqlCompletionItem type_item(const GraphqlTypeInfo& type) {
  return completion_item(type.name, Kind::Type, kind_label(type.kind), type.description);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

//! The first type of that name in schema order (not the index, which finds the last).
const GraphqlTypeInfo* first_type_named(const GraphqlSchema& schema, std::string_view name) {
  for (const auto& type : schema.types) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

// Builds the signature shown beside a field: one argument `code` of type `ID!` on a field of type
// `Country` gives `(code: ID!): Country`, while a field without arguments gives just its type.
// Argument defaults are not shown here.
std::string field_detail(const GraphqlFieldInfo& field) {
  if (field.args.empty()) return field.type;
  std::string detail = "(";
  for (std::size_t i = 0; i < field.args.size(); ++i) {
    if (i > 0) detail += ", ";
    detail += field.args[i].name + ": " + field.args[i].type;
  }
  return detail + "): " + field.type;
}

// Splits the argument list into value and name positions. After a `$` or an unfinished colon the
// candidates are values of the type expected_input_type reads from the innermost frame; otherwise
// they are argument names. An unknown field or directive has an empty `args`, so no names are
// offered.
void argument_items(const CompletionState& state, const ArgumentsFrame& frame, const CompletionToken* last,
                    char before_word, Items& items) {
  if (before_word == '$' || frame.value_expected) {
    complete_values(state, expected_input_type(state), before_word == '$', items);
    return;
  }
  // Directly after the opening parenthesis each argument is offered and `given` is not consulted;
  // later in the list, names already given are left out.
  const bool list_opened = last != nullptr && last->is_punct('(');
  for (const auto& arg : frame.args) {
    if (!list_opened && contains(frame.given, arg.name)) continue;
    std::string detail = arg.type;
    // An argument of type `Int` with default `10` shows as `Int = 10`.
    if (arg.default_value) detail += " = " + *arg.default_value;
    items.push_back(completion_item(arg.name, Kind::Argument, std::move(detail), arg.description));
  }
}

// Works like argument_items, but finds the names through the input object type in the index. If
// the type is absent or not in the index, nothing is offered, though values and variables have
// already been handled above that check.
void object_value_items(const CompletionState& state, const ObjectValueFrame& frame, char before_word, Items& items) {
  if (before_word == '$' || frame.value_expected) {
    complete_values(state, expected_input_type(state), before_word == '$', items);
    return;
  }
  if (!frame.type) return;
  const GraphqlTypeInfo* type = lookup_type(state, *frame.type);
  if (type == nullptr) return;
  for (const auto& input : type->input_fields) {
    if (contains(frame.given, input.name)) continue;
    items.push_back(completion_item(input.name, Kind::InputField, input.type, input.description));
  }
}

void variable_type_items(const CompletionState& state, const VariableDefinitionsFrame& frame,
                         const CompletionToken* last, Items& items) {
  // Even when `in_type` is unset, a last token of `:` or `[` opens a type position, so `($id: `
  // and `($ids: [` both list types. Elsewhere in the definitions there are no candidates.
  if (!frame.in_type && !(last && (last->is_punct(':') || last->is_punct('[')))) return;
  for (const auto& type : state.schema->types) {
    if (type.name.starts_with("__")) continue;
    // GraphQL allows only these three kinds as variable types; objects, interfaces and unions are
    // output types.
    if (type.kind == GraphqlTypeKind::Scalar || type.kind == GraphqlTypeKind::Enum ||
        type.kind == GraphqlTypeKind::InputObject) {
      items.push_back(type_item(type));
    }
  }
}

// Tests the relation in both directions. If `Character` has the possible types `Human` and
// `Droid`, a fragment on `Character` fits inside `Human` by the first lookup, and a fragment on
// `Droid` fits inside `Character` by the second. When the enclosing type is unknown, every
// fragment fits.
bool fragment_fits(const CompletionState& state, const std::optional<std::string>& frame_type,
                   const std::string& condition) {
  if (!frame_type || frame_type->empty() || condition == *frame_type) return true;
  const GraphqlSchema& schema = *state.schema;
  if (const GraphqlTypeInfo* type = first_type_named(schema, condition); type && contains(type->possible_types, *frame_type)) {
    return true;
  }
  const GraphqlTypeInfo* own = first_type_named(schema, *frame_type);
  return own != nullptr && contains(own->possible_types, condition);
}

// A directive with no listed locations is accepted, and otherwise one matching location is enough.
// Directives meant only for operations or schema definitions are thus kept out of selection sets.
bool usable_in_selections(const GraphqlDirectiveInfo& directive) {
  if (directive.locations.empty()) return true;
  for (const auto& location : directive.locations) {
    if (location == "FIELD" || location == "FRAGMENT_SPREAD" || location == "INLINE_FRAGMENT") return true;
  }
  return false;
}

// The checks run from the most specific context to the plain field list, and each special case
// returns, so fields are never mixed with fragments, type conditions or directives. Only the last
// two tokens before the word are inspected.
void selection_set_items(const CompletionState& state, const SelectionSetFrame& frame,
                         const std::vector<CompletionToken>& tokens, char before_word, Items& items) {
  const CompletionToken* last = tokens.empty() ? nullptr : &tokens.back();
  const CompletionToken* before_last = tokens.size() < 2 ? nullptr : &tokens[tokens.size() - 2];
  const GraphqlSchema& schema = *state.schema;
  if (last && last->kind == CompletionToken::Kind::Spread) {
    // The list covers the whole document, so a fragment defined after the cursor is offered too.
    for (const auto& [name, condition] : state.fragments) {
      if (fragment_fits(state, frame.type, condition)) {
        items.push_back(completion_item(name, Kind::Fragment, "on " + condition, std::nullopt));
      }
    }
    items.push_back(completion_item("on", Kind::Keyword, "inline fragment", std::nullopt));
    return;
  }
  // The spread before `on` is required, because `on` can also be an ordinary field name: after `{
  // on ` the code goes on to the field list.
  if (last && last->is_name("on") && before_last && before_last->kind == CompletionToken::Kind::Spread) {
    const GraphqlTypeInfo* type = frame.type ? lookup_type(state, *frame.type) : nullptr;
    std::vector<const GraphqlTypeInfo*> candidates;
    if (type == nullptr) {
      // With the enclosing type unknown, any composite type could be the condition, so all of them
      // are offered.
      candidates = composite_types(schema);
    } else if (type->kind == GraphqlTypeKind::Object) {
      candidates = {type};
    } else {
      // For an interface or union the concrete types come first and the abstract type itself last.
      candidates = possible_type_infos(state, type->possible_types);
      candidates.push_back(type);
    }
    for (const GraphqlTypeInfo* candidate : candidates) items.push_back(type_item(*candidate));
    return;
  }
  // The byte test covers a word directly after the at sign, and the token test also covers white
  // space between them. After `... @` the last token is the at sign, so directives are offered and
  // not fragments.
  if (before_word == '@' || (last && last->is_punct('@'))) {
    for (const auto& directive : schema.directives) {
      if (usable_in_selections(directive)) {
        items.push_back(completion_item(directive.name, Kind::Directive, std::nullopt, directive.description));
      }
    }
    return;
  }
  if (!frame.type) return;
  const GraphqlTypeInfo* type = lookup_type(state, *frame.type);
  if (type == nullptr) return;
  // A union has no fields of its own; only `__typename` can be selected on it directly.
  if (type->kind != GraphqlTypeKind::Union) {
    for (const auto& field : type->fields) {
      GraphqlCompletionItem item = completion_item(field.name, Kind::Field, field_detail(field), field.description);
      item.deprecated = field.deprecated;
      items.push_back(std::move(item));
    }
  }
  items.push_back(completion_item("__typename", Kind::Field, "String!", "The name of the object type"));
  // These introspection fields exist only at the query root. Requiring a single open frame keeps
  // them out of a nested selection set whose field happens to return the query type again.
  if (schema.query_type && *frame.type == *schema.query_type && state.frames.size() == 1) {
    items.push_back(completion_item("__schema", Kind::Field, "__Schema!", "Introspection"));
    items.push_back(completion_item("__type", Kind::Field, "(name: String!): __Type", "Introspection"));
  }
}

void top_level_items(const CompletionState& state, const CompletionToken* last, Items& items) {
  const GraphqlSchema& schema = *state.schema;
  // Must come before the check for a name after `fragment`: `on` is itself a name, so in `fragment
  // F on ` the other order could offer `on` a second time instead of the types.
  if (last && last->is_name("on")) {
    for (const auto& type : schema.types) {
      if (type.name.starts_with("__")) continue;
      if (type.kind == GraphqlTypeKind::Object || type.kind == GraphqlTypeKind::Interface ||
          type.kind == GraphqlTypeKind::Union) {
        items.push_back(type_item(type));
      }
    }
    return;
  }
  if (last && last->is_name() && state.pending_root.kind == PendingRoot::Kind::FragmentKeyword) {
    items.push_back(completion_item("on", Kind::Keyword, std::nullopt, std::nullopt));
    return;
  }
  // A definition has already begun and waits for its opening brace, so no new definition can start
  // here.
  if (state.pending_root.kind != PendingRoot::Kind::None) return;
  // An operation keyword appears only if the schema has the matching root type; `fragment` needs
  // none and is offered regardless.
  if (schema.query_type) items.push_back(completion_item("query", Kind::Keyword, std::nullopt, std::nullopt));
  if (schema.mutation_type) items.push_back(completion_item("mutation", Kind::Keyword, std::nullopt, std::nullopt));
  if (schema.subscription_type) {
    items.push_back(completion_item("subscription", Kind::Keyword, std::nullopt, std::nullopt));
  }
  items.push_back(completion_item("fragment", Kind::Keyword, std::nullopt, std::nullopt));
}

}  // namespace

// Goes through the name index and returns null for an unknown name, which callers must check
// before use.
const GraphqlTypeInfo* lookup_type(const CompletionState& state, std::string_view name) {
  auto found = state.types_by_name.find(name);
  return found == state.types_by_name.end() ? nullptr : found->second;
}

// The pointers refer to elements of `schema.types` and stay valid only while the schema lives and
// that vector is unchanged. Introspection types are included, unlike in the top-level list.
std::vector<const GraphqlTypeInfo*> composite_types(const GraphqlSchema& schema) {
  std::vector<const GraphqlTypeInfo*> out;
  for (const auto& type : schema.types) {
    if (type.kind == GraphqlTypeKind::Object || type.kind == GraphqlTypeKind::Interface ||
        type.kind == GraphqlTypeKind::Union) {
      out.push_back(&type);
    }
  }
  return out;
}

// Names missing from the index are dropped silently, so the result can be shorter than `names` and
// never holds null.
std::vector<const GraphqlTypeInfo*> possible_type_infos(const CompletionState& state,
                                                        const std::vector<std::string>& names) {
  std::vector<const GraphqlTypeInfo*> out;
  for (const auto& name : names) {
    if (const GraphqlTypeInfo* type = lookup_type(state, name)) out.push_back(type);
  }
  return out;
}

// Compares variables by the innermost type name: where `[ID!]!` is expected, `$id: ID` and `$ids:
// [ID!]` are both offered and `$n: Int` is not. Without a known expected type, or after a `$`,
// every variable is offered.
void complete_values(const CompletionState& state, const std::optional<std::string>& expected, bool after_dollar,
                     Items& items) {
  const std::optional<std::string> expected_name = named_type_of(expected);
  for (const auto& [name, type_text] : state.variables) {
    if (expected_name && !after_dollar) {
      const std::optional<std::string> own = named_type_of(type_text);
      // A variable whose type text cannot be parsed has no name to compare and stays in the list.
      if (own && *own != *expected_name) continue;  // wrappers are not compared
    }
    // After a typed `$` the label is the bare name, since inserting `$id` there would double the
    // dollar sign.
    items.push_back(completion_item(after_dollar ? name : "$" + name, Kind::Variable, type_text, std::nullopt));
  }
  // Only a variable can follow a `$`, and enum or Boolean values need a known type.
  if (after_dollar || !expected_name) return;
  const GraphqlTypeInfo* type = lookup_type(state, *expected_name);
  if (type == nullptr) return;
  if (type->kind == GraphqlTypeKind::Enum) {
    for (const auto& value : type->enum_values) {
      GraphqlCompletionItem item = completion_item(value.name, Kind::EnumValue, type->name, value.description);
      item.deprecated = value.deprecated;
      items.push_back(std::move(item));
    }
  } else if (type->name == "Boolean") {
    items.push_back(completion_item("true", Kind::Keyword, "Boolean", std::nullopt));
    items.push_back(completion_item("false", Kind::Keyword, "Boolean", std::nullopt));
  }
}

// Chooses the candidates by the innermost open frame alone; with no open frame the cursor is at
// the top level. `state` must already have been walked over the same `tokens`, because several
// contexts read both.
std::vector<GraphqlCompletionItem> completion_items(const CompletionState& state,
                                                    const std::vector<CompletionToken>& tokens, char before_word) {
  Items items;
  const CompletionToken* last = tokens.empty() ? nullptr : &tokens.back();
  if (state.frames.empty()) {
    top_level_items(state, last, items);
    return items;
  }
  const CompletionFrame& frame = state.frames.back();
  if (const auto* args = std::get_if<ArgumentsFrame>(&frame)) {
    argument_items(state, *args, last, before_word, items);
  } else if (const auto* object = std::get_if<ObjectValueFrame>(&frame)) {
    object_value_items(state, *object, before_word, items);
  } else if (const auto* list = std::get_if<ListValueFrame>(&frame)) {
    complete_values(state, list->element_type, before_word == '$', items);
  } else if (const auto* variables = std::get_if<VariableDefinitionsFrame>(&frame)) {
    variable_type_items(state, *variables, last, items);
  } else {
    // The selection set is the one alternative left, so std::get cannot throw. A new alternative
    // in CompletionFrame needs its own branch above, or this line throws std::bad_variant_access
    // for it.
    selection_set_items(state, std::get<SelectionSetFrame>(frame), tokens, before_word, items);
  }
  return items;
}

}  // namespace corvanite
