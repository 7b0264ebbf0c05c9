#pragma once
// A flow run's record that still waited for the database when the engine stopped, as the
// file of writes kept aside holds it (kept_writes.h, kind "flow_run"), and its store at the
// next start. The record names its run: stored twice, it is one row.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/runner/flow/flow_run_records.h"
#include "core/storage/kept_writes.h"
#include "core/storage/run_record_write.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptFlowRunKind = "flow_run";

//! The run's record as written at its end (record_flow_run) and kept at a stop.
RunRecord flow_run_record(const FlowRunSummary& summary);

//! Stores the record of an entry of that kind. SerializationError for an entry that is not
//! one.
Status write_kept_flow_run(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
