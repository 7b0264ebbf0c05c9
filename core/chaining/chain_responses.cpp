#include "core/chaining/chain_responses.h"

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>

#include "core/http/stored_result.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"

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

void record_chain_response(const Storage& storage, const HttpExecutionResult& result, const StoredResponse& stored) {
  try {
    const std::string_view raw_body = *stored.body;
    const bool dropped = raw_body.size() > kMaxChainBodyBytes;
    const std::string headers = header_rows_json(stored.headers);
    const std::string cookies = cookies_json(stored.cookies);
    auto guard = lock_db(storage);
    if (!guard) return;
    // Every send of a saved request runs it: prepared once.
    static const std::string kRecordSql =
        "INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, cookies_json, body, "
        "body_dropped) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(request_id) DO UPDATE SET "
        "recorded_at = excluded.recorded_at, status_code = excluded.status_code, headers_json = excluded.headers_json, "
        "cookies_json = excluded.cookies_json, body = excluded.body, body_dropped = excluded.body_dropped";
    KeptStatement kept = guard->kept_statement(kRecordSql);
    SQLite::Statement& statement = *kept;
    statement.bind(1, result.request_id);
    statement.bind(2, now_rfc3339_utc());
    statement.bind(3, static_cast<int>(result.status_code));
    statement.bind(4, headers);
    statement.bind(5, cookies);
    if (dropped || raw_body.empty()) {
      statement.bind(6, static_cast<const void*>(""), 0);
    } else {
      statement.bind(6, static_cast<const void*>(raw_body.data()), static_cast<int>(raw_body.size()));
    }
    statement.bind(7, dropped ? 1 : 0);
    statement.exec();
  } catch (const std::exception&) {
    // Recording the latest response never fails the send.
  }
}

}  // namespace corvanite
