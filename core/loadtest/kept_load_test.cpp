#include "core/loadtest/kept_load_test.h"

#include <memory>
#include <string>

#include "core/loadtest/report_json.h"
#include "core/loadtest/store.h"

namespace corvanite {

RunRecord load_test_record(const LoadTestReport& report) {
  auto kept = std::make_shared<const LoadTestReport>(report);
  RunRecord record;
  record.what = "record of load test " + report.run_id;
  record.bytes = sizeof(LoadTestReport) + write_load_test_report(report).size();
  record.write = [kept](const Storage& storage) { return store_load_test_run(storage, *kept); };
  record.keep_aside = [kept] {
    return KeptWrite{std::string(kKeptLoadTestKind), nlohmann::json{{"report", write_load_test_report(*kept)}}};
  };
  return record;
}

Status write_kept_load_test(const Storage& storage, const nlohmann::json& entry) {
  if (!entry.is_object() || !entry.contains("report") || !entry["report"].is_string()) {
    return make_error(CoreErrorKind::SerializationError, "A kept load test is not one: no `report`");
  }
  auto report = deserialize_load_test_report(entry["report"].get_ref<const std::string&>());
  if (!report) return std::unexpected(std::move(report).error());
  return store_load_test_run(storage, *report);
}

}  // namespace corvanite
