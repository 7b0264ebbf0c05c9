#pragma once
// A data run's record that still waited for the database when the engine stopped, as the
// file of writes kept aside holds it (kept_writes.h, kind "data_run"), and its store at the
// next start. The record names its run: stored twice, it is one row.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/runner/data_driven/data_run_records.h"
#include "core/storage/kept_writes.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptDataRunKind = "data_run";

//! The entry of the file for the record: its stored text.
KeptWrite kept_data_run_entry(const DataRunRecord& record);

//! Stores the record of an entry of that kind (store_data_run). SerializationError for an
//! entry that is not one.
Status write_kept_data_run(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
