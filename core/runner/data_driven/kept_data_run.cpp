#include "core/runner/data_driven/kept_data_run.h"

#include <string>

#include "core/reader/record_reader.h"
#include "core/runner/data_driven/data_run_store.h"

namespace corvanite {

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
