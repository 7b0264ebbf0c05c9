#pragma once
// The state of one validation run and the routines its checks share: line indexes and the
// conversions between parser positions, byte offsets, character columns and UTF-16
// offsets; the placing of diagnostics; "Did you mean" suggestions; argument and value
// checks; the recording of variable uses. Internal to the validator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/protocols/graphql/document/document.h"
#include "core/protocols/graphql/schema/graphql_schema.h"
#include "core/protocols/graphql/validate/validation_records.h"
#include "core/reader/value.h"

namespace corvanite {

//! A text and the byte offsets at which its lines begin (0, then after every line feed).
struct TextLineIndex {
  std::string_view text;
  std::vector<std::size_t> line_starts;
};

TextLineIndex build_line_index(std::string_view text);
//! A 1-based line and column (characters, a tab counting one) to a byte offset, clamped to
//! the line's end or the text's end.
std::size_t position_to_offset(const TextLineIndex& index, std::uint32_t line, std::uint32_t column);
//! The offset moved back to the start of the character it falls in (at most three
//! continuation bytes), clamped to the text's end.
std::size_t char_start(std::string_view text, std::size_t offset);
//! A byte offset to its 1-based line and character column.
GraphqlPosition offset_to_line_column(const TextLineIndex& index, std::size_t offset);
//! The offset after the run of name-like bytes (ASCII letters and digits, `_`, `$`, `@`) at
//! the offset; one byte when there is none; never past the end.
std::size_t token_end_offset(std::string_view text, std::size_t offset);

using GraphqlTypeIndex = std::unordered_map<std::string_view, const GraphqlTypeInfo*>;
//! The types by name; of two types with one name the later one is found.
GraphqlTypeIndex index_types_by_name(const std::vector<GraphqlTypeInfo>& types);

struct GraphqlVariableUse {
  std::string name;
  GraphqlPosition position;
};

struct ValidationContext {
  TextLineIndex query;
  const GraphqlSchema* schema = nullptr;
  GraphqlTypeIndex types;
  std::unordered_map<std::string_view, const GraphqlFragment*> fragments;
  std::unordered_set<std::string_view> used_fragments;
  std::vector<GraphqlVariableUse> variable_uses;
  std::vector<GraphqlDiagnostic> diagnostics;
  //! False while a fragment definition is walked on its own: its variable uses belong to no
  //! operation, so spreads there skip the walk through the fragments they name.
  bool follow_spread_variables = true;

  const GraphqlTypeInfo* find_type(std::string_view name) const;
};

//! Places a diagnostic on the query text: on the first occurrence of `highlight` within
//! 400 bytes after the position, else on the name-like run at the position.
void add_query_diagnostic(ValidationContext& ctx, GraphqlSeverity severity, GraphqlPosition position,
                          std::optional<std::string_view> highlight, std::string message);
//! A diagnostic on a byte range of a text, both ends moved back to a character start; at
//! least one UTF-16 unit long.
GraphqlDiagnostic diagnostic_at(const TextLineIndex& index, GraphqlDiagnosticTarget target, GraphqlSeverity severity,
                                std::size_t offset, std::size_t length, std::string message);
//! Places a diagnostic on the Variables text at a byte range.
void add_variables_diagnostic(const TextLineIndex& index, std::vector<GraphqlDiagnostic>& out,
                              GraphqlSeverity severity, std::size_t offset, std::size_t length,
                              std::string message);
//! Stable order by editor, `from` and severity.
void sort_diagnostics(std::vector<GraphqlDiagnostic>& diagnostics);
//! Sorts, drops repeats of the same message at the same place and counts.
void finish_diagnostics(std::vector<GraphqlDiagnostic> query, std::vector<GraphqlDiagnostic> variables,
                        GraphqlValidation& result);
//! The start positions and names of the fragments that no spread names.
std::vector<std::pair<GraphqlPosition, std::string_view>> fragments_never_spread(const ValidationContext& ctx);

//! The text between double quotes, as the messages name things.
std::string in_quotes(std::string_view text);

// ---- suggestions ----

//! Levenshtein distance between the Unicode lower-case forms, in characters.
std::size_t name_distance(std::string_view a, std::string_view b);
//! (2 × length in bytes) / 5 + 1.
std::size_t suggestion_threshold(std::string_view name);
//! The candidates within the threshold, or equal ignoring case, as (distance, name).
std::vector<std::pair<std::size_t, std::string_view>> similar_names(std::string_view name,
                                                                    const std::vector<std::string_view>& candidates,
                                                                    std::size_t threshold);
void sort_suggestions(std::vector<std::pair<std::size_t, std::string_view>>& list);
//! The closest candidates, at most five, as " Did you mean ...?" (empty when none).
std::string suggestion_suffix(std::string_view name, const std::vector<std::string_view>& candidates);
std::vector<std::string> suggest_enum_values(std::string_view name, const std::vector<GraphqlEnumValueInfo>& values);
std::string did_you_mean_suffix(const std::vector<std::string>& names);
//! A non-empty run of underscores: what masking leaves of a placeholder.
bool is_placeholder_text(std::string_view text);

// ---- values and arguments ----

void check_arguments(ValidationContext& ctx, GraphqlPosition position, std::string_view label,
                     const std::vector<GraphqlInputValueInfo>& definitions,
                     const std::vector<GraphqlArgument>& arguments, std::string_view highlight);
void check_literal_value(ValidationContext& ctx, const GraphqlValue& value, const GraphqlTypeRef& type,
                         GraphqlPosition position, std::string_view highlight, const std::string& label);
void collect_value_variables(ValidationContext& ctx, const GraphqlValue& value, GraphqlPosition position);
void collect_fragment_variables(ValidationContext& ctx, const GraphqlFragment& fragment,
                                std::unordered_set<std::string_view>& visited, GraphqlPosition position);
bool types_can_overlap(const ValidationContext& ctx, std::string_view a, std::string_view b);
//! The first problem of a Variables JSON value against a type, or nothing.
std::optional<std::string> check_json_value(const ValidationContext& ctx, const reader::Value& value,
                                            const GraphqlTypeRef& type);

// ---- the walk ----

void check_selection_set(ValidationContext& ctx, const std::vector<GraphqlSelection>& selections,
                         const GraphqlTypeInfo* parent, bool query_root);
void check_directives(ValidationContext& ctx, const std::vector<GraphqlDirective>& directives);
void report_unknown_type(ValidationContext& ctx, GraphqlPosition position, std::string_view name);

}  // namespace corvanite
