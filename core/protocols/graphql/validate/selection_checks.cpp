/*
 * Walks the selections of an operation or fragment and reports what does not fit the schema.
 * check_selection_set sends each selection to a check by kind, and those checks call it again for
 * nested selections with the type found there. A null parent means the type is not known: the walk
 * goes on, still noting variables, directives and fragment spreads, but field lookups stop.
 * Findings, variable uses and used fragment names collect in the shared ValidationContext, which
 * the caller evaluates after the walk.
 */
#include <algorithm>
#include <unordered_set>

#include "core/protocols/graphql/validate/validation_context.h"

namespace corvanite {

namespace {

constexpr std::string_view kErrorSeparator = ", ";

// The kinds that may carry a selection of subfields and may stand as a fragment's type condition.
// Input objects are not among them.
bool is_composite(const GraphqlTypeInfo& type) {
  return type.kind == GraphqlTypeKind::Object || type.kind == GraphqlTypeKind::Interface ||
         type.kind == GraphqlTypeKind::Union;
}

void selection_error(ValidationContext& ctx, GraphqlPosition position, std::string_view highlight, std::string message) {
  add_query_diagnostic(ctx, GraphqlSeverity::Error, position, highlight, std::move(message));
}

//! `__type` and `__schema` among the top-level selections of a query.
void check_introspection_field(ValidationContext& ctx, const GraphqlSelection& field, std::string_view type_name) {
  const GraphqlTypeInfo* type = ctx.types.empty() ? nullptr : ctx.find_type(type_name);
  // The subfields are demanded only if the schema lists the introspection type. Otherwise type is
  // null and the nested selections are walked without field checks.
  if (type != nullptr && field.selections.empty()) {
    selection_error(ctx, field.position, field.name, "Field " + in_quotes(field.name) + " must have a selection of subfields.");
  }
  check_selection_set(ctx, field.selections, type, false);
}

// The order of the tests matters: variables and directives first, so that they count even if the
// field turns out to be unknown, then the names beginning with two underscores, which need no
// entry in the parent's fields, then the lookup in the parent type.
void check_field(ValidationContext& ctx, const GraphqlSelection& field, const GraphqlTypeInfo* parent,
                 bool query_root) {
  for (const auto& arg : field.arguments) collect_value_variables(ctx, arg.value, field.position);
  check_directives(ctx, field.directives);
  // No schema, or an enclosing type that could not be resolved. Nested selections are still
  // walked, or variables used in them would later be reported as unused.
  if (parent == nullptr) return check_selection_set(ctx, field.selections, nullptr, false);
  // Comes before the union test because __typename may be selected on a union too, where other
  // fields are refused.
  if (field.name == "__typename") {
    if (!field.selections.empty()) {
      selection_error(ctx, field.position, "__typename",
            "Field \"__typename\" must not have a selection since type \"String!\" has no subfields.");
    }
    return;
  }
  // query_root holds for the top level of a query and for untyped inline fragments there. Deeper
  // down, the name is looked up like that of an ordinary field.
  if (query_root && field.name == "__type") {
    if (std::ranges::find(field.arguments, "name", &GraphqlArgument::name) == field.arguments.end()) {
      selection_error(ctx, field.position, "__type",
            "Field \"__type\" argument \"name\" of type \"String!\" is required, but it was not provided.");
    }
    return check_introspection_field(ctx, field, "__Type");
  }
  if (query_root && field.name == "__schema") return check_introspection_field(ctx, field, "__Schema");
  // A union has no fields of its own. With members A and B the message proposes "... on A { name
  // }" and lists both; a union without members falls back to the word Type.
  if (parent->kind == GraphqlTypeKind::Union) {
    std::string members;
    for (const auto& member : parent->possible_types) {
      if (!members.empty()) members += kErrorSeparator;
      members += in_quotes(member);
    }
    const std::string first = parent->possible_types.empty() ? "Type" : parent->possible_types.front();
    selection_error(ctx, field.position, field.name,
          "Cannot query field " + in_quotes(field.name) + " on union type " + in_quotes(parent->name) +
              ". Use an inline fragment: ... on " + first + " { " + field.name + " } (members: " + members + ").");
    // The null parent keeps one mistake from causing an error for each nested field as well.
    return check_selection_set(ctx, field.selections, nullptr, false);
  }
  const auto def = std::ranges::find(parent->fields, field.name, &GraphqlFieldInfo::name);
  if (def == parent->fields.end()) {
    std::vector<std::string_view> candidates;
    for (const auto& f : parent->fields) candidates.push_back(f.name);
    selection_error(ctx, field.position, field.name,
          "Cannot query field " + in_quotes(field.name) + " on type " + in_quotes(parent->name) + "." +
              suggestion_suffix(field.name, candidates));
    return check_selection_set(ctx, field.selections, nullptr, false);
  }
  // The label names the owner too, such as field "Query.user", while the bare field name is what
  // gets highlighted.
  check_arguments(ctx, field.position, "field " + in_quotes(parent->name + "." + field.name), def->args,
                  field.arguments, field.name);
  if (def->deprecated) {
    add_query_diagnostic(ctx, GraphqlSeverity::Warning, field.position, field.name,
                         "The field " + in_quotes(parent->name + "." + field.name) + " is deprecated. " +
                             def->deprecation_reason.value_or("No longer supported"));
  }
  // named_type is the key for the lookup; def->type is the text shown in messages.
  const GraphqlTypeInfo* type = ctx.find_type(def->named_type);
  if (type != nullptr) {
    const bool leaf = type->kind == GraphqlTypeKind::Scalar || type->kind == GraphqlTypeKind::Enum;
    if (leaf && !field.selections.empty()) {
      selection_error(ctx, field.position, field.name,
            "Field " + in_quotes(field.name) + " must not have a selection since type " + in_quotes(def->type) +
                " has no subfields.");
    } else if (is_composite(*type) && field.selections.empty()) {
      selection_error(ctx, field.position, field.name,
            "Field " + in_quotes(field.name) + " of type " + in_quotes(def->type) +
                " must have a selection of subfields. Did you mean \"" + field.name + " { ... }\"?");
    }
  }
  // Subfields written under a leaf or unresolved type are walked without a parent, so the error
  // above is not followed by one per subfield.
  check_selection_set(ctx, field.selections, type != nullptr && is_composite(*type) ? type : nullptr, false);
}

// Checks the spread itself, not the fragment's body, which check_fragment_definition walks once
// however often it is spread.
void check_spread(ValidationContext& ctx, const GraphqlSelection& spread, const GraphqlTypeInfo* parent) {
  // Noted before the lookup. A name without a definition does no harm here, since
  // fragments_never_spread goes through the defined fragments and merely looks names up in this
  // set.
  ctx.used_fragments.insert(spread.name);
  check_directives(ctx, spread.directives);
  const auto it = ctx.fragments.find(spread.name);
  if (it == ctx.fragments.end()) {
    std::vector<std::string_view> candidates;
    for (const auto& [name, fragment] : ctx.fragments) candidates.push_back(name);
    selection_error(ctx, spread.position, spread.name,
          "Unknown fragment " + in_quotes(spread.name) + "." + suggestion_suffix(spread.name, candidates));
    return;
  }
  const GraphqlFragment& fragment = *it->second;
  // Set while operations are checked, so that variables used inside the fragment count for the
  // operation that spreads it. While a fragment definition is checked it is off, as those uses are
  // dropped anyway.
  if (ctx.follow_spread_variables) {
    std::unordered_set<std::string_view> visited;
    collect_fragment_variables(ctx, fragment, visited, spread.position);
  }
  if (parent != nullptr && ctx.schema != nullptr && !types_can_overlap(ctx, parent->name, fragment.type_condition)) {
    selection_error(ctx, spread.position, spread.name,
          "Fragment " + in_quotes(spread.name) + " cannot be spread here: objects of type " + in_quotes(parent->name) +
              " can never be of type " + in_quotes(fragment.type_condition) + ".");
  }
}

void check_inline_fragment(ValidationContext& ctx, const GraphqlSelection& inline_fragment,
                           const GraphqlTypeInfo* parent, bool query_root) {
  check_directives(ctx, inline_fragment.directives);
  if (!inline_fragment.type_condition) {
    // Without a type condition the fragment is transparent: the parent and query_root pass
    // through, so `{ ... { __schema { types { name } } } }` still reaches the introspection check.
    return check_selection_set(ctx, inline_fragment.selections, parent, query_root);
  }
  const std::string& condition = *inline_fragment.type_condition;
  if (ctx.schema == nullptr) return check_selection_set(ctx, inline_fragment.selections, parent, false);
  const GraphqlTypeInfo* type = ctx.find_type(condition);
  if (type == nullptr) {
    report_unknown_type(ctx, inline_fragment.position, condition);
    return check_selection_set(ctx, inline_fragment.selections, nullptr, false);
  }
  if (!is_composite(*type)) {
    selection_error(ctx, inline_fragment.position, condition,
          "Fragment cannot condition on non composite type " + in_quotes(condition) + ".");
    return check_selection_set(ctx, inline_fragment.selections, nullptr, false);
  }
  // Even when the types cannot overlap, the body is checked below against the condition's own
  // type, because its fields can be judged independently.
  if (parent != nullptr && !types_can_overlap(ctx, parent->name, condition)) {
    selection_error(ctx, inline_fragment.position, condition,
          "Fragment cannot be spread here: objects of type " + in_quotes(parent->name) + " can never be of type " +
              in_quotes(condition) + ".");
  }
  check_selection_set(ctx, inline_fragment.selections, type, false);
}

}  // namespace

// The entry point for operations, fragment definitions and nested selections. An empty list does
// nothing; whether one is allowed is decided in check_field.
void check_selection_set(ValidationContext& ctx, const std::vector<GraphqlSelection>& selections,
                         const GraphqlTypeInfo* parent, bool query_root) {
  for (const auto& sel : selections) {
    switch (sel.kind) {
      case GraphqlSelection::Kind::Field: check_field(ctx, sel, parent, query_root); break;
      case GraphqlSelection::Kind::FragmentSpread: check_spread(ctx, sel, parent); break;
      case GraphqlSelection::Kind::InlineFragment: check_inline_fragment(ctx, sel, parent, query_root); break;
    }
  }
}

void check_directives(ValidationContext& ctx, const std::vector<GraphqlDirective>& directives) {
  // Accepted without a warning when the schema does not list them; their arguments are then not
  // checked. A directive the schema does list is checked against that entry first.
  static constexpr std::array<std::string_view, 5> kKnownWithoutSchema{"skip", "defer", "stream", "include",
                                                                       "deprecated"};
  for (const auto& directive : directives) {
    for (const auto& arg : directive.arguments) collect_value_variables(ctx, arg.value, directive.position);
    // Variables in the arguments have been collected by now, so they count as used even without a
    // schema.
    if (ctx.schema == nullptr) continue;
    const auto def = std::ranges::find(ctx.schema->directives, directive.name, &GraphqlDirectiveInfo::name);
    if (def != ctx.schema->directives.end()) {
      check_arguments(ctx, directive.position, "directive " + in_quotes("@" + directive.name), def->args,
                      directive.arguments, directive.name);
    } else if (std::ranges::find(kKnownWithoutSchema, directive.name) == kKnownWithoutSchema.end()) {
      add_query_diagnostic(ctx, GraphqlSeverity::Warning, directive.position, directive.name,
                           "Unknown directive \"@" + directive.name + "\" (the server may reject it).");
    }
  }
}

// The candidates come in the index's own order; suggestion_suffix sorts them, so the message does
// not depend on it.
void report_unknown_type(ValidationContext& ctx, GraphqlPosition position, std::string_view name) {
  std::vector<std::string_view> candidates;
  candidates.reserve(ctx.types.size());
  for (const auto& [type_name, type] : ctx.types) candidates.push_back(type_name);
  selection_error(ctx, position, name, "Unknown type " + in_quotes(name) + "." + suggestion_suffix(name, candidates));
}

}  // namespace corvanite
