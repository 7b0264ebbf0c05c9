#pragma once
// A send's rows that still waited for the database when the engine stopped, as the file of
// writes kept aside holds them (kept_writes.h, kind "send_records"), and their write back
// at the next start: the history row and the latest response, each with the time its send
// was recorded first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/http/stored_result.h"
#include "core/storage/history.h"
#include "core/storage/kept_writes.h"

namespace corvanite::pipeline {

//! The kind of the entries below in the file of writes kept aside.
inline constexpr std::string_view kKeptSendRecordsKind = "send_records";

//! A saved request's latest response waiting to be written.
struct KeptLatestResponse {
  std::string request_id;
  std::uint16_t status_code = 0;
  StoredResponse response;
  std::string recorded_at;
};

//! What of one send waits: its history row (its `created_at` set), its latest response.
struct KeptSendRecords {
  std::optional<HistoryInsert> history;
  std::optional<KeptLatestResponse> latest;
};

//! The entry of the file of writes kept aside (bodies in base64).
KeptWrite kept_send_records_entry(const KeptSendRecords& records);

//! Writes an entry of that kind back: the latest response, then the history row, in one
//! transaction. SerializationError for an entry that is not one.
Status write_kept_send_records(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite::pipeline
