#pragma once
// The messages of a running data run's event feed: one `started`, any number of `rows`
// (the iterations finished since the previous one, with the counters and statistics as
// they stand), one `finished`. Each is one JSON object whose first key, `type`, names the
// variant; the variant's fields follow in the same object.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/runner/data_driven/data_run_records.h"

namespace corvanite {

struct DataRunStartedEvent {
  std::string run_id;
  std::string collection_id;
  std::string collection_name;
  std::string scope_label;
  std::string environment_name;
  std::string dataset_source;
  std::vector<DataRunColumn> columns;  //!< the run order
  std::uint32_t total_rows = 0;        //!< iterations planned
  std::string started_at;

  bool operator==(const DataRunStartedEvent&) const = default;
};

struct DataRunRowsEvent {
  std::string run_id;
  std::vector<DataRunRow> rows;  //!< finished since the previous rows event, in order
  DataRunProgress progress;
  DataRunStats stats;

  bool operator==(const DataRunRowsEvent&) const = default;
};

//! What `finished` says of a record that waits for the database (run_record_write.h).
inline constexpr std::string_view kDataRunRecordWaits =
    "The run's record is waiting for the database, which another program holds; it is written when the database "
    "is free";

struct DataRunFinishedEvent {
  std::string run_id;
  DataRunSummary summary;
  DataRunStats stats;
  //! Why the run is not in the run history yet: its record waits for the database
  //! (kDataRunRecordWaits), or could not be stored; none when it is stored.
  std::optional<std::string> record_error;

  bool operator==(const DataRunFinishedEvent&) const = default;
};

using DataRunEvent = std::variant<DataRunStartedEvent, DataRunRowsEvent, DataRunFinishedEvent>;

CORV_DECLARE_RECORD(DataRunStartedEvent);
CORV_DECLARE_RECORD(DataRunRowsEvent);
CORV_DECLARE_RECORD(DataRunFinishedEvent);

//! `type` of each variant, in the order of DataRunEvent's alternatives.
inline constexpr std::array<std::string_view, 3> kDataRunEventTypes{"started", "rows", "finished"};

//! Written and described only: events are never read back. The event as one object:
//! `"type"`, then the variant's fields.
CORV_DECLARE_UNION(DataRunEvent);

//! Where a run's events go: one compact JSON text per event. The command that starts a
//! run wraps its `onEvent` channel in one; false when the text could not be delivered
//! (the page that opened the channel is gone).
using DataRunEventSink = std::function<bool(std::string json)>;

//! Writes the event as compact JSON (into a buffer that starts at 128 bytes) and hands it
//! to the sink. The event is consumed either way. Fails with Internal when the sink
//! refused the message; the run that sends it goes on regardless.
Result<void> send_data_run_event(const DataRunEventSink& sink, DataRunEvent event);

}  // namespace corvanite
