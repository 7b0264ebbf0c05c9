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

//! What of one send's recording is still to be written: the one state of it while it
//! waits for the database (shared by its first try and the tries again, store_retry.h),
//! and what the file of writes kept aside holds of it when the engine stops first.
struct SendRecords {
  bool latest = false;   //!< the latest response of a saved request is to be written
  bool history = false;  //!< the history row is to be written
  //! The history row's masked copy, its id and `created_at` fixed when the send was
  //! recorded first.
  std::optional<HistoryInsert> row;
  //! The saved request's collection and id, and the status and masked response its latest
  //! response keeps.
  std::string collection_id;
  std::string request_id;
  std::uint16_t status_code = 0;
  StoredResponse response;
  //! When the send's response was recorded first: the time its rows carry, whenever they
  //! are written.
  std::string recorded_at;
  bool any() const noexcept { return latest || history; }
};

//! The entry of the file of writes kept aside (bodies in base64).
KeptWrite kept_send_records_entry(const SendRecords& records);

//! Writes an entry of that kind back: the latest response, then the history row, in one
//! transaction; a row written before (by a write-back that ended before it could say so)
//! is not written twice. SerializationError for an entry that is not one.
Status write_kept_send_records(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite::pipeline
