#include "core/chaining/chain_responses.h"

#include <optional>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/http/stored_result.h"
#include "core/reader/record_table.h"

#include "core/storage/storage.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

std::string cookies_json(const std::vector<CookieEntry>& cookies) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& cookie : cookies) out.push_back(nlohmann::json::array({cookie.name, cookie.value}));
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

//! Written straight from the rows' field table: the text nlohmann's document would dump,
//! without building the document first.
std::string header_rows_json(const std::vector<KeyValueRow>& rows) { return reader::to_json_text(rows); }

//! A record time as the order of latest responses reads it: none for one that does not
//! read or lies ahead of `now`, which sorts below every time.
std::optional<std::chrono::system_clock::duration> order_of(std::string_view recorded_at,
                                                            std::chrono::system_clock::time_point now) {
  const auto at = parse_rfc3339(recorded_at);
  if (!at) return std::nullopt;
  using namespace std::chrono;
  const auto since_epoch =
      duration_cast<system_clock::duration>(seconds(at->unix_seconds) + nanoseconds(at->nanoseconds));
  if (since_epoch > now.time_since_epoch()) return std::nullopt;
  return since_epoch;
}

}  // namespace

Result<ChainResponseColumns> chain_response_columns(const StoredResponse& stored) {
  ChainResponseColumns columns;
  const std::string_view raw_body = *stored.body;
  columns.body_dropped = raw_body.size() > kMaxChainBodyBytes;
  if (!columns.body_dropped) columns.body = raw_body;
  try {
    columns.headers_json = header_rows_json(stored.headers);
    columns.cookies_json = cookies_json(stored.cookies);
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Latest response not recorded: {}", e.what()));
  }
  return columns;
}

bool replaces_latest_response(std::string_view stored_at, std::string_view incoming_at,
                              std::chrono::system_clock::time_point now) {
  // std::optional orders "none" below every value.
  return order_of(incoming_at, now) >= order_of(stored_at, now);
}

Status record_chain_response(const Storage& storage, const std::string& collection_id, const std::string& request_id,
                             std::uint16_t status_code, const StoredResponse& stored, const std::string& recorded_at) {
  const ChainResponseColumns columns = CORV_TRY(chain_response_columns(stored));
  auto guard = CORV_TRY(lock_db(storage));
  // SQLite's failures are caught here, inside the guard: one that crossed it would poison
  // the lock for the rest of the process.
  try {
    // Every send of a saved request runs both: prepared once. A row of a later response
    // (by the time each was recorded first, whenever it is written) is never replaced by
    // an earlier one's, which may come after it when it waited for the database. The
    // stored time is judged here (replaces_latest_response) and the upsert replaces only
    // the row so judged: one another connection changed meanwhile is left as it is.
    static const std::string kStoredAtSql =
        "SELECT CAST(recorded_at AS TEXT) FROM chain_responses WHERE request_id = ?1 AND collection_id = ?2";
    static const std::string kRecordSql =
        "INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, cookies_json, body, "
        "body_dropped, collection_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?9) ON CONFLICT(collection_id, request_id) "
        "DO UPDATE SET "
        "recorded_at = excluded.recorded_at, status_code = excluded.status_code, headers_json = excluded.headers_json, "
        "cookies_json = excluded.cookies_json, body = excluded.body, body_dropped = excluded.body_dropped "
        "WHERE CAST(chain_responses.recorded_at AS TEXT) IS ?8";
    std::optional<std::string> stored_at;
    {
      KeptStatement read = guard.kept_statement(kStoredAtSql);
      read->bind(1, request_id);
      read->bind(2, collection_id);
      if (read->executeStep()) stored_at = read->getColumn(0).getString();
    }
    if (stored_at && !replaces_latest_response(*stored_at, recorded_at, std::chrono::system_clock::now())) return {};
    KeptStatement kept = guard.kept_statement(kRecordSql);
    SQLite::Statement& statement = *kept;
    statement.bind(1, request_id);
    statement.bind(2, recorded_at);
    statement.bind(3, static_cast<int>(status_code));
    statement.bind(4, columns.headers_json);
    statement.bind(5, columns.cookies_json);
    if (columns.body.empty()) {
      statement.bind(6, static_cast<const void*>(""), 0);
    } else {
      statement.bind(6, static_cast<const void*>(columns.body.data()), static_cast<int>(columns.body.size()));
    }
    statement.bind(7, columns.body_dropped ? 1 : 0);
    if (stored_at) statement.bind(8, *stored_at);
    else statement.bind(8);
    statement.bind(9, collection_id);
    statement.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

}  // namespace corvanite
