/*
 * Masks the placeholders, hands the masked copy to the executable parser and, on failure, derives
 * a short message and a position from the text of the parser's report. Both helpers read the same
 * failure text, whose first line carries the position and whose later lines carry the explanation.
 * Listing operations is separate: it walks a document that has already been parsed.
 */
#include "core/protocols/graphql/document/graphql_document.h"

#include <charconv>

#include "core/protocols/graphql/document/parser.h"
#include "core/protocols/graphql/document/template_mask.h"
#include "core/protocols/graphql/document/value_printer.h"
#include "core/util/text.h"

namespace corvanite {

std::expected<GraphqlDocument, GraphqlParseError> parse_graphql_document(std::string_view text) {
  const std::string masked = mask_templates(text, false);
  auto parsed = parse_executable_document(masked);
  if (parsed) return std::move(*parsed);
  // The prefix adds no line break and no " at ", so the report's heading stays the first line for
  // the summary and its position is the first one found.
  const std::string failure = "query parse error: " + parsed.error().report;
  return std::unexpected(GraphqlParseError{summarize_parse_error(failure), parse_error_position(failure)});
}

std::vector<GraphqlOperationInfo> list_graphql_operations(const GraphqlDocument& document) {
  std::vector<GraphqlOperationInfo> out;
  for (const auto& definition : document.definitions) {
    const auto* op = std::get_if<GraphqlOperation>(&definition);
    if (op == nullptr) continue;
    GraphqlOperationInfo info;
    info.name = op->name;
    info.kind = op->kind;
    info.line = op->position.line;
    for (const auto& var : op->variables) {
      GraphqlVariableInfo v;
      v.name = var.name;
      v.type = type_ref_text(var.type);
      v.required = var.type.kind == GraphqlTypeRef::Kind::NonNull && !var.default_value;
      if (var.default_value) v.default_value = print_graphql_value(*var.default_value);
      info.variables.push_back(std::move(v));
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::string summarize_parse_error(std::string_view failure) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Using <= lets the pass run once on empty text and once after a final line break; both give an
  // empty line, which is skipped.
  while (start <= failure.size()) {
    std::size_t end = failure.find('\n', start);
    if (end == std::string_view::npos) end = failure.size();
    std::string_view line = failure.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_whitespace(line);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  if (lines.size() < 2) return std::string(trim_unicode_whitespace(failure));
  std::string out;
  // Index 0 is the heading with the position, which travels separately, so the message starts at
  // the second line.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (i > 1) out += "; ";
    out += lines[i];
  }
  return out;
}

std::optional<GraphqlPosition> parse_error_position(std::string_view failure) {
  const std::size_t at = failure.find(" at ");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + 4;
  while (end < failure.size() && ((failure[end] >= '0' && failure[end] <= '9') || failure[end] == ':')) ++end;
  const std::string_view run = failure.substr(at + 4, end - at - 4);
  const std::size_t colon = run.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto read = [](std::string_view part) -> std::optional<std::uint32_t> {
    if (part.empty() || part.find(':') != std::string_view::npos) return std::nullopt;
    std::uint32_t n = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A number above 32 bits sets ec, so it gives no position instead of a wrapped one.
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    return n;
  };
  const auto line = read(run.substr(0, colon));
  const auto column = read(run.substr(colon + 1));
  if (!line || !column) return std::nullopt;
  return GraphqlPosition{*line, *column};
}

}  // namespace corvanite
