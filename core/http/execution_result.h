#pragma once
// The full result of one executed HTTP request: what the send returns, what the user
// interface shows, and (masked, see stored_result.h) what history and chaining keep.
// Every record here is described once by a field table; its JSON writer and type
// description come from that table.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http/hop_types.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"
#include "core/http/script_report.h"

namespace corvanite {

class StorageMask;

// The fields' meanings are documented in their tables (execution_result.cpp), which the
// generated bindings show; the comments here add only what C++ callers need.

struct H2FrameEvent {
  std::uint32_t seq = 0;  //!< position in the log, from 1
  std::string direction;
  std::uint64_t at_us = 0;
  std::string frame_type;
  std::uint32_t stream_id = 0;
  std::uint32_t length = 0;  //!< the payload length the frame header declares
  std::vector<std::string> flags;
  std::string detail;
};

struct WireCaptureSummary {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t captured_sent = 0;
  std::uint64_t captured_received = 0;
  bool truncated = false;
  std::vector<H2FrameEvent> h2_frames;  //!< HTTP/2 only
  bool h2_frames_truncated = false;
  std::string request_head;
  std::string response_head;
};

struct RedirectHop {
  std::uint16_t status_code = 0;
  std::string method;
  std::string url;
  std::string location;
};

struct CookieEntry {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  std::optional<std::string> expires;
  bool secure = false;
  bool http_only = false;
};

//! One extra round trip made for authentication.
struct AuthExchange {
  std::uint16_t status_code = 0;
  std::string challenge;
  std::string request_head;
  std::string response_head;
  std::uint64_t duration_us = 0;
};

//! What authentication did for one execution.
struct AuthReport {
  std::string scheme;
  std::string source;
  std::vector<std::string> notes;
  std::vector<AuthExchange> exchanges;
};

struct ChainedValueInfo {
  std::string request_id;
  std::string request_name;
  std::string source;
  std::string path;
  std::string policy;
  bool ran_upstream = false;
  std::uint64_t response_age_secs = 0;  //!< the largest value when the record time did not read
  std::string value_preview;            //!< then "…"
};

struct HttpExecutionResult {
  std::string request_id;
  std::string execution_id;  //!< looked up in the recent executions
  std::string started_at;    //!< RFC 3339, UTC, "+00:00"
  std::string method;        //!< the final hop's wire method
  std::string final_url;
  std::uint16_t status_code = 0;
  std::string status_text;
  std::string http_version;
  std::vector<KeyValueRow> request_headers;  //!< as the final hop sent them
  std::uint64_t request_body_bytes = 0;
  std::vector<KeyValueRow> headers;
  std::string content_type;  //!< empty unless visible ASCII text
  std::optional<std::string> content_encoding;
  std::uint64_t body_size_bytes = 0;
  std::uint64_t encoded_body_size_bytes = 0;
  std::string body_preview;
  bool body_preview_truncated = false;
  bool body_is_binary = false;
  bool body_is_json = false;
  bool body_truncated = false;
  std::vector<std::string> warnings;
  TimingWaterfall timing;
  std::optional<TlsInspection> tls;  //!< the final hop's; absent for plain HTTP
  DnsResolution dns;
  WireCaptureSummary wire;
  std::vector<RedirectHop> redirects;
  std::vector<CookieEntry> cookies_set;
  std::vector<ChainedValueInfo> chained_values;
  std::optional<AuthReport> auth;
  std::optional<ScriptReport> scripts;

  // Handed over with the result, never written to JSON: whoever needs the bodies (history,
  // chaining, the test script, token requests) takes them from here, not from the
  // 16-entry recent-executions cache, where they may already be evicted.
  std::shared_ptr<const std::string> body = std::make_shared<const std::string>();  //!< decoded
  std::shared_ptr<const std::string> request_body = std::make_shared<const std::string>();
  //! The SHA-256 of `body` (lower-case hex) when it was taken as the bytes arrived; dropped
  //! by whatever gives `body` other bytes.
  std::optional<std::string> body_sha256;
  //! `final_url` as the history row of this send stores it, its secrets masked (empty
  //! when the send was not recorded). What a runner stores or reports takes this one.
  std::string stored_url;
  //! The mask of this send's stored copies (set once it was recorded): whatever else keeps
  //! part of the send (a flow run's record) masks it by this one.
  std::shared_ptr<const StorageMask> storage_mask;
};

CORV_DECLARE_RECORD(TimingWaterfall);
CORV_DECLARE_RECORD(DnsResolution);
CORV_DECLARE_RECORD(H2FrameEvent);
CORV_DECLARE_RECORD(WireCaptureSummary);
CORV_DECLARE_RECORD(RedirectHop);
CORV_DECLARE_RECORD(CookieEntry);
CORV_DECLARE_RECORD(AuthExchange);
CORV_DECLARE_RECORD(AuthReport);
CORV_DECLARE_RECORD(ChainedValueInfo);
CORV_DECLARE_RECORD(HttpExecutionResult);

//! Every field in declared order; absent optional values as null.
nlohmann::ordered_json to_json(const HttpExecutionResult& result);

//! "HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2", "HTTP/3", else "HTTP".
std::string http_version_text(std::string_view version);

//! `value` when every byte is visible ASCII, space or tab; else nothing.
std::optional<std::string> visible_ascii_text(std::string_view value);

//! `WireCaptureSummary` of a final hop: counters from its capture; the heads as text.
WireCaptureSummary summarize_wire(const HopResponse& hop, const std::vector<KeyValueRow>& response_headers);

}  // namespace corvanite

