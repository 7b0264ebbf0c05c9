#pragma once
// The Mock & Chaos live log: the writers (mock servers, the capture proxy, the send road)
// hand each row to record_chaos_log_entry, which counts its faults, keeps it among the
// newest 2,000 rows and sends it to the subscribers in the next `log` batch; the log
// commands read, clear and count it. Nothing of it is stored on disk.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chaos/chaos_action.h"
#include "core/chaos/chaos_log_types.h"
#include "core/error.h"
#include "core/models/rows.h"

namespace corvanite {

struct ChaosEngine;

//! Counts the row's faults (skipped ones count nowhere), appends it at the newest end of
//! the log (the oldest leaves past 2,000 rows) and queues its entry for the subscribers.
//! Never waits for the interface, never fails. Callable from any thread.
void record_chaos_log_entry(ChaosEngine& engine, ChaosLogDetail detail);
//! The same for a row built in place: the log and the feed share it, unchanged from here.
void record_chaos_log_entry(ChaosEngine& engine, std::shared_ptr<const ChaosLogDetail> detail);

//! A row to fill in place and record: one that was let go of by everything that held it
//! (the log, the feed, readers), emptied through its field table (it equals
//! ChaosLogDetail{}) with the room of its strings and lists kept, so that filling it
//! takes few allocations; else a new row. The row goes back when its last holder lets go.
std::shared_ptr<ChaosLogDetail> new_chaos_log_detail();

//! Now, in UTC, as a row's `at`: RFC 3339 with milliseconds and `Z`.
std::string chaos_log_row_time();

//! A new row's id: "mk-" and the 32 hexadecimal digits of a version 4 UUID, drawn from the
//! calling thread's generator (no system call per row; ids only need to differ).
std::string new_chaos_log_row_id();
//! The same written over `id`, in its room.
void write_new_chaos_log_row_id(std::string& id);

//! An outbound request that chaos touched, as the send road hands it over.
struct OutboundChaosRequest {
  std::vector<ChaosAction> actions;  //!< applied, in order
  std::string method;
  std::string url;
  std::vector<KeyValueRow> headers;  //!< the enabled rows with names
  std::string body;
  std::chrono::steady_clock::time_point started_at;  //!< when the send started
};

//! Builds and records the row of an outbound request: id "mk-" and 32 hex digits, the
//! next `seq`, `at` now, `path` the URL's path and query (the whole URL text when it does
//! not parse), `client_ip` "this app", the duration since the send started, the body
//! sizes, bodies kept as at most 64 KiB of text, and `note` as given or "Chaos: " with
//! the actions in words.
void log_outbound_chaos(ChaosEngine& engine, const OutboundChaosRequest& request, std::optional<std::uint16_t> status,
                        ChaosOutcome outcome, std::vector<KeyValueRow> response_headers, std::string response_body,
                        std::optional<std::string> note = std::nullopt);

//! The newest rows first: at least 1 (when there is one), at most 2,000.
std::vector<ChaosLogEntry> chaos_log(ChaosEngine& engine, std::uint32_t limit);

//! The detail of the row with this id; NotFound "Log entry '<id>' is no longer in the
//! live log" when it was never recorded, has been pushed out or was cleared.
Result<ChaosLogDetail> chaos_log_detail(ChaosEngine& engine, std::string_view entry_id);

//! Counters to 0 and the log emptied, then the `cleared` event. `seq` goes on counting;
//! rows already on their way still reach the subscribers after the event.
void chaos_clear_log(ChaosEngine& engine);

//! The counters, read one by one (not one snapshot).
ChaosStats chaos_stats(ChaosEngine& engine);

//! A body as a log row keeps it: its first 64 KiB as UTF-8 (each invalid sequence, a
//! character cut at the end included, as U+FFFD), and whether it was longer.
struct ChaosLogBody {
  std::string text;
  bool truncated = false;
};
ChaosLogBody chaos_log_body(std::string_view body);
//! The same written over `text`, in its room; true when the body was cut.
bool write_chaos_log_body(std::string_view body, std::string& text);

}  // namespace corvanite
