#pragma once
// One stored hit opened in the inspector: the stored record with its body, the body
// prepared for reading, the query and the parts of a multipart body, and the request head
// as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"
#include "core/storage/storage.h"
#include "core/capture/webhook_part.h"
#include "core/webhook/hit_store.h"
#include "core/webhook/records.h"

namespace boost::asio {
class thread_pool;
}

namespace corvanite {

struct WebhookHitDetail {
  WebhookHitSummary summary;
  std::string url;
  std::string http_version;
  std::vector<KeyValueRow> headers;
  std::vector<KeyValueRow> query_params;
  WebhookTiming timing;
  std::uint32_t body_stored_bytes = 0;  //!< below `summary.body_size` when the body was too big to keep
  std::string body_text;
  bool body_text_truncated = false;
  bool body_is_binary = false;
  std::optional<std::string> json_error;
  std::optional<std::uint32_t> json_top_level;
  std::vector<KeyValueRow> form_fields;
  std::vector<WebhookPart> parts;
  std::optional<std::string> parts_error;
  std::string raw_head;
  std::vector<KeyValueRow> response_headers;
  std::string response_body;
  bool operator==(const WebhookHitDetail&) const = default;
};

CORV_DECLARE_RECORD(WebhookHitDetail);

//! The stored hit of that id with its body bytes, shared and never copied (empty, never
//! null, for no body). NotFound "Webhook hit '<id>' no longer exists"; StorageError
//! "Corrupt webhook hit '<id>': …" when its record cannot be read, or SQLite's text.
//! Reads the database: run it on the blocking pool.
Result<CapturedHit> load_stored_hit(const Storage& storage, std::string_view hit_id);

//! The request line (method, the URL's path and query, version) and one "key: value" line
//! per stored header, each ended by a line feed, no carriage returns, no closing blank
//! line. The target is "/" when the URL has no "://" or no "/" after it.
std::string raw_request_head(const StoredHit& hit);

//! The detail of a stored hit: loaded and analysed on `pool`, a multipart body split on
//! the caller's task (a body that does not split sets `parts_error`, the call succeeds).
boost::asio::awaitable<Result<WebhookHitDetail>> webhook_hit_detail(const Storage& storage,
                                                                     boost::asio::thread_pool& pool,
                                                                     std::string hit_id);

}  // namespace corvanite
