/*
 * Ties the live log's rows and counters to constant field tables, which the describe_record
 * overloads hand out as record specs. The two log tables have a second use: empty_chaos_log_detail
 * walks them to reset a row before SpareChaosLogRows keeps it for another request. A field added
 * to either struct therefore needs its line in the table here, both to be described and to be
 * cleared between two requests. Nothing here changes while the program runs.
 */
#include "core/chaos/chaos_log_types.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

namespace {

// The log's two tables stand here, known while compiling, so that emptying a row goes by
// them field by field in direct clears (reader::empty_record_inline).
constexpr std::array kChaosLogEntryFields{
    CORV_FIELD(ChaosLogEntry, id, Presence::Required),
    CORV_FIELD(ChaosLogEntry, seq, Presence::Required, "1, 2, 3, ... since Corvanite started."),
    CORV_FIELD(ChaosLogEntry, at, Presence::Required, "RFC 3339 with milliseconds."),
    CORV_FIELD(ChaosLogEntry, source, Presence::Required),
    CORV_FIELD(ChaosLogEntry, method, Presence::Required),
    CORV_FIELD(ChaosLogEntry, url, Presence::Required),
    CORV_FIELD(ChaosLogEntry, path, Presence::Required, "Path and query."),
    CORV_FIELD(ChaosLogEntry, server_id, Presence::Defaulted, "Mock server that answered (mock rows only)."),
    CORV_FIELD(ChaosLogEntry, route_id),
    CORV_FIELD(ChaosLogEntry, route_name),
    CORV_FIELD(ChaosLogEntry, response_name, Presence::Defaulted,
               "Name of the route response that was sent (`Success`, `200 OK`, ...)."),
    CORV_FIELD(ChaosLogEntry, status),
    CORV_FIELD(ChaosLogEntry, duration_ms, Presence::Required),
    CORV_FIELD(ChaosLogEntry, outcome, Presence::Required),
    CORV_FIELD(ChaosLogEntry, chaos, Presence::Required),
    CORV_FIELD(ChaosLogEntry, client_ip, Presence::Required),
    CORV_FIELD(ChaosLogEntry, request_size, Presence::Required),
    CORV_FIELD(ChaosLogEntry, response_size, Presence::Required),
    CORV_FIELD(ChaosLogEntry, note, Presence::Defaulted,
               "What happened, in words (`No route for GET /x`, `connection reset (chaos)`)."),
};
// The entry is emptied as a nested part of the detail, so its table has to meet the same
// condition. Checked on its own, a mistake in it stops the build here rather than at the larger
// table below.
static_assert(reader::can_empty_record<ChaosLogEntry>(kChaosLogEntryFields));

// Stands after the entry's table because its first line nests that one. The two truncated flags
// tell a cut body from one that just fits: 70,000 bytes keep the first 65,536 and set the flag,
// exactly 65,536 leave it false.
constexpr std::array kChaosLogDetailFields{
    CORV_NESTED_RECORD_FIELD(ChaosLogDetail, entry, kChaosLogEntryFields, Presence::Required),
    CORV_FIELD(ChaosLogDetail, request_headers, Presence::Required),
    CORV_FIELD(ChaosLogDetail, request_body, Presence::Required),
    CORV_FIELD(ChaosLogDetail, request_body_truncated, Presence::Required),
    CORV_FIELD(ChaosLogDetail, path_params, Presence::Required, "Path parameters captured by the route (`id` = `42`)."),
    CORV_FIELD(ChaosLogDetail, response_headers, Presence::Required),
    CORV_FIELD(ChaosLogDetail, response_body, Presence::Required),
    CORV_FIELD(ChaosLogDetail, response_body_truncated, Presence::Required),
    CORV_FIELD(ChaosLogDetail, script_logs, Presence::Required,
               "What the route script printed with `console.log`, and its error if it failed."),
};
// The log fills its rows again through this table (empty_chaos_log_detail).
static_assert(reader::can_empty_record<ChaosLogDetail>(kChaosLogDetailFields));

}  // namespace

// The unnamed tag argument carries no data; its type alone picks the overload.
const reader::RecordSpec<ChaosLogEntry>& describe_record(reader::tag<ChaosLogEntry>) {
  static constexpr reader::RecordSpec<ChaosLogEntry> kSpec{
      "ChaosLogEntry", kChaosLogEntryFields,
      "One row of the Mock & Chaos live log: a mock server request, or a proxied / outbound\n"
      "request that chaos touched."};
  // A reference may be returned because kSpec is static and outlives every caller.
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosLogEntry)

const reader::RecordSpec<ChaosLogDetail>& describe_record(reader::tag<ChaosLogDetail>) {
  static constexpr reader::RecordSpec<ChaosLogDetail> kSpec{
      "ChaosLogDetail", kChaosLogDetailFields, "A log row opened in the inspector (bodies are at most 64 KB of text)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosLogDetail)

void empty_chaos_log_detail(ChaosLogDetail& detail) { reader::empty_record_inline<kChaosLogDetailFields>(detail); }

const reader::RecordSpec<ChaosStats>& describe_record(reader::tag<ChaosStats>) {
  // The numbers don't add up to `injected`, which grows once per row while the others grow once
  // per action. A request that was delayed and then had its body corrupted adds 1 to latency, 1 to
  // corruptions and 1 to injected. Resets and hangs share `drops`; truncated and corrupted bodies
  // share `corruptions`.
  static constexpr std::array kFields{
      CORV_FIELD(ChaosStats, injected, Presence::Required, "Requests that got at least one fault."),
      CORV_FIELD(ChaosStats, latency, Presence::Required),
      CORV_FIELD(ChaosStats, errors, Presence::Required),
      CORV_FIELD(ChaosStats, drops, Presence::Required),
      CORV_FIELD(ChaosStats, corruptions, Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosStats> kSpec{
      "ChaosStats", kFields, "Chaos counters since Corvanite started (or the log was cleared), every target."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosStats)

}  // namespace corvanite
