#include "core/runner/data_driven/kept_data_run.h"

#include <string>

#include "core/reader/record_reader.h"
#include "core/runner/data_driven/data_run_store.h"

namespace corvanite {

KeptWrite kept_data_run_entry(const DataRunRecord& record) {
  return KeptWrite{std::string(kKeptDataRunKind), nlohmann::json{{"record", data_run_json(record)}}};
}

Status write_kept_data_run(const Storage& storage, const nlohmann::json& entry) {
  if (!entry.is_object() || !entry.contains("record") || !entry["record"].is_string()) {
    return make_error(CoreErrorKind::SerializationError, "A kept data run is not one: no `record`");
  }
  auto record = reader::read_json_text<DataRunRecord>(entry["record"].get_ref<const std::string&>(),
                                                      reader::ReadMode::Stored);
  if (!record) return std::unexpected(std::move(record).error());
  return store_data_run(storage, *record);
}

}  // namespace corvanite
