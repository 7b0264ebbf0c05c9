#include "core/runner/data_driven/kept_data_run.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/reader/record_reader.h"
#include "core/runner/data_driven/data_run_store.h"

namespace corvanite {

namespace {

std::uint64_t text_bytes(const std::string& text) { return text.size(); }
std::uint64_t text_bytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }

//! About the bytes the record holds in memory, reckoned from its texts and lists without
//! writing it out on the run's thread (a record keeps up to kKeptRecordRows rows).
std::uint64_t data_run_record_bytes(const DataRunRecord& record) {
  std::uint64_t bytes = sizeof(DataRunRecord);
  for (const DataRunRow& row : record.rows) {
    bytes += sizeof(DataRunRow) + text_bytes(row.label) + text_bytes(row.note);
    for (const DataRunCell& cell : row.steps) {
      bytes += sizeof(DataRunCell) + text_bytes(cell.summary) + text_bytes(cell.url) + text_bytes(cell.error);
      for (const ScriptTestResult& test : cell.tests) {
        bytes += sizeof(ScriptTestResult) + text_bytes(test.name) + text_bytes(test.error);
      }
      for (const std::string& warning : cell.warnings) bytes += sizeof(std::string) + warning.size();
    }
  }
  for (const TestStat& test : record.stats.tests) {
    bytes += sizeof(TestStat) + text_bytes(test.name) + text_bytes(test.last_error);
  }
  bytes += record.stats.requests.size() * sizeof(RequestStat) + record.columns.size() * sizeof(DataRunColumn);
  return bytes;
}

}  // namespace

RunRecord data_run_record(std::shared_ptr<const DataRunRecord> record) {
  RunRecord run;
  run.what = "record of data run " + record->run_id;
  run.bytes = data_run_record_bytes(*record);
  run.write = [record](const Storage& storage) { return store_data_run(storage, *record); };
  run.keep_aside = [record] { return kept_data_run_entry(*record); };
  return run;
}

KeptWrite kept_data_run_entry(const DataRunRecord& record) {
  return KeptWrite{std::string(kKeptDataRunKind), nlohmann::json{{"record", data_run_json(record)}}};
}

Status write_kept_data_run(const Storage& storage, const nlohmann::json& entry) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "record", "data run"));
  auto record = reader::read_json_text<DataRunRecord>(*text,
                                                      reader::ReadMode::Stored);
  if (!record) return std::unexpected(std::move(record).error());
  return store_data_run(storage, *record);
}

}  // namespace corvanite
