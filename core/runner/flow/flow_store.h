#pragma once
// Saved flows in the engine's database: one `flows` row per flow holding the whole
// document as compact JSON, and the newest runs of each in `flow_runs`. Every operation
// takes the database lock for its own statements only and blocks: callers run it on the
// blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/flow/flow_document.h"
#include "core/runner/flow/flow_run_records.h"

namespace corvanite {

struct RunContext;
struct Storage;

//! The name a flow whose name is blank is stored under.
inline constexpr std::string_view kUntitledFlowName = "Untitled Flow";

//! Normalises and stores the document (new ids for blank ones, trimmed name and keys, a
//! sound viewport, the stored `created_at` kept), hands a changed schedule to the
//! scheduler, announces `flows_changed` and returns the document as stored.
Result<FlowDocument> save_flow(const RunContext& engine, FlowDocument document);

//! The stored flow with this id, or none; a row that holds no readable document fails
//! with SerializationError "Flow '<id>': <reader's message>".
Result<std::optional<FlowDocument>> load_flow(const Storage& storage, const std::string& flow_id);

//! Every stored flow whose document can be read, oldest `created_at` first, then in the
//! order of insertion.
Result<std::vector<FlowDocument>> list_flows(const Storage& storage);

//! The names of every stored flow, in no particular order.
Result<std::vector<std::string>> list_flow_names(const Storage& storage);

//! At most `limit` runs of the flow (0 counting as 1), newest first.
Result<std::vector<FlowRunBrief>> list_flow_runs(const Storage& storage, const std::string& flow_id,
                                                 std::uint32_t limit);

//! How many runs of each flow stay stored.
inline constexpr std::uint32_t kStoredFlowRuns = 30;

//! Stores a finished run when its flow is stored and keeps the flow's newest 30 runs
//! (newest by `started_at`, then by insertion), all under one hold of the database lock;
//! false when the flow is not stored (nothing written).
Result<bool> record_flow_run(const Storage& storage, const FlowRunSummary& summary, const std::string& summary_json);

//! Deletes the flow's runs and its row in one transaction; true when the row existed.
Result<bool> delete_flow_rows(const Storage& storage, const std::string& flow_id);

}  // namespace corvanite
