/*
 * Runs the whole validation of a query document and its Variables JSON. The document is parsed
 * first, and a syntax error ends the run with that one diagnostic. Then the operation to run is
 * picked, types and fragments are indexed, and each definition is checked in document order
 * through one shared ValidationContext. Unused fragments can be told only after that, and the JSON
 * is compared with the picked operation's variables last. The diagnostics of both texts are
 * finally merged, sorted and counted into the result.
 */
#include "core/protocols/graphql/validate/validate_operation.h"

#include <charconv>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/protocols/graphql/document/template_mask.h"
#include "core/protocols/graphql/document/type_ref_text.h"
#include "core/protocols/graphql/validate/validation_context.h"
#include "core/reader/json_error_position.h"
#include "core/reader/json_parser.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

// Indexed by the numeric value of the operation kind, so the order must match the enumerators.
constexpr std::string_view kKindWords[] = {"query", "mutation", "subscription"};

// Brings its own leading space, so that "operation" + label reads well with a name and without
// one.
std::string operation_label(const GraphqlOperation& op) { return op.name ? " " + in_quotes(*op.name) : std::string(); }

void error(ValidationContext& ctx, GraphqlPosition position, std::optional<std::string_view> highlight,
           std::string message) {
  add_query_diagnostic(ctx, GraphqlSeverity::Error, position, highlight, std::move(message));
}

// Checks a fragment once on its own, against its type condition. It declares no variables, so the
// uses found here prove nothing; they count when an operation spreads the fragment.
void check_fragment_definition(ValidationContext& ctx, const GraphqlFragment& fragment) {
  ctx.follow_spread_variables = false;
  check_directives(ctx, fragment.directives);
  // Stays null without a schema and for an unknown or non composite condition. The body is then
  // walked without field checks, but its spreads are still noted as used.
  const GraphqlTypeInfo* parent = nullptr;
  if (ctx.schema != nullptr) {
    const GraphqlTypeInfo* type = ctx.find_type(fragment.type_condition);
    if (type == nullptr) {
      report_unknown_type(ctx, fragment.position, fragment.type_condition);
    } else if (type->kind == GraphqlTypeKind::Object || type->kind == GraphqlTypeKind::Interface ||
               type->kind == GraphqlTypeKind::Union) {
      parent = type;
    } else {
      error(ctx, fragment.position, fragment.type_condition,
            "Fragment " + in_quotes(fragment.name) + " cannot condition on non composite type " +
                in_quotes(fragment.type_condition) + ".");
    }
  }
  check_selection_set(ctx, fragment.selections, parent, false);
  // Uses left here would be taken for those of the next operation and could be reported as
  // undefined there.
  ctx.variable_uses.clear();
  // Must be on again before the next operation, or variables used only through fragments would be
  // reported as unused.
  ctx.follow_spread_variables = true;
}

// The name is empty when the schema does not offer that kind of operation. The reference points
// into the schema.
const std::optional<std::string>& root_type_name(const GraphqlSchema& schema, GraphqlOperationKind kind) {
  switch (kind) {
    case GraphqlOperationKind::Mutation: return schema.mutation_type;
    case GraphqlOperationKind::Subscription: return schema.subscription_type;
    default: return schema.query_type;
  }
}

// Checks one operation: its name, its variable declarations, its selections, and last the declared
// variables against the used ones. operation_names is shared between the calls, so a repeated name
// is noticed at its second operation.
void check_operation(ValidationContext& ctx, const GraphqlOperation& op, std::size_t operation_count,
                     std::unordered_set<std::string_view>& operation_names) {
  const std::string label = operation_label(op);
  // Each unnamed operation gets this error as soon as the document holds two or more operations,
  // whether or not the others are named.
  if (operation_count >= 2 && !op.name) {
    error(ctx, op.position, std::nullopt,
          "This anonymous operation must be the only defined operation (give every operation a name).");
  } else if (op.name && !operation_names.insert(*op.name).second) {
    error(ctx, op.position, *op.name, "There can be only one operation named " + in_quotes(*op.name) + ".");
  }

  std::unordered_map<std::string_view, GraphqlPosition> declared;
  // The map has no fixed order, so the names are also kept in order of declaration, each once, for
  // the warnings at the end.
  std::vector<std::string_view> declared_order;
  for (const auto& var : op.variables) {
    const std::string dollar_name = "$" + var.name;
    if (declared.contains(var.name)) {
      error(ctx, var.position, dollar_name, "There can be only one variable named " + in_quotes(dollar_name) + ".");
    } else {
      declared_order.push_back(var.name);
    }
    if (ctx.schema != nullptr) {
      // The innermost name, without list and non-null wrappers: for [ID!]! it is ID.
      const std::string& named = var.type.named_type();
      const GraphqlTypeInfo* type = ctx.find_type(named);
      if (type == nullptr) {
        report_unknown_type(ctx, var.position, named);
      } else if (type->kind == GraphqlTypeKind::Object || type->kind == GraphqlTypeKind::Interface ||
                 type->kind == GraphqlTypeKind::Union) {
        error(ctx, var.position, named,
              "Variable " + in_quotes(dollar_name) + " cannot be of the output type " + in_quotes(type_ref_text(var.type)) +
                  "; use a scalar, enum or input type.");
      } else if (var.default_value) {
        // Drops just the outer non-null wrapper: a default for [Int!]! is checked against [Int!],
        // where the inner mark still counts.
        const GraphqlTypeRef& optional_type =
            var.type.kind == GraphqlTypeRef::Kind::NonNull ? var.type.of[0] : var.type;
        check_literal_value(ctx, *var.default_value, optional_type, var.position, var.name,
                            "Default value of " + in_quotes(dollar_name));
      }
    }
    // For a repeated name the last declaration wins, so an unused warning points there.
    declared[var.name] = var.position;
  }

  check_directives(ctx, op.directives);

  const std::string_view kind_word = kKindWords[static_cast<std::size_t>(op.kind)];
  const GraphqlTypeInfo* root = nullptr;
  if (ctx.schema != nullptr) {
    const auto& root_name = root_type_name(*ctx.schema, op.kind);
    // root stays null after this error, so the selections are walked for variables and spreads but
    // not for fields. The same holds if the root type is named but not in the type list.
    if (!root_name) {
      error(ctx, op.position, kind_word,
            "The schema has no " + std::string(kind_word) + " type, so it does not support " + std::string(kind_word) +
                " operations.");
    } else {
      root = ctx.find_type(*root_name);
    }
  }

  if (op.kind == GraphqlOperationKind::Subscription) {
    // __typename is left out of the count, so `{ __typename added }` counts as one field. The same
    // field under two aliases counts as two.
    const auto fields = std::ranges::count_if(op.selections, [](const GraphqlSelection& s) {
      return s.kind == GraphqlSelection::Kind::Field && s.name != "__typename";
    });
    if (fields >= 2) {
      error(ctx, op.position, "subscription", "Subscription" + label + " must select only one top level field.");
    }
  }

  // Must run before the variable comparison below, because it fills ctx.variable_uses, also with
  // uses reached through fragment spreads. The last argument permits __schema and __type at the
  // top level of queries.
  check_selection_set(ctx, op.selections, root, op.kind == GraphqlOperationKind::Query);

  std::unordered_set<std::string_view> reported;
  std::unordered_set<std::string_view> used;
  for (const auto& use : ctx.variable_uses) {
    used.insert(use.name);
    // insert fails for a name that was reported before, so an undefined variable used five times
    // gives one error, at its first use.
    if (declared.contains(use.name) || !reported.insert(use.name).second) continue;
    error(ctx, use.position, "$" + use.name,
          "Variable " + in_quotes("$" + use.name) + " is not defined by operation" + label +
              ". Add it to the operation, e.g. (" + use.name + ": String).");
  }
  for (const auto name : declared_order) {
    if (used.contains(name)) continue;
    add_query_diagnostic(ctx, GraphqlSeverity::Warning, declared.at(name), "$" + std::string(name),
                         "Variable " + in_quotes("$" + std::string(name)) + " is never used in operation" + label + ".");
  }
  // The context is reused for the next definition, whose uses must start from an empty list.
  ctx.variable_uses.clear();
}

//! Offset 0, length 1, or the first occurrence of the quoted name.
std::pair<std::size_t, std::size_t> quoted_name_range(std::string_view text, std::string_view name) {
  // In the text {"id": 1} the name id is found at offset 1 with length 4, quotes included.
  const std::string needle = in_quotes(name);
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return {0, 1};
  return {at, needle.size()};
}

// Compares the Variables JSON with the declarations of the operation a send would run. Unlike the
// query checks it writes to its own list, since its offsets refer to another text.
void check_variables(const ValidationContext& ctx, const GraphqlOperation& op, std::string_view text,
                     std::vector<GraphqlDiagnostic>& out) {
  const TextLineIndex index = build_line_index(text);
  // The masked text is what gets parsed, but positions found in it are applied to the original
  // text. This relies on masking keeping lines and columns in place.
  const std::string masked = mask_templates(text, true);
  reader::Value values = reader::Value::object();
  // Blank text counts as an empty object, so required variables are still reported as missing.
  if (!trim_unicode_whitespace(masked).empty()) {
    auto parsed = reader::parse_json_value(masked);
    if (!parsed) {
      const std::string& reason = parsed.error().message;
      const reader::SourcePos found = reader::json_error_position(reason).value_or(reader::SourcePos{1, 1});
      const GraphqlPosition at{found.line, found.column};
      // The reader counts the column in bytes and names the byte where it stopped; the
      // underline is the character just before it, where the text went wrong (the value
      // missing before "}", the comma before it, the last character of a text cut short).
      std::size_t offset = index.text.size();
      if (at.line >= 1 && at.line <= index.line_starts.size()) {
        const std::size_t line_start = index.line_starts[at.line - 1];
        const std::size_t line_end = at.line < index.line_starts.size() ? index.line_starts[at.line] - 1 : text.size();
        // The column counts from 1. A line outside the text leaves the offset at the end of the
        // text, and a column past the line is cut back to the line's end, before the newline.
        offset = std::min(line_start + (at.column > 0 ? at.column - 1 : 0), line_end);
      }
      offset = char_start(text, offset);
      // For {"a": } the reader stops at column 7, offset 6, and the underline goes to offset 5.
      // The message still quotes the reader's line and column.
      if (offset > 0) offset = char_start(text, offset - 1);
      add_variables_diagnostic(index, out, GraphqlSeverity::Error, offset, 1,
                               "Variables are not valid JSON (line " + std::to_string(at.line) + ", column " +
                                   std::to_string(at.column) + "): " + reason);
      return;
    }
    if (!parsed->is_object()) {
      add_variables_diagnostic(index, out, GraphqlSeverity::Error, 0, 1,
                               "Variables must be a JSON object, e.g. {\"code\": \"NP\"}");
      return;
    }
    values = std::move(*parsed);
  }
  const std::string label = operation_label(op);
  for (const auto& var : op.variables) {
    const std::string dollar_name = "$" + var.name;
    // A key that is present goes through the value check even if it holds null; the branch below
    // is for absent keys alone.
    if (const reader::Value* value = values.find(var.name)) {
      if (const auto problem = check_json_value(ctx, *value, var.type)) {
        const auto [offset, length] = quoted_name_range(text, var.name);
        add_variables_diagnostic(index, out, GraphqlSeverity::Error, offset, length,
                                 "Variable " + in_quotes(dollar_name) + " got an invalid value: " + *problem);
      }
    } else if (var.type.kind == GraphqlTypeRef::Kind::NonNull && !var.default_value) {
      add_variables_diagnostic(index, out, GraphqlSeverity::Error, 0, 1,
                               "Variable " + in_quotes(dollar_name) + " of required type " +
                                   in_quotes(type_ref_text(var.type)) + " was not provided. Add " + in_quotes(var.name) +
                                   " to the Variables JSON.");
    }
  }
  // The opposite direction: keys no declaration asks for. They are a warning, not an error.
  for (const auto& member : values.members) {
    const bool declared = std::ranges::find(op.variables, member.key, &GraphqlVariableDefinition::name) !=
                          op.variables.end();
    if (declared) continue;
    const auto [offset, length] = quoted_name_range(text, member.key);
    add_variables_diagnostic(index, out, GraphqlSeverity::Warning, offset, length,
                             in_quotes(member.key) + " is not a variable of operation" + label +
                                 "; it is sent but unused.");
  }
}

}  // namespace

GraphqlValidation validate_operation(const GraphqlSchema* schema, std::string_view query, std::string_view variables,
                                     std::string_view operation_name) {
  GraphqlValidation result;
  result.schema_checked = schema != nullptr;
  // A blank document returns without diagnostics and without looking at the variables.
  if (trim_unicode_whitespace(query).empty()) return result;

  ValidationContext ctx;
  ctx.query = build_line_index(query);
  auto document = parse_graphql_document(query);
  if (!document) {
    const GraphqlPosition at = document.error().position.value_or(GraphqlPosition{1, 1});
    const std::size_t offset = position_to_offset(ctx.query, at.line, at.column);
    // Placed on the one character at the error, not on a name-like run.
    std::vector<GraphqlDiagnostic> one{diagnostic_at(ctx.query, GraphqlDiagnosticTarget::Query,
                                                     GraphqlSeverity::Error, offset, 1,
                                                     "Syntax error: " + document.error().message)};
    finish_diagnostics(std::move(one), {}, result);
    return result;
  }
  result.syntax_ok = true;
  result.operations = list_graphql_operations(*document);

  std::vector<const GraphqlOperation*> operations;
  for (const auto& definition : document->definitions) {
    if (const auto* op = std::get_if<GraphqlOperation>(&definition)) operations.push_back(op);
  }
  const std::string_view wanted = trim_unicode_whitespace(operation_name);
  std::optional<std::size_t> selected;
  if (!wanted.empty()) {
    // The first operation of that name wins. An unnamed operation never matches, because wanted is
    // not empty here.
    for (std::size_t i = 0; i < operations.size() && !selected; ++i) {
      if (operations[i]->name == wanted) selected = i;
    }
  }
  // A single operation is picked even if the wanted name does not match it. With several and no
  // match nothing is selected, and the Variables JSON is not checked.
  if (!selected && operations.size() == 1) selected = 0;
  if (selected) result.selected = static_cast<std::uint32_t>(*selected);

  ctx.schema = schema;
  if (schema != nullptr) ctx.types = index_types_by_name(schema->types);

  // A pass of its own before the checks, because a spread may come earlier in the document than
  // its fragment.
  for (const auto& definition : document->definitions) {
    const auto* fragment = std::get_if<GraphqlFragment>(&definition);
    if (fragment == nullptr) continue;
    if (ctx.fragments.contains(fragment->name)) {
      error(ctx, fragment->position, fragment->name,
            "There can be only one fragment named " + in_quotes(fragment->name) + ".");
    }
    // With duplicate names the last definition is the one spreads resolve to, though the loop
    // below checks the body of each.
    ctx.fragments[fragment->name] = fragment;
  }
  if (operations.empty()) {
    error(ctx, GraphqlPosition{1, 1}, std::nullopt,
          "The document has no operation (query, mutation or subscription), only fragments.");
  }
  std::unordered_set<std::string_view> operation_names;
  for (const auto& definition : document->definitions) {
    if (const auto* fragment = std::get_if<GraphqlFragment>(&definition)) {
      check_fragment_definition(ctx, *fragment);
    } else {
      check_operation(ctx, std::get<GraphqlOperation>(definition), operations.size(), operation_names);
    }
  }
  // Only after the loop is used_fragments complete. A spread inside another fragment is enough to
  // count as used.
  for (const auto& [position, name] : fragments_never_spread(ctx)) {
    add_query_diagnostic(ctx, GraphqlSeverity::Warning, position, name,
                         "Fragment " + in_quotes(name) + " is never used.");
  }
  std::vector<GraphqlDiagnostic> variable_diagnostics;
  if (selected) check_variables(ctx, *operations[*selected], variables, variable_diagnostics);
  finish_diagnostics(std::move(ctx.diagnostics), std::move(variable_diagnostics), result);
  return result;
}

// Keeps the order of the diagnostics and gives an empty array when there are no errors. The
// ordered type writes the keys in the order they are set here.
nlohmann::ordered_json graphql_error_object(const std::vector<GraphqlDiagnostic>& diagnostics) {
  auto errors = nlohmann::ordered_json::array();
  for (const auto& d : diagnostics) {
    if (d.severity != GraphqlSeverity::Error) continue;
    nlohmann::ordered_json location;
    location["line"] = d.line;
    location["column"] = d.column;
    nlohmann::ordered_json error;
    error["message"] = d.message;
    error["locations"] = nlohmann::ordered_json::array({location});
    errors.push_back(std::move(error));
  }
  return errors;
}

}  // namespace corvanite
