#include "core/chaining/chain_responses.h"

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

}  // namespace

Status record_chain_response(const Storage& storage, const HttpExecutionResult& result, const StoredResponse& stored) {
  return record_chain_response(storage, result.request_id, result.status_code, stored, now_rfc3339_utc());
}

Status record_chain_response(const Storage& storage, const std::string& request_id, std::uint16_t status_code,
                             const StoredResponse& stored, const std::string& recorded_at) {
  const std::string_view raw_body = *stored.body;
  const bool dropped = raw_body.size() > kMaxChainBodyBytes;
  std::string headers;
  std::string cookies;
  try {
    headers = header_rows_json(stored.headers);
    cookies = cookies_json(stored.cookies);
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Latest response not recorded: {}", e.what()));
  }
  auto guard = CORV_TRY(lock_db(storage));
  // SQLite's failures are caught here, inside the guard: one that crossed it would poison
  // the lock for the rest of the process.
  try {
    // Every send of a saved request runs it: prepared once. A row of a later response
    // (by the time each was recorded first, whenever it is written) is never replaced by
    // an earlier one's, which may come after it when it waited for the database. The
    // times compare as text: rfc3339_utc writes them in UTC, each field at its width and
    // a fraction's digits in order of weight, so the text's order is the time's.
    static const std::string kRecordSql =
        "INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, cookies_json, body, "
        "body_dropped) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(request_id) DO UPDATE SET "
        "recorded_at = excluded.recorded_at, status_code = excluded.status_code, headers_json = excluded.headers_json, "
        "cookies_json = excluded.cookies_json, body = excluded.body, body_dropped = excluded.body_dropped "
        "WHERE excluded.recorded_at >= chain_responses.recorded_at";
    KeptStatement kept = guard.kept_statement(kRecordSql);
    SQLite::Statement& statement = *kept;
    statement.bind(1, request_id);
    statement.bind(2, recorded_at);
    statement.bind(3, static_cast<int>(status_code));
    statement.bind(4, headers);
    statement.bind(5, cookies);
    if (dropped || raw_body.empty()) {
      statement.bind(6, static_cast<const void*>(""), 0);
    } else {
      statement.bind(6, static_cast<const void*>(raw_body.data()), static_cast<int>(raw_body.size()));
    }
    statement.bind(7, dropped ? 1 : 0);
    statement.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

}  // namespace corvanite
