#include "core/chaos/chaos_log_types.h"

#include "core/reader/record_table.h"

namespace corvanite {

using reader::field;
using reader::Presence;

const reader::RecordSpec<ChaosLogEntry>& describe_record(reader::tag<ChaosLogEntry>) {
  static constexpr std::array kFields{
      field<&ChaosLogEntry::id>("id", Presence::Required),
      field<&ChaosLogEntry::seq>("seq", Presence::Required, "1, 2, 3, ... since Corvanite started."),
      field<&ChaosLogEntry::at>("at", Presence::Required, "RFC 3339 with milliseconds."),
      field<&ChaosLogEntry::source>("source", Presence::Required),
      field<&ChaosLogEntry::method>("method", Presence::Required),
      field<&ChaosLogEntry::url>("url", Presence::Required),
      field<&ChaosLogEntry::path>("path", Presence::Required, "Path and query."),
      field<&ChaosLogEntry::server_id>("server_id", Presence::Defaulted, "Mock server that answered (mock rows only)."),
      field<&ChaosLogEntry::route_id>("route_id"),
      field<&ChaosLogEntry::route_name>("route_name"),
      field<&ChaosLogEntry::response_name>("response_name", Presence::Defaulted,
                                           "Name of the route response that was sent (`Success`, `200 OK`, ...)."),
      field<&ChaosLogEntry::status>("status"),
      field<&ChaosLogEntry::duration_ms>("duration_ms", Presence::Required),
      field<&ChaosLogEntry::outcome>("outcome", Presence::Required),
      field<&ChaosLogEntry::chaos>("chaos", Presence::Required),
      field<&ChaosLogEntry::client_ip>("client_ip", Presence::Required),
      field<&ChaosLogEntry::request_size>("request_size", Presence::Required),
      field<&ChaosLogEntry::response_size>("response_size", Presence::Required),
      field<&ChaosLogEntry::note>("note", Presence::Defaulted,
                                  "What happened, in words (`No route for GET /x`, `connection reset (chaos)`)."),
  };
  static constexpr reader::RecordSpec<ChaosLogEntry> kSpec{
      "ChaosLogEntry", kFields,
      "One row of the Mock & Chaos live log: a mock server request, or a proxied / outbound\n"
      "request that chaos touched."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosLogEntry)

const reader::RecordSpec<ChaosLogDetail>& describe_record(reader::tag<ChaosLogDetail>) {
  static constexpr std::array kFields{
      field<&ChaosLogDetail::entry>("entry", Presence::Required),
      field<&ChaosLogDetail::request_headers>("request_headers", Presence::Required),
      field<&ChaosLogDetail::request_body>("request_body", Presence::Required),
      field<&ChaosLogDetail::request_body_truncated>("request_body_truncated", Presence::Required),
      field<&ChaosLogDetail::path_params>("path_params", Presence::Required,
                                          "Path parameters captured by the route (`id` = `42`)."),
      field<&ChaosLogDetail::response_headers>("response_headers", Presence::Required),
      field<&ChaosLogDetail::response_body>("response_body", Presence::Required),
      field<&ChaosLogDetail::response_body_truncated>("response_body_truncated", Presence::Required),
      field<&ChaosLogDetail::script_logs>("script_logs", Presence::Required,
                                          "What the route script printed with `console.log`, and its error if it "
                                          "failed."),
  };
  static constexpr reader::RecordSpec<ChaosLogDetail> kSpec{
      "ChaosLogDetail", kFields, "A log row opened in the inspector (bodies are at most 64 KB of text)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosLogDetail)

const reader::RecordSpec<ChaosStats>& describe_record(reader::tag<ChaosStats>) {
  static constexpr std::array kFields{
      field<&ChaosStats::injected>("injected", Presence::Required, "Requests that got at least one fault."),
      field<&ChaosStats::latency>("latency", Presence::Required),
      field<&ChaosStats::errors>("errors", Presence::Required),
      field<&ChaosStats::drops>("drops", Presence::Required),
      field<&ChaosStats::corruptions>("corruptions", Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosStats> kSpec{
      "ChaosStats", kFields, "Chaos counters since Corvanite started (or the log was cleared), every target."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosStats)

}  // namespace corvanite
