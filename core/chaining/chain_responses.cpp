#include "core/chaining/chain_responses.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>

#include "core/storage/storage.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

std::string cookies_json(const std::vector<CookieEntry>& cookies) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& cookie : cookies) out.push_back(nlohmann::json::array({cookie.name, cookie.value}));
  return out.dump();
}

std::string header_rows_json(const std::vector<KeyValueRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    out.push_back({{"id", row.id}, {"key", row.key}, {"value", row.value}, {"description", row.description},
                   {"enabled", row.enabled}});
  }
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void record_chain_response(const Storage& storage, const HttpExecutionResult& result, std::string_view raw_body) {
  try {
    const bool dropped = raw_body.size() > kMaxChainBodyBytes;
    const std::string headers = header_rows_json(result.headers);
    const std::string cookies = cookies_json(result.cookies_set);
    auto guard = lock_db(storage);
    if (!guard) return;
    SQLite::Statement statement(
        guard->db(),
        "INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, cookies_json, body, "
        "body_dropped) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(request_id) DO UPDATE SET "
        "recorded_at = excluded.recorded_at, status_code = excluded.status_code, headers_json = excluded.headers_json, "
        "cookies_json = excluded.cookies_json, body = excluded.body, body_dropped = excluded.body_dropped");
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
