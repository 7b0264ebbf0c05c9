#pragma once
// A data run's record as its run writes it at its end (run_record_write.h), as the file of
// writes kept aside holds it when it still waited for the database at a stop (kept_writes.h,
// kind "data_run"), and its store at the next start. The record names its run: stored
// twice, it is one row.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/storage/kept_writes.h"
#include "core/storage/run_record_write.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptDataRunKind = "data_run";

//! The run's record as written at its end (store_data_run) and kept at a stop.
RunRecord data_run_record(std::shared_ptr<const DataRunRecord> record);

//! The entry of the file for the record: its stored text.
KeptWrite kept_data_run_entry(const DataRunRecord& record);

//! Stores the record of an entry of that kind (store_data_run). SerializationError for an
//! entry that is not one.
Status write_kept_data_run(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
