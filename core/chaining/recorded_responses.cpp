#include "core/chaining/recorded_responses.h"

#include "core/chaining/chain_responses.h"

#include <chrono>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "core/jsonpath/evaluate.h"
#include "core/jsonpath/parser.h"
#include "core/jsonpath/value_text.h"
#include "core/reader/json_parser.h"
#include "core/reader/record_reader.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/kept_body_files.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/shared_request_ids.h"
#include "core/storage/storage.h"
#include "core/storage/waiting_latest_responses.h"
#include "core/util/text.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

//! A stored header column: a JSON array of header rows; anything else is no headers.
std::vector<KeyValueRow> decode_header_rows(std::string_view text) {
  auto parsed = reader::parse_json_value(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<KeyValueRow> rows;
  for (const auto& item : parsed->items) {
    auto row = reader::Codec<KeyValueRow>::read(item, reader::ReadMode::Stored);
    if (!row) return {};
    rows.push_back(std::move(*row));
  }
  return rows;
}

//! A stored cookie column: a JSON array of [name, value] text pairs; anything else is none.
std::vector<std::pair<std::string, std::string>> decode_cookie_pairs(std::string_view text) {
  auto parsed = reader::parse_json_value(text);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& item : parsed->items) {
    if (!item.is_array() || item.items.size() != 2 || !item.items[0].is_string() || !item.items[1].is_string()) {
      return {};
    }
    pairs.emplace_back(item.items[0].text, item.items[1].text);
  }
  return pairs;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

Result<std::string> body_value(const RecordedResponse& response, std::string_view path) {
  if (response.body_dropped) {
    return make_error(CoreErrorKind::InvalidConfig, "The response is larger than 16 MB and was not kept for chaining");
  }
  // The bounded reader: a hostile nesting depth is a parse failure, not a deep recursion.
  auto document = reader::parse_json_value(response.body);
  if (!document) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("The response body is not JSON ({}), so JSONPath cannot be used",
                                  document.error().message));
  }
  const std::string normalized = normalize_chain_path(path);
  auto query = jsonpath::parse_query(normalized);
  if (!query) {
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("Invalid JSONPath '{}': {}", normalized, query.error().message));
  }
  const jsonpath::NodeList matches = jsonpath::evaluate(*query, *document);
  if (matches.empty()) {
    return make_error(CoreErrorKind::NotFound, fmt::format("JSONPath {} matched nothing in the response", normalized));
  }
  const reader::Value& first = *matches.front();
  if (first.is_string()) return first.text;
  return jsonpath::compact_json(first);
}

//! The decoded columns of a row (ChainResponseColumns): one reading for rows read back
//! and for responses not written yet.
void fill_from_columns(RecordedResponse& response, std::string_view headers_json, std::string_view cookies_json,
                       std::string_view body, bool body_dropped) {
  response.headers = decode_header_rows(headers_json);
  response.cookies = decode_cookie_pairs(cookies_json);
  response.body.assign(body);
  response.body_dropped = body_dropped;
}

//! The row of `request_id` of `collection_id` in the database, none when there is none:
//! the collection's own row first, the row kept before (collection '') after it.
Result<std::optional<RecordedResponse>> load_stored_row(const Storage& storage, std::string_view collection_id,
                                                        std::string_view request_id, bool earlier_row_usable) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement statement(guard.db(),
                                "SELECT recorded_at, status_code, headers_json, cookies_json, body, body_dropped "
                                "FROM chain_responses WHERE request_id = ?1 AND (collection_id = ?2 OR "
                                "(?3 AND collection_id = '')) ORDER BY collection_id = ?2 DESC LIMIT 1");
    statement.bind(1, std::string(request_id));
    statement.bind(2, std::string(collection_id));
    statement.bind(3, earlier_row_usable ? 1 : 0);
    if (!statement.executeStep()) return std::optional<RecordedResponse>();
    RecordedResponse response;
    response.request_id = std::string(request_id);
    response.recorded_at = statement.getColumn(0).getString();
    const std::int64_t status = statement.getColumn(1).getInt64();
    if (status < 0 || status > std::numeric_limits<std::uint16_t>::max()) {
      return make_error(CoreErrorKind::StorageError,
                        fmt::format("Stored status code {} of request '{}' is out of range", status, request_id));
    }
    response.status_code = static_cast<std::uint16_t>(status);
    const std::string headers = statement.getColumn(2).getString();
    const std::string cookies = statement.getColumn(3).getString();
    const SQLite::Column body = statement.getColumn(4);
    const std::string_view body_bytes(static_cast<const char*>(body.getBlob()),
                                      static_cast<std::size_t>(body.getBytes()));
    fill_from_columns(response, headers, cookies, body_bytes, statement.getColumn(5).getInt64() != 0);
    return std::optional<RecordedResponse>(std::move(response));
  } catch (const std::exception& error) {
    return std::unexpected(storage_error_from_sqlite(error));
  }
}

//! The newest of the latest responses of the request that wait for the database (a send's
//! rows, or an entry kept aside at the last stop), none when none waits.
std::shared_ptr<const WaitingLatestResponse> newest_waiting(const Storage& storage, std::string_view collection_id,
                                                            std::string_view request_id, bool earlier_row_usable) {
  if (!storage.history_upkeep) return nullptr;
  const WaitingLatestResponses& listed = *storage.history_upkeep->waiting_latest;
  auto waiting = listed.waiting(latest_response_key(collection_id, request_id));
  // An entry kept by a build that kept no collection stands in as its row would.
  if (earlier_row_usable && !collection_id.empty()) {
    auto earlier = listed.waiting(latest_response_key("", request_id));
    waiting.insert(waiting.end(), earlier.begin(), earlier.end());
  }
  std::shared_ptr<const WaitingLatestResponse> newest;
  const auto now = std::chrono::system_clock::now();
  for (const auto& response : waiting) {
    if (!newest || replaces_latest_response(newest->recorded_at, response->recorded_at, now)) newest = response;
  }
  return newest;
}

//! A waiting latest response as its row will read: its body from memory, or from its body
//! file (checked against its digest).
Result<RecordedResponse> read_waiting(const Storage& storage, const WaitingLatestResponse& waiting) {
  RecordedResponse response;
  response.request_id = waiting.request_id;
  response.recorded_at = waiting.recorded_at;
  response.status_code = waiting.status_code;
  const bool dropped = waiting.body_size > kMaxChainBodyBytes;
  std::shared_ptr<const std::string> body = waiting.body;
  if (!dropped && !body && waiting.body_size > 0) {
    body = CORV_TRY(read_kept_body_file(storage, nlohmann::json{{"sha256", waiting.body_sha256},
                                                               {"size", waiting.body_size}}));
  }
  fill_from_columns(response, waiting.headers_json, waiting.cookies_json,
                    dropped || !body ? std::string_view() : std::string_view(*body), dropped);
  return response;
}

}  // namespace

Result<std::optional<RecordedResponse>> load_chain_response(const Storage& storage, std::string_view collection_id,
                                                            std::string_view request_id, bool earlier_row_usable) {
  auto stored = CORV_TRY(load_stored_row(storage, collection_id, request_id, earlier_row_usable));
  // A response that waits for the database is newer than the row, unless the row was
  // recorded later (another connection wrote it meanwhile): the one the write will leave.
  const auto waiting = newest_waiting(storage, collection_id, request_id, earlier_row_usable);
  if (!waiting) return stored;
  if (stored && !replaces_latest_response(stored->recorded_at, waiting->recorded_at, std::chrono::system_clock::now())) {
    return stored;
  }
  auto read = CORV_TRY(read_waiting(storage, *waiting));
  read.request_id = std::string(request_id);
  return std::optional<RecordedResponse>(std::move(read));
}

bool earlier_response_row_usable(const CollectionStore* store, std::string_view request_id) {
  return !store || collections_holding_request(*store, request_id) <= 1;
}

Result<std::optional<RecordedResponse>> load_referenced_response(const Storage& storage, const CollectionStore* store,
                                                                 const std::optional<std::string>& own_collection,
                                                                 std::string_view request_id) {
  if (store) CORV_TRY(refuse_shared_request_id(*store, own_collection, request_id));
  std::string collection_id = own_collection.value_or(std::string());
  if (store) {
    const auto collections = share_collection_list(*store);
    const ChainReach reach = chain_reach(*collections, *share_chain_grants(*store), own_collection, request_id);
    if (reach.kind == ChainReachKind::NotAllowed) {
      return std::unexpected(chain_outside_error(reach, own_collection.value_or(std::string())));
    }
    if (reach.collection) collection_id = reach.collection->id;
  }
  return load_chain_response(storage, collection_id, request_id, earlier_response_row_usable(store, request_id));
}

Result<RecordedResponse> recorded_response_of(std::string request_id, std::uint16_t status_code,
                                              const StoredResponse& stored, std::string recorded_at) {
  const ChainResponseColumns columns = CORV_TRY(chain_response_columns(stored));
  RecordedResponse response;
  response.request_id = std::move(request_id);
  response.recorded_at = std::move(recorded_at);
  response.status_code = status_code;
  fill_from_columns(response, columns.headers_json, columns.cookies_json, columns.body, columns.body_dropped);
  return response;
}

std::string normalize_chain_path(std::string_view path) {
  const std::string_view trimmed = trim_unicode_whitespace(path);
  if (trimmed.starts_with('$')) return std::string(trimmed);
  if (trimmed.starts_with('[')) return "$" + std::string(trimmed);
  return "$." + std::string(trimmed);
}

Result<std::string> extract_chain_value(const RecordedResponse& response, ChainSource source, std::string_view path) {
  switch (source) {
    case ChainSource::Header: {
      const std::string_view name = trim_unicode_whitespace(path);
      for (const auto& row : response.headers) {
        if (ascii_iequal(row.key, name)) return row.value;
      }
      return make_error(CoreErrorKind::NotFound, fmt::format("Response header '{}' was not returned", path));
    }
    case ChainSource::Cookie: {
      const std::string_view name = trim_unicode_whitespace(path);
      for (const auto& [cookie, value] : response.cookies) {
        if (cookie == name) return value;
      }
      return make_error(CoreErrorKind::NotFound, fmt::format("Cookie '{}' was not set by the response", path));
    }
    case ChainSource::Body: return body_value(response, path);
  }
  return make_error(CoreErrorKind::Internal, "unknown chain source");
}

std::uint64_t recorded_age_secs(std::string_view recorded_at) {
  const auto at = parse_rfc3339(recorded_at);
  if (!at) return std::numeric_limits<std::uint64_t>::max();
  using namespace std::chrono;
  const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  const auto then = seconds(at->unix_seconds) + nanoseconds(at->nanoseconds);
  if (now <= then) return 0;
  return static_cast<std::uint64_t>(duration_cast<seconds>(now - then).count());
}

}  // namespace corvanite
