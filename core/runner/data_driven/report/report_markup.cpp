#include "core/runner/data_driven/report/report_markup.h"

#include <cmath>

#include <fmt/format.h>

namespace corvanite {

void append_escaped_markup(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      default:
        // Bytes of multi-byte characters are at or above 0x80 and pass unchanged.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_markup(out, text);
  return out;
}

std::string iteration_title(std::uint32_t index, std::string_view label) {
  std::string title = fmt::format("Iteration {}", static_cast<std::uint64_t>(index) + 1);
  if (label == title) return title;
  title += " (";
  title += label;
  title += ')';
  return title;
}

StepRequest step_request(const std::vector<DataRunColumn>& columns, std::uint32_t column) {
  if (column >= columns.size()) return {"Request", "", nullptr};
  const DataRunColumn& entry = columns[column];
  return {entry.name, entry.method, &entry};
}

std::string format_report_duration(double milliseconds) {
  if (std::isnan(milliseconds) || milliseconds < 0) return "0 ms";
  if (milliseconds >= 1000) return fmt::format("{:.2f} s", milliseconds / 1000);
  return fmt::format("{} ms", static_cast<std::int64_t>(std::round(milliseconds)));
}

std::string format_report_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

}  // namespace corvanite
