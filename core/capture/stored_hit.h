#pragma once
// A captured request as listed (WebhookHitSummary) and as stored (StoredHit), with its
// timing: the records that webhook hits are kept in and that a captured request is turned
// into a request tab from. Their field tables drive the stored-form and command readers,
// the compact JSON writers and the type descriptions; the fields' meanings are documented
// in the tables (stored_hit.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/capture/body_kind.h"
#include "core/error.h"
#include "core/models/rows.h"
#include "core/reader/type_tags.h"

namespace corvanite {

struct WebhookTiming {
  std::uint32_t body_read_us = 0;
  std::uint32_t handled_us = 0;
  std::uint32_t delay_ms = 0;
  bool operator==(const WebhookTiming&) const = default;
};

struct WebhookHitSummary {
  std::string id;  //!< "wh-" and 32 lower-case hex digits; unique over every inbox
  std::string inbox_id;
  std::string received_at;
  std::string method;
  std::string path;
  std::string query;
  std::string client_ip;
  std::string content_type;
  std::uint32_t body_size = 0;  //!< as received; the stored body may be shorter
  WebhookBodyKind body_kind = WebhookBodyKind::Empty;
  std::uint16_t response_status = 0;
  std::uint32_t header_count = 0;
  std::optional<std::string> event;
  std::optional<std::string> source;
  bool operator==(const WebhookHitSummary&) const = default;
};

//! A hit as the `summary_json` column keeps it. The body is stored beside it, not in it.
struct StoredHit {
  WebhookHitSummary summary;
  std::string url;
  std::string http_version;
  std::vector<KeyValueRow> headers;
  WebhookTiming timing;
  std::vector<KeyValueRow> response_headers;
  std::string response_body;  //!< at most 64 KiB, cut by the capture
  bool operator==(const StoredHit&) const = default;
};

CORV_DECLARE_RECORD(WebhookTiming);
CORV_DECLARE_RECORD(WebhookHitSummary);
CORV_DECLARE_RECORD(StoredHit);

//! Compact JSON with the keys of each record in declared order: the `summary_json` column.
std::string stored_hit_json(const StoredHit& hit);

//! A `summary_json` text read back (an object by key or an array by position); the
//! JSON reader's error otherwise.
Result<StoredHit> parse_stored_hit(std::string_view json_text);

}  // namespace corvanite
