#pragma once
// A load test's record that still waited for the database when the engine stopped, as the
// file of writes kept aside holds it (kept_writes.h, kind "load_test"), and its store at
// the next start. The record names its run: stored twice, it is one row.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/loadtest/report.h"
#include "core/storage/kept_writes.h"
#include "core/storage/run_record_write.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptLoadTestKind = "load_test";

//! The run's record as written at its end (store_load_test_run) and kept at a stop.
RunRecord load_test_record(const LoadTestReport& report);

//! Stores the record of an entry of that kind. SerializationError for an entry that is not
//! one.
Status write_kept_load_test(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
