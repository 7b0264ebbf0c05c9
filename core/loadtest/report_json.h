#pragma once
// The JSON texts of the load-test records. One writer per record, with a layout switch:
// compact (no white space) for events, command replies and the stored columns; pretty
// (two blanks per level, `[]` and `{}` on their key's line, no final line break) for the
// export. Floats in the load-test form (kLoadDoubleForm), a float that is not finite as
// null. The readers take the stored texts back and fail with the reader's message and
// " at line L column C".

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/loadtest/report.h"
#include "core/reader/json_writer.h"
#include "core/reader/pretty_json_writer.h"

namespace corvanite {

enum class LoadJsonLayout { Compact, Pretty };

//! Any load-test record (or list of them) as JSON text in the layout.
template <class R>
std::string load_record_json(const R& record, LoadJsonLayout layout = LoadJsonLayout::Compact) {
  std::string compact = reader::to_json_text(record, kLoadDoubleForm);
  if (layout == LoadJsonLayout::Compact) return compact;
  reader::PrettyJsonWriter pretty(compact.size() * 2);
  pretty.compact_value(compact);
  return pretty.take();
}

//! The report as stored in `report_json` (compact), or as exported (pretty).
std::string write_load_test_report(const LoadTestReport& report, LoadJsonLayout layout = LoadJsonLayout::Compact);
//! The report's summary as stored in `summary_json`.
std::string write_load_test_summary(const LoadTestReport& report);
//! Appends the whole report as one compact object to `out`: the `finished` event's
//! `report` and the reply of `loadtest_report`.
void serialize_load_report_head(const LoadTestReport& report, std::string& out);
//! One point as an object at the writer's value position (a timeline element, a tick's `point`).
void serialize_load_point(reader::JsonWriter& w, const LoadTestPoint& point);
//! The member `totals` and its object, into the object being written.
void serialize_load_totals(reader::JsonWriter& w, const LoadTotals& totals);
//! The text the channel delivers for an event.
std::string load_test_event_json(const LoadTestEvent& event);

//! A stored report: all 18 fields, one value and nothing after it but white space.
Result<LoadTestReport> deserialize_load_test_report(std::string_view text);
//! A stored summary: all 12 fields.
Result<LoadTestRunSummary> deserialize_load_test_run_summary(std::string_view text);

}  // namespace corvanite
