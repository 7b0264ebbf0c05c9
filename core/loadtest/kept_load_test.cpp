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
  const std::string* text = CORV_TRY(kept_text_member(entry, "report", "load test"));
  auto report = deserialize_load_test_report(*text);
  if (!report) return std::unexpected(std::move(report).error());
  return store_load_test_run(storage, *report);
}

}  // namespace corvanite
