#include "core/loadtest/commands.h"

#include <fmt/format.h>

#include <exception>

#include "core/runner/run_context.h"
#include "core/loadtest/html_report.h"
#include "core/loadtest/report_json.h"
#include "core/loadtest/run/running_slot.h"
#include "core/loadtest/store.h"
#include "core/util/atomic_file.h"

namespace corvanite {

std::optional<std::string> running_load_test_id(const RunContext& engine) {
  return engine.active_load_test->running_id();
}

bool cancel_load_test(const RunContext& engine, std::string_view run_id) {
  return engine.active_load_test->cancel(run_id);
}

Result<std::string> render_load_test_export(const LoadTestReport& report, LoadExportFormat format) {
  switch (format) {
    case LoadExportFormat::Json: return write_load_test_report(report, LoadJsonLayout::Pretty);
    case LoadExportFormat::Html: return render_load_test_html(report);
  }
  return make_error(CoreErrorKind::Internal, "Unknown report format");
}

Status export_load_test_report(const Storage& storage, std::string_view run_id, LoadExportFormat format,
                               const std::string& path) {
  const LoadTestReport report = CORV_TRY(read_load_test_report(storage, run_id));
  Result<std::string> text = make_error(CoreErrorKind::Internal, "The report was not rendered");
  try {
    text = render_load_test_export(report, format);
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::Internal, fmt::format("The report task failed: {}", e.what()));
  }
  if (!text) return std::unexpected(std::move(text).error());
  return write_exported_file(path, *text);
}

}  // namespace corvanite
