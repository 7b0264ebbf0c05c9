#include "core/reader/json_error_position.h"

#include <charconv>

namespace corvanite::reader {

std::optional<SourcePos> json_error_position(std::string_view message) {
  constexpr std::string_view kLine = " at line ";
  constexpr std::string_view kColumn = " column ";
  const std::size_t at = message.rfind(kLine);
  if (at == std::string_view::npos) return std::nullopt;
  const char* end = message.data() + message.size();
  SourcePos pos;
  auto [after_line, line_error] = std::from_chars(message.data() + at + kLine.size(), end, pos.line);
  if (line_error != std::errc()) return std::nullopt;
  if (std::string_view(after_line, static_cast<std::size_t>(end - after_line)).substr(0, kColumn.size()) != kColumn) {
    return std::nullopt;
  }
  auto [after_column, column_error] = std::from_chars(after_line + kColumn.size(), end, pos.column);
  if (column_error != std::errc()) return std::nullopt;
  return pos;
}

}  // namespace corvanite::reader
