#include "core/loadtest/report_json.h"

namespace corvanite {

std::string write_load_test_report(const LoadTestReport& report, LoadJsonLayout layout) {
  return load_record_json(report, layout);
}

std::string write_load_test_summary(const LoadTestReport& report) {
  return load_record_json(summarize_load_report(report));
}

void serialize_load_report_head(const LoadTestReport& report, std::string& out) {
  out += load_record_json(report);
}

void serialize_load_point(reader::JsonWriter& w, const LoadTestPoint& point) {
  reader::Codec<LoadTestPoint>::write(w, point);
}

void serialize_load_totals(reader::JsonWriter& w, const LoadTotals& totals) {
  w.key("totals");
  reader::Codec<LoadTotals>::write(w, totals);
}

std::string load_test_event_json(const LoadTestEvent& event) {
  reader::JsonWriter w(kLoadDoubleForm, 512);
  reader::Codec<LoadTestEvent>::write(w, event);
  return w.take();
}

Result<LoadTestReport> deserialize_load_test_report(std::string_view text) {
  return reader::read_json_text<LoadTestReport>(text, reader::ReadMode::Stored);
}

Result<LoadTestRunSummary> deserialize_load_test_run_summary(std::string_view text) {
  return reader::read_json_text<LoadTestRunSummary>(text, reader::ReadMode::Stored);
}

}  // namespace corvanite
