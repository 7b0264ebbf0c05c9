#include "core/runner/data_driven/data_run_pretty.h"

namespace corvanite {

void json_pretty_write_data_run_rows_field(reader::PrettyJsonWriter& w, const std::vector<DataRunRow>& rows) {
  w.key("rows");
  w.begin_array();
  // One row at a time, so that a long run is never held as one compact text.
  for (const auto& row : rows) w.compact_value(data_run_json(row));
  w.end_array();
}

void json_pretty_write_data_run_stats_field(reader::PrettyJsonWriter& w, const DataRunStats& stats) {
  w.key("stats");
  w.compact_value(data_run_json(stats));
}

void json_pretty_write_data_run_summary_field(reader::PrettyJsonWriter& w, const DataRunSummary& summary) {
  w.key("summary");
  w.compact_value(data_run_json(summary));
}

std::string data_run_record_pretty_json(const DataRunRecord& record) {
  reader::PrettyJsonWriter w;
  w.begin_object();
  // Every field from the record's table, in its order; the rows go one at a time.
  for (const auto& f : describe_record(reader::tag<DataRunRecord>{}).fields) {
    if (f.name == "rows") {
      json_pretty_write_data_run_rows_field(w, record.rows);
      continue;
    }
    reader::JsonWriter compact(kDataRunDoubles);
    f.write_text(compact, record);
    w.key(f.name);
    w.compact_value(compact.str());
  }
  w.end_object();
  return w.take();
}

}  // namespace corvanite
