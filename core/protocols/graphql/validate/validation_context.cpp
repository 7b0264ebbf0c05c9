/*
 * Turns findings into placed diagnostics and puts them in their final order. Three ways of
 * counting meet here: byte offsets into the text, lines and columns counted in characters, and the
 * UTF-16 units of a diagnostic's range. A finding's position becomes a byte offset, may move
 * forward to the highlighted name, and diagnostic_at derives line, column and range from that
 * offset. finish_diagnostics then merges, sorts, removes repeats and counts.
 */
#include "core/protocols/graphql/validate/validation_context.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace corvanite {

namespace {

// In bytes. It limits how far past a finding's position the name to underline is searched.
constexpr std::size_t kHighlightWindow = 400;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

//! UTF-16 code units of the text before the offset.
std::uint32_t utf16_length(std::string_view text, std::size_t end) {
  std::uint32_t units = 0;
  std::size_t i = 0;
  while (i < end) {
    const Utf8Step step = utf8_step(text, i);
    // A character of four bytes takes a surrogate pair in UTF-16. One letter, one three-byte and
    // one four-byte character are 8 bytes but 1 + 1 + 2 = 4 units.
    units += (step.valid && step.length == 4) ? 2 : 1;
    i += step.length;
  }
  return units;
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

//! The first occurrence of the highlight that is not part of a longer name, so that an
//! argument `cod` is not found inside an earlier `code`.
std::size_t find_whole_name(std::string_view window, std::string_view highlight) {
  for (std::size_t at = window.find(highlight); at != std::string_view::npos; at = window.find(highlight, at + 1)) {
    const std::size_t end = at + highlight.size();
    // Both neighbours must be name bytes: `$id` may follow a letter directly, since $ is none, but
    // it is not found inside `$idx`. The highlight must not be empty, which the caller ensures.
    const bool joined_before = at > 0 && is_name_byte(window[at - 1]) && is_name_byte(highlight.front());
    const bool joined_after = end < window.size() && is_name_byte(window[end]) && is_name_byte(highlight.back());
    if (!joined_before && !joined_after) return at;
  }
  return std::string_view::npos;
}

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

}  // namespace

// The first start is 0 even for empty text, which the lookups rely on. "ab\ncd" gives 0 and 3.
TextLineIndex build_line_index(std::string_view text) {
  TextLineIndex index{text, {0}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') index.line_starts.push_back(i + 1);
  }
  return index;
}

std::size_t position_to_offset(const TextLineIndex& index, std::uint32_t line, std::uint32_t column) {
  if (line == 0) line = 1;
  if (line > index.line_starts.size()) return index.text.size();
  const std::string_view text = index.text;
  std::size_t i = index.line_starts[line - 1];
  std::uint32_t counter = 1;
  while (i < text.size()) {
    if (counter >= column) return i;
    if (text[i] == '\n') return i;
    i += utf8_step(text, i).length;
    ++counter;
  }
  return text.size();
}

// Steps back from the middle of a UTF-8 character to its first byte. Three steps suffice for the
// longest character and bound the walk in malformed text.
std::size_t char_start(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t steps = 0;
  while (offset > 0 && offset < text.size() && is_continuation(static_cast<unsigned char>(text[offset])) &&
         steps < 3) {
    --offset;
    ++steps;
  }
  return offset;
}

GraphqlPosition offset_to_line_column(const TextLineIndex& index, std::size_t offset) {
  offset = std::min(offset, index.text.size());
  const auto after = std::upper_bound(index.line_starts.begin(), index.line_starts.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - index.line_starts.begin());
  std::size_t i = index.line_starts[line - 1];
  std::uint32_t column = 1;
  while (i < offset) {
    i += utf8_step(index.text, i).length;
    ++column;
  }
  return {count32(line), column};
}

std::size_t token_end_offset(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  std::size_t i = offset;
  while (i < text.size()) {
    const char c = text[i];
    const bool name_like = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '$' || c == '@';
    if (!name_like) break;
    ++i;
  }
  // Covers at least one byte, so that a brace or other punctuation is underlined too. `$id)` from
  // offset 0 ends at 3.
  return i == offset ? offset + 1 : i;
}

// Stores pointers to the vector's elements, so the vector must outlive the index unchanged. Of two
// types with one name the last is kept.
GraphqlTypeIndex index_types_by_name(const std::vector<GraphqlTypeInfo>& types) {
  GraphqlTypeIndex index;
  index.reserve(types.size());
  for (const auto& type : types) index[type.name] = &type;
  return index;
}

const GraphqlTypeInfo* ValidationContext::find_type(std::string_view name) const {
  const auto it = types.find(name);
  return it == types.end() ? nullptr : it->second;
}

void add_query_diagnostic(ValidationContext& ctx, GraphqlSeverity severity, GraphqlPosition position,
                          std::optional<std::string_view> highlight, std::string message) {
  const std::string_view text = ctx.query.text;
  const std::size_t offset = position_to_offset(ctx.query, position.line, position.column);
  std::size_t start = offset;
  std::size_t end = 0;
  bool found = false;
  if (highlight && !highlight->empty()) {
    // Cut at the start of a character so that the window does not end inside one.
    const std::size_t window_end = char_start(text, std::min(text.size(), offset + kHighlightWindow));
    const std::string_view window = text.substr(offset, window_end - offset);
    std::size_t at = find_whole_name(window, *highlight);
    // Falls back to a match inside a longer name. If that fails as well, the token at the position
    // is underlined.
    if (at == std::string_view::npos) at = window.find(*highlight);
    if (at != std::string_view::npos) {
      start = offset + at;
      end = start + highlight->size();
      found = true;
    }
  }
  if (!found) end = token_end_offset(text, offset);
  // At the end of the text the token is empty; the length is raised to 1 here.
  GraphqlDiagnostic d = diagnostic_at(ctx.query, GraphqlDiagnosticTarget::Query, severity, start,
                                     std::max(start + 1, end) - start, std::move(message));
  ctx.diagnostics.push_back(std::move(d));
}

GraphqlDiagnostic diagnostic_at(const TextLineIndex& index, GraphqlDiagnosticTarget target, GraphqlSeverity severity,
                                std::size_t offset, std::size_t length, std::string message) {
  const std::string_view text = index.text;
  offset = char_start(text, offset);
  GraphqlDiagnostic d;
  d.message = std::move(message);
  d.severity = severity;
  d.target = target;
  const GraphqlPosition at = offset_to_line_column(index, offset);
  d.line = at.line;
  d.column = at.column;
  d.from = utf16_length(text, offset);
  // The range is at least one unit wide. A length of 1 on a three-byte character ends inside it,
  // steps back to the start and would otherwise be empty.
  d.to = std::max(d.from + 1, utf16_length(text, char_start(text, offset + length)));
  return d;
}

void add_variables_diagnostic(const TextLineIndex& index, std::vector<GraphqlDiagnostic>& out,
                              GraphqlSeverity severity, std::size_t offset, std::size_t length,
                              std::string message) {
  out.push_back(diagnostic_at(index, GraphqlDiagnosticTarget::Variables, severity, offset, length, std::move(message)));
}

// Orders by target, then place, then severity, by the numeric values of the enumerators. Equal
// entries keep the order in which they were found.
void sort_diagnostics(std::vector<GraphqlDiagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const GraphqlDiagnostic& a, const GraphqlDiagnostic& b) {
    if (a.target != b.target) return a.target < b.target;
    if (a.from != b.from) return a.from < b.from;
    return a.severity < b.severity;
  });
}

void finish_diagnostics(std::vector<GraphqlDiagnostic> query, std::vector<GraphqlDiagnostic> variables,
                        GraphqlValidation& result) {
  for (auto& d : variables) query.push_back(std::move(d));
  sort_diagnostics(query);
  result.diagnostics.clear();
  result.error_count = 0;
  result.warning_count = 0;
  for (auto& d : query) {
    if (!result.diagnostics.empty()) {
      const auto& kept = result.diagnostics.back();
      // Compares only with the last one kept, so the sort has to come first. Repeats are skipped
      // before counting, and the totals match the list.
      if (kept.message == d.message && kept.from == d.from && kept.target == d.target) continue;
    }
    (d.severity == GraphqlSeverity::Error ? result.error_count : result.warning_count) += 1;
    result.diagnostics.push_back(std::move(d));
  }
}

// Follows the map's order, which is no matter once finish_diagnostics has sorted the warnings. For
// a duplicated fragment name the position is that of the last definition.
std::vector<std::pair<GraphqlPosition, std::string_view>> fragments_never_spread(const ValidationContext& ctx) {
  std::vector<std::pair<GraphqlPosition, std::string_view>> out;
  for (const auto& [name, fragment] : ctx.fragments) {
    if (!ctx.used_fragments.contains(name)) out.emplace_back(fragment->position, name);
  }
  return out;
}

}  // namespace corvanite
