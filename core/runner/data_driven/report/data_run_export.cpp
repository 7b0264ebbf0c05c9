#include "core/runner/data_driven/report/data_run_export.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/runner/data_driven/data_run_pretty.h"
#include "core/runner/data_driven/data_run_store.h"
#include "core/runner/data_driven/report/html_report.h"
#include "core/runner/data_driven/report/junit_report.h"
#include "core/util/atomic_file.h"

namespace corvanite {

Result<std::string> export_data_run(DataRunRecord record, DataRunExportFormat format) {
  switch (format) {
    case DataRunExportFormat::Json:
      try {
        return data_run_record_pretty_json(record);
      } catch (const std::exception& e) {
        return make_error(CoreErrorKind::SerializationError, e.what());
      }
    case DataRunExportFormat::Junit: return render_data_run_junit(record);
    case DataRunExportFormat::Html: return render_data_run_html(record);
  }
  return make_error(CoreErrorKind::Internal, "Unknown report format");
}

Status export_data_run_to_file(const Storage& storage, std::string_view run_id, DataRunExportFormat format,
                               const std::string& path) {
  std::optional<DataRunRecord> record = CORV_TRY(read_data_run(storage, run_id));
  if (!record) return make_error(CoreErrorKind::NotFound, "This run is not in the run history any more.");
  Result<std::string> text = make_error(CoreErrorKind::Internal, "The report was not rendered");
  try {
    text = export_data_run(std::move(*record), format);
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::Internal, fmt::format("The report task failed: {}", e.what()));
  }
  if (!text) return std::unexpected(std::move(text).error());
  return write_exported_file(path, *text);
}

}  // namespace corvanite
