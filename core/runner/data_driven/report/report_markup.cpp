#include "core/runner/data_driven/report/report_markup.h"

#include <cmath>

#include <fmt/format.h>

namespace corvanite {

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
