#include "core/chaining/chain_responses.h"

#include <algorithm>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/http/stored_result.h"
#include "core/reader/record_table.h"
#include "core/util/text.h"

#include "core/storage/storage.h"
#include "core/util/time_format.h"

namespace corvanite {

namespace {

bool is_secret_value(std::string_view value, const std::vector<std::string>& secrets) {
  const std::string_view trimmed = trim_spaces_and_tabs(value);
  return !trimmed.empty() && std::find(secrets.begin(), secrets.end(), trimmed) != secrets.end();
}

std::vector<KeyValueRow> mask_secret_rows(std::vector<KeyValueRow> rows, const std::vector<std::string>& secrets) {
  for (auto& row : rows) {
    if (is_secret_value(row.value, secrets)) row.value = std::string(kMaskedValue);
  }
  return rows;
}

std::string cookies_json(const std::vector<CookieEntry>& cookies, const std::vector<std::string>& secrets) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& cookie : cookies) {
    const std::string value = is_secret_value(cookie.value, secrets) ? std::string(kMaskedValue) : cookie.value;
    out.push_back(nlohmann::json::array({cookie.name, value}));
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

//! Written straight from the rows' field table: the text nlohmann's document would dump,
//! without building the document first.
std::string header_rows_json(const std::vector<KeyValueRow>& rows) { return reader::to_json_text(rows); }

}  // namespace

Status record_chain_response(const Storage& storage, const HttpExecutionResult& result, std::string_view raw_body,
                             const std::vector<std::string>& secrets) {
  const bool dropped = raw_body.size() > kMaxChainBodyBytes;
  std::string headers;
  std::string cookies;
  std::string scrubbed;
  try {
    headers = header_rows_json(mask_secret_rows(result.headers, secrets));
    cookies = cookies_json(result.cookies_set, secrets);
    // An echo of this send's own secret in the body is hidden; a body without one is
    // stored as received, without a copy.
    if (!dropped) {
      CredentialMask mask;
      mask.secrets = secrets;
      const bool echoes = std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
        return secret.size() >= kMinScrubbedSecretBytes && raw_body.find(secret) != std::string_view::npos;
      });
      if (echoes) {
        scrubbed = scrub_secrets(raw_body, mask);
        raw_body = scrubbed;
      }
    }
  } catch (const std::exception& e) {
    return make_error(CoreErrorKind::SerializationError, fmt::format("Latest response not recorded: {}", e.what()));
  }
  auto guard = CORV_TRY(lock_db(storage));
  // SQLite's failures are caught here, inside the guard: one that crossed it would poison
  // the lock for the rest of the process.
  try {
    // Every send of a saved request runs it: prepared once.
    static const std::string kRecordSql =
        "INSERT INTO chain_responses (request_id, recorded_at, status_code, headers_json, cookies_json, body, "
        "body_dropped) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(request_id) DO UPDATE SET "
        "recorded_at = excluded.recorded_at, status_code = excluded.status_code, headers_json = excluded.headers_json, "
        "cookies_json = excluded.cookies_json, body = excluded.body, body_dropped = excluded.body_dropped";
    KeptStatement kept = guard.kept_statement(kRecordSql);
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
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

}  // namespace corvanite
