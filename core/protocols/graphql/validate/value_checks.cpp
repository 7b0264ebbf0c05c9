/*
 * Checks values against schema types on two paths and gathers variable uses and fragment overlap
 * for the walk. Literals in the query go through `check_value`, which adds a diagnostic for each
 * problem and carries on; Variables JSON goes through `check_json_value`, which returns only the
 * first problem as text. Both deal with null before unwrapping a type, then peel non-null and list
 * wrappers until a named type is left. The variable collectors append to the context's
 * `variable_uses` and mark spread fragments as used. The context keeps views and pointers, so the
 * schema and the parsed document must outlive it.
 */
#include <algorithm>
#include <numeric>

#include <nlohmann/json.hpp>

#include "core/protocols/graphql/document/type_ref_text.h"
#include "core/protocols/graphql/document/value_printer.h"
#include "core/protocols/graphql/validate/validation_context.h"
#include "core/reader/json_parser.h"

namespace corvanite {

namespace {

using VK = GraphqlValue::Kind;

// The views point into the list's own names, so the result must not outlive the list.
template <class List>
std::vector<std::string_view> names_of(const List& list) {
  std::vector<std::string_view> out;
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(item.name);
  return out;
}

// Only the outermost wrapper counts: `ID!` without a default is required, `ID! = 1` is not, and
// neither is `[ID!]`, which ends in a bracket. The empty test must come first because `back()` on
// an empty string is undefined.
bool is_required_input(const GraphqlInputValueInfo& def) {
  return !def.type.empty() && def.type.back() == '!' && !def.default_value;
}

bool has_enum_value(const GraphqlTypeInfo& type, std::string_view name) {
  return std::ranges::any_of(type.enum_values, [&](const auto& v) { return v.name == name; });
}

// Of two types with one name this finds the earlier one, while the context's name index finds the
// later.
const GraphqlTypeInfo* first_type_with_name(const GraphqlSchema& schema, std::string_view name) {
  for (const auto& type : schema.types) {
    if (type.name == name) return &type;
  }
  return nullptr;
}

//! The member indexes of an object value in the byte order of their names.
std::vector<std::size_t> members_by_name(const GraphqlValue& value) {
  std::vector<std::size_t> order(value.field_names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return value.field_names[a] < value.field_names[b];
  });
  return order;
}

// Judges by the kind of the literal alone. An integer fits Float but 1.5 does not fit Int, and ID
// takes both 5 and "5". A placeholder string such as "___" fits any scalar, since the real value
// is unknown here. A scalar outside the five built-in names accepts everything, as its rules are
// not in the schema.
bool scalar_fits(std::string_view scalar, const GraphqlValue& value) {
  if (value.kind == VK::String && is_placeholder_text(value.text)) return true;
  if (scalar == "ID") return value.kind == VK::Int || value.kind == VK::String;
  if (scalar == "Int") return value.kind == VK::Int;
  if (scalar == "Float") return value.kind == VK::Int || value.kind == VK::Float;
  if (scalar == "String") return value.kind == VK::String;
  if (scalar == "Boolean") return value.kind == VK::Boolean;
  return true;
}

// Every diagnostic for a nested value lands at the same `position`; only `highlight` and the
// growing `label` tell the places apart. Variables are skipped because their value isn't in the
// literal.
void check_value(ValidationContext& ctx, const GraphqlValue& value, const GraphqlTypeRef& type,
                 GraphqlPosition position, std::string_view highlight, const std::string& label) {
  if (value.kind == VK::Variable) return;
  if (value.kind == VK::Enum && is_placeholder_text(value.text)) return;
  // Null must be settled while the non-null wrapper is still on the type: once unwrapped, `Int!`
  // looks like `Int` and null would pass.
  if (value.kind == VK::Null) {
    if (type.kind == GraphqlTypeRef::Kind::NonNull) {
      add_query_diagnostic(ctx, GraphqlSeverity::Error, position, highlight,
                           label + ": expected a value of type " + in_quotes(type_ref_text(type)) + ", found null.");
    }
    return;
  }
  if (type.kind == GraphqlTypeRef::Kind::NonNull) return check_value(ctx, value, type.of[0], position, highlight, label);
  if (type.kind == GraphqlTypeRef::Kind::List) {
    // A single value stands for a list of one, as GraphQL's input coercion allows: 5 against
    // `[[Int]]` sheds both list levels and is checked as Int. Against `[Int!]`, the list [1, null]
    // reports its second item, because each item meets the full inner type.
    if (value.kind != VK::List) return check_value(ctx, value, type.of[0], position, highlight, label);
    for (const auto& item : value.items) check_value(ctx, item, type.of[0], position, highlight, label);
    return;
  }
  const GraphqlTypeInfo* named = ctx.find_type(type.name);
  // A type name that isn't found ends the check without a diagnostic.
  if (named == nullptr) return;
  const auto report = [&](std::string message, std::string_view at) {
    add_query_diagnostic(ctx, GraphqlSeverity::Error, position, at, label + ": " + std::move(message));
  };
  switch (named->kind) {
    case GraphqlTypeKind::Scalar: {
      if (scalar_fits(named->name, value)) return;
      std::string hint;
      // A bare word parses as an enum literal, so abc given for a String most likely lacks its
      // quotes; the hint shows it quoted.
      if ((named->name == "ID" || named->name == "String") && value.kind == VK::Enum) {
        hint = " Did you mean \"\\\"" + value.text + "\\\"\" (a string in quotes)?";
      }
      report(named->name + " cannot represent the value " + print_graphql_value(value) + "." + hint, highlight);
      return;
    }
    case GraphqlTypeKind::Enum: {
      // A string that matches a value of the enum gets the advice to drop the quotes; any other
      // string falls through to the general message in the last branch.
      if (value.kind == VK::String && has_enum_value(*named, value.text)) {
        report("enum " + in_quotes(named->name) + " cannot represent the string " + in_quotes(value.text) +
                   ". Write the enum value without quotes: " + value.text,
               highlight);
      } else if (value.kind == VK::Enum) {
        if (has_enum_value(*named, value.text)) return;
        // The underline goes to the misspelt value itself, not to the argument or field that holds
        // it.
        report("value " + in_quotes(value.text) + " does not exist in the " + in_quotes(named->name) + " enum." +
                   did_you_mean_suffix(suggest_enum_values(value.text, named->enum_values)),
               value.text);
      } else {
        report("enum " + in_quotes(named->name) + " cannot represent the value " + print_graphql_value(value) + ".",
               highlight);
      }
      return;
    }
    case GraphqlTypeKind::InputObject: {
      if (value.kind != VK::Object) {
        report("expected a value of type " + in_quotes(named->name) + " (an input object { ... }), found " +
                   print_graphql_value(value) + ".",
               highlight);
        return;
      }
      // Members are visited by name, so reports don't depend on the order they were written in;
      // the stable sort keeps repeated names in written order. `items[i]` is the value of
      // `field_names[i]`, which is why indexes are sorted and not the names.
      for (const std::size_t i : members_by_name(value)) {
        const std::string& member = value.field_names[i];
        const auto def = std::ranges::find(named->input_fields, member, &GraphqlInputValueInfo::name);
        if (def == named->input_fields.end()) {
          report("field " + in_quotes(member) + " is not defined by type " + in_quotes(named->name) + "." +
                     suggestion_suffix(member, names_of(named->input_fields)),
                 member);
          continue;
        }
        // A field type that can't be parsed skips the value check. The label grows with each
        // level, as in: Argument "input" field "address" field "zip".
        if (const auto field_type = parse_type_ref(def->type)) {
          check_value(ctx, value.items[i], *field_type, position, highlight, label + " field " + in_quotes(member));
        }
      }
      // Only the presence of the name counts here. A required field written as null counts as
      // provided and was already reported by the loop above, so it isn't reported twice.
      for (const auto& def : named->input_fields) {
        if (!is_required_input(def) || std::ranges::find(value.field_names, def.name) != value.field_names.end()) {
          continue;
        }
        report("field " + in_quotes(named->name + "." + def.name) + " of required type " + in_quotes(def.type) +
                   " was not provided.",
               highlight);
      }
      return;
    }
    // The remaining kinds have no literal form to check against, so they pass without a report.
    default:
      return;
  }
}

}  // namespace

void check_literal_value(ValidationContext& ctx, const GraphqlValue& value, const GraphqlTypeRef& type,
                         GraphqlPosition position, std::string_view highlight, const std::string& label) {
  check_value(ctx, value, type, position, highlight, label);
}

// Goes through the arguments as written for repeats, unknown names and bad values, then through
// the definitions for required ones left out. `highlight` serves only the last step, since a
// missing argument has no text of its own to underline.
void check_arguments(ValidationContext& ctx, GraphqlPosition position, std::string_view label,
                     const std::vector<GraphqlInputValueInfo>& definitions,
                     const std::vector<GraphqlArgument>& arguments, std::string_view highlight) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const GraphqlArgument& arg = arguments[i];
    // Compares with earlier arguments only, so the first of a repeated name isn't reported: three
    // arguments named `id` give two diagnostics. A repeat is still checked for its name and value
    // below.
    const bool repeated = std::any_of(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const GraphqlArgument& a) { return a.name == arg.name; });
    if (repeated) {
      add_query_diagnostic(ctx, GraphqlSeverity::Error, position, arg.name,
                           "There can be only one argument named " + in_quotes(arg.name) + ".");
    }
    const auto def = std::ranges::find(definitions, arg.name, &GraphqlInputValueInfo::name);
    if (def == definitions.end()) {
      // The name with its colon is the argument itself, not the same word in a value before
      // it; a name written apart from its colon leaves the underline on the field's name.
      add_query_diagnostic(ctx, GraphqlSeverity::Error, position, arg.name + ":",
                           "Unknown argument " + in_quotes(arg.name) + " on " + std::string(label) + "." +
                               suggestion_suffix(arg.name, names_of(definitions)));
      continue;
    }
    if (const auto type = parse_type_ref(def->type)) {
      check_value(ctx, arg.value, *type, position, arg.name, "Argument " + in_quotes(arg.name));
    }
  }
  for (const auto& def : definitions) {
    if (!is_required_input(def)) continue;
    // An argument given as null counts as present; its non-null type has already caused a report
    // in `check_value`.
    if (std::ranges::find(arguments, def.name, &GraphqlArgument::name) != arguments.end()) continue;
    add_query_diagnostic(ctx, GraphqlSeverity::Error, position, highlight,
                         std::string(label) + " argument " + in_quotes(def.name) + " of type " + in_quotes(def.type) +
                             " is required, but it was not provided.");
  }
}

// Records each use, repeats included, at the position passed in and not at the variable's own
// place. Lists and objects both keep their children in `items`, so one loop covers both.
void collect_value_variables(ValidationContext& ctx, const GraphqlValue& value, GraphqlPosition position) {
  if (value.kind == VK::Variable) {
    ctx.variable_uses.push_back({value.text, position});
    return;
  }
  for (const auto& item : value.items) collect_value_variables(ctx, item, position);
}

namespace {

void collect_directive_variables(ValidationContext& ctx, const std::vector<GraphqlDirective>& directives,
                                 GraphqlPosition position) {
  for (const auto& directive : directives) {
    for (const auto& arg : directive.arguments) collect_value_variables(ctx, arg.value, position);
  }
}

//! Walks one selection set for variable uses; spreads of fragments not yet visited are
//! queued on `pending` instead of walked in place, so long chains of fragments never
//! deepen the stack.
void collect_selection_variables(ValidationContext& ctx, const std::vector<GraphqlSelection>& selections,
                                 std::unordered_set<std::string_view>& visited,
                                 std::vector<const GraphqlFragment*>& pending, GraphqlPosition position) {
  for (const auto& sel : selections) {
    collect_directive_variables(ctx, sel.directives, position);
    switch (sel.kind) {
      case GraphqlSelection::Kind::Field:
        for (const auto& arg : sel.arguments) collect_value_variables(ctx, arg.value, position);
        // Nested fields and inline fragments recurse, so the stack depth follows the nesting
        // within one operation or fragment.
        collect_selection_variables(ctx, sel.selections, visited, pending, position);
        break;
      case GraphqlSelection::Kind::InlineFragment:
        collect_selection_variables(ctx, sel.selections, visited, pending, position);
        break;
      case GraphqlSelection::Kind::FragmentSpread: {
        // Marked before the lookup, so a spread counts as used even when no fragment has that
        // name.
        ctx.used_fragments.insert(sel.name);
        const auto it = ctx.fragments.find(sel.name);
        // The name enters `visited` when the fragment is queued, not when it is walked. A fragment
        // spread twice is therefore queued once, and a cycle such as A to B to A comes to an end.
        if (it != ctx.fragments.end() && visited.insert(it->second->name).second) pending.push_back(it->second);
        break;
      }
    }
  }
}

}  // namespace

// A caller that passes the same `visited` set for several spreads gets each fragment's uses once.
// All of them are recorded at the `position` given here, even those from fragments reached through
// others.
void collect_fragment_variables(ValidationContext& ctx, const GraphqlFragment& fragment,
                                std::unordered_set<std::string_view>& visited, GraphqlPosition position) {
  if (!visited.insert(fragment.name).second) return;
  std::vector<const GraphqlFragment*> pending{&fragment};
  while (!pending.empty()) {
    const GraphqlFragment* next = pending.back();
    // The entry is taken off before the walk, because the walk pushes newly found fragments onto
    // the same vector.
    pending.pop_back();
    collect_selection_variables(ctx, next->selections, visited, pending, position);
  }
}

// Two types overlap when some object type can be both. A union of A and B overlaps B but not C.
// Whatever can't be decided counts as overlapping, so the caller gets false only when both sides
// have known members and share none.
bool types_can_overlap(const ValidationContext& ctx, std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (ctx.schema == nullptr) return true;
  const auto members = [&](std::string_view name) -> std::vector<std::string_view> {
    const GraphqlTypeInfo* type = first_type_with_name(*ctx.schema, name);
    if (type == nullptr) return {};
    if (type->kind == GraphqlTypeKind::Object) return {type->name};
    // Types other than objects stand for their `possible_types`; an empty list is treated below
    // like an unknown type.
    return {type->possible_types.begin(), type->possible_types.end()};
  };
  const auto left = members(a);
  const auto right = members(b);
  if (left.empty() || right.empty()) return true;
  return std::ranges::any_of(left, [&](std::string_view n) { return std::ranges::find(right, n) != right.end(); });
}

namespace {

std::string compact(const reader::Value& value) { return reader::value_to_json(value).dump(); }

bool is_integer(const reader::Value& v) { return v.kind == reader::ValueKind::UInt || v.kind == reader::ValueKind::Int; }

// The built-in scalars are matched by name before the schema is consulted, so they are checked
// even when there is none.
std::optional<std::string> check_named_json(const ValidationContext& ctx, const reader::Value& value,
                                            const std::string& name) {
  using reader::ValueKind;
  if (name == "Int") {
    // Unsigned and signed values are held in separate members, so each kind is tested against its
    // own bound: 2147483647 passes as UInt and 2147483648 fails.
    const bool fits = (value.kind == ValueKind::UInt && value.uint <= 2147483647ULL) ||
                      (value.kind == ValueKind::Int && value.sint >= -2147483648LL);
    if (fits) return std::nullopt;
    return "Int cannot represent " + compact(value) + " (a 32-bit integer is expected)";
  }
  if (name == "Float") {
    if (is_integer(value) || value.kind == ValueKind::Float) return std::nullopt;
    return "Float cannot represent " + compact(value);
  }
  if (name == "String") {
    if (value.kind == ValueKind::String) return std::nullopt;
    return "String cannot represent " + compact(value) + " (put it in quotes)";
  }
  if (name == "Boolean") {
    if (value.kind == ValueKind::Bool) return std::nullopt;
    return "Boolean cannot represent " + compact(value) + " (use true or false)";
  }
  if (name == "ID") {
    if (value.kind == ValueKind::String || is_integer(value)) return std::nullopt;
    return "ID cannot represent " + compact(value);
  }
  if (ctx.schema == nullptr) return std::nullopt;
  const GraphqlTypeInfo* type = first_type_with_name(*ctx.schema, name);
  if (type == nullptr) return std::nullopt;
  if (type->kind == GraphqlTypeKind::Enum) {
    // JSON has no bare words, so an enum value must arrive as a string here, unlike in a query
    // literal.
    if (value.kind != ValueKind::String) {
      return "enum " + name + " expects one of its values as a string, got " + compact(value);
    }
    if (has_enum_value(*type, value.text)) return std::nullopt;
    return in_quotes(value.text) + " is not a value of the " + name + " enum." +
           did_you_mean_suffix(suggest_enum_values(value.text, type->enum_values));
  }
  if (type->kind == GraphqlTypeKind::InputObject) {
    if (value.kind != ValueKind::Object) return name + " expects an object, got " + compact(value);
    for (const auto& member : value.members) {
      const auto def = std::ranges::find(type->input_fields, member.key, &GraphqlInputValueInfo::name);
      if (def == type->input_fields.end()) {
        return "field " + in_quotes(member.key) + " is not defined by " + name + "." +
               suggestion_suffix(member.key, names_of(type->input_fields));
      }
      if (const auto field_type = parse_type_ref(def->type)) {
        // Each level puts its name in front of the inner problem, which builds a path. For `ids:
        // [Int!]`, the value {"ids": [1, null]} gives: ids: [1]: expected a non-null Int, got
        // null.
        if (auto problem = check_json_value(ctx, member.value, *field_type)) return member.key + ": " + *problem;
      }
    }
    for (const auto& def : type->input_fields) {
      if (is_required_input(def) && value.find(def.name) == nullptr) {
        return "field " + in_quotes(def.name) + " of required type " + in_quotes(def.type) + " was not provided";
      }
    }
  }
  // Custom scalars and the other kinds end up here and accept any value.
  return std::nullopt;
}

}  // namespace

// Recurses with `check_named_json`, which calls back for the fields of input objects. A
// placeholder string is accepted before the type is looked at, so it may stand for a list or an
// object as well as for a scalar.
std::optional<std::string> check_json_value(const ValidationContext& ctx, const reader::Value& value,
                                            const GraphqlTypeRef& type) {
  if (value.kind == reader::ValueKind::String && is_placeholder_text(value.text)) return std::nullopt;
  if (value.is_null()) {
    if (type.kind == GraphqlTypeRef::Kind::NonNull) {
      return "expected a non-null " + type_ref_text(type.of[0]) + ", got null";
    }
    return std::nullopt;
  }
  if (type.kind == GraphqlTypeRef::Kind::NonNull) return check_json_value(ctx, value, type.of[0]);
  if (type.kind == GraphqlTypeRef::Kind::List) {
    // As with literals, a lone value is checked as the single item of the list, and the problem
    // then carries no index.
    if (!value.is_array()) return check_json_value(ctx, value, type.of[0]);
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      if (auto problem = check_json_value(ctx, value.items[i], type.of[0])) {
        return "[" + std::to_string(i) + "]: " + *problem;
      }
    }
    return std::nullopt;
  }
  return check_named_json(ctx, value, type.name);
}

}  // namespace corvanite
