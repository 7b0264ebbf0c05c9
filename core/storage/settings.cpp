/*
 * Keeps JSON texts in app_settings, one row per key, and builds the variables maps on top of them.
 * Reads of one key hand their SQL to read_through_cache as a loader, while the writes and the
 * prefix search take the database lock themselves and turn a thrown exception into an error
 * result. A variables map passes through the parser and the writer here on its way out of and into
 * that text. Changing part of a map needs the read and the write under one lock and one
 * transaction, which update_variables_setting provides.
 */
#include "core/storage/settings.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/reader/record_reader.h"
#include "core/storage/kept_settings.h"
#include "core/storage/stored_read_cache.h"
#include "core/util/json_text.h"
#include "core/util/time_format.h"

namespace corvanite {

// Takes no lock and catches nothing, so a caller that already holds the guard can make it one step
// of a larger transaction.
void upsert_setting_text(SQLite::Database& db, std::string_view key, std::string_view json_text) {
  SQLite::Statement upsert(db,
                           "INSERT INTO app_settings (key, value_json, updated_at) VALUES (?1, ?2, ?3) "
                           "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json, "
                           "updated_at = excluded.updated_at");
  upsert.bind(1, std::string(key));
  upsert.bind(2, std::string(json_text));
  upsert.bind(3, now_rfc3339_utc());
  upsert.exec();
}

Result<std::optional<std::string>> read_setting_text(const Storage& storage, std::string_view key) {
  using Text = std::optional<std::string>;
  auto kept = CORV_TRY(read_through_cache<Text>(storage, WatchedTable::AppSettings, key,
                                                [key](SQLite::Database& db) -> Result<Text> {
                                                  SQLite::Statement query(db, "SELECT value_json FROM app_settings WHERE key = ?1");
                                                  query.bind(1, std::string(key));
                                                  // No row is a success with nullopt, not an error. A
                                                  // stored JSON null differs from it: that comes back
                                                  // as the text "null".
                                                  if (!query.executeStep()) return Text{};
                                                  return Text(query.getColumn(0).getString());
                                                }));
  return *kept;
}

Result<std::shared_ptr<const void>> read_setting_parsed(
    const Storage& storage, std::string_view key, std::string_view parser,
    const std::function<Result<std::shared_ptr<const void>>(std::string_view)>& parse) {
  using Parsed = std::shared_ptr<const void>;
  // The parser's name is part of the cache key, so "k" read by parser "p" is kept as "k\x1fp",
  // apart from the plain text kept under "k" and from other parsers' results. The values are
  // untyped pointers, so one parser name must stand for one result type per key. The query still
  // binds the bare key.
  std::string cache_key;
  cache_key.reserve(key.size() + 1 + parser.size());
  cache_key.append(key).append(1, '\x1f').append(parser);
  auto kept = CORV_TRY(read_through_cache<Parsed>(storage, WatchedTable::AppSettings, cache_key,
                                                  [key, &parse](SQLite::Database& db) -> Result<Parsed> {
                                                    SQLite::Statement query(db, "SELECT value_json FROM app_settings WHERE key = ?1");
                                                    query.bind(1, std::string(key));
                                                    // An absent key gives a null pointer as a success,
                                                    // and `parse` is not called.
                                                    if (!query.executeStep()) return Parsed{};
                                                    const std::string text = query.getColumn(0).getString();
                                                    return parse(text);
                                                  }));
  return *kept;
}

// One upsert needs no explicit transaction, as SQLite applies a single statement whole or not at
// all.
Status write_setting_text(const Storage& storage, std::string_view key, std::string_view json_text) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    upsert_setting_text(guard.db(), key, json_text);
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<std::optional<std::string>> find_setting_key_holding(const Storage& storage, std::string_view key_prefix,
                                                            std::string_view json_text) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    // A range of the key's index rather than LIKE, whose wildcards a prefix may hold.
    SQLite::Statement query(guard.db(),
                            "SELECT key FROM app_settings WHERE key >= ?1 AND substr(key, 1, length(?1)) = ?1 "
                            "AND value_json = ?2 ORDER BY key LIMIT 1");
    // With the prefix "a_", the key "ab" passes the range test but fails the substr test, while
    // "a_1" passes both. The JSON is compared as text, so other spacing or member order does not
    // match.
    query.bind(1, std::string(key_prefix));
    query.bind(2, std::string(json_text));
    if (!query.executeStep()) return std::optional<std::string>{};
    return std::optional<std::string>(query.getColumn(0).getString());
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

Result<VariablesMap> parse_variables_map(std::string_view json_text) {
  const reader::Value document = CORV_TRY(reader::parse_for_mode(json_text, reader::ReadMode::Stored));
  auto failure = [](const reader::Value& at, std::string message) {
    return std::unexpected(reader::read_failure_error({std::move(message), at.pos}));
  };
  if (!document.is_object()) return failure(document, reader::msg::invalid_type(document, "a map"));
  VariablesMap variables;
  for (const auto& member : document.members) {  // a repeated name: the last one wins
    // One value that is not a string, null included, fails the whole map, and the error carries
    // that value's position.
    if (!member.value.is_string()) {
      return failure(member.value, reader::msg::invalid_type(member.value, reader::msg::kString));
    }
    variables.insert_or_assign(member.key, member.value.text);
  }
  return variables;
}

std::string write_variables_map(const VariablesMap& variables) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order and the map iterates by name, so equal maps give equal
  // text.
  for (const auto& [name, value] : variables) object[name] = value;
  return dump_compact(object);
}

Result<std::optional<VariablesMap>> read_variables_setting(const Storage& storage, std::string_view key) {
  return read_setting_kept<VariablesMap>(storage, key, [](std::string_view text) { return parse_variables_map(text); });
}

// Replaces the whole map: names stored since the caller read it are lost.
Status write_variables_setting(const Storage& storage, std::string_view key, const VariablesMap& variables) {
  return write_setting_text(storage, key, write_variables_map(variables));
}

// `change` runs with the lock held and the transaction open. A std::exception it throws is
// reported as a storage error.
Status update_variables_setting(const Storage& storage, std::string_view key,
                                const std::function<void(VariablesMap&)>& change) {
  auto guard = CORV_TRY(lock_db(storage));
  try {
    auto& db = guard.db();
    WriteTransaction transaction(db);
    VariablesMap variables;
    SQLite::Statement query(db, "SELECT value_json FROM app_settings WHERE key = ?1");
    query.bind(1, std::string(key));
    if (query.executeStep()) {
      auto parsed = parse_variables_map(query.getColumn(0).getString());
      // Going on with an empty map would overwrite the unreadable text with only what `change`
      // adds.
      if (!parsed) {
        return make_error(CoreErrorKind::SerializationError,
                          "Setting '" + std::string(key) + "': " + parsed.error().message);
      }
      variables = std::move(*parsed);
    }
    // The statement still stands on its row. Left active, it would keep its read open past the
    // commit.
    query.reset();
    change(variables);
    upsert_setting_text(db, key, write_variables_map(variables));
    transaction.commit();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
}

}  // namespace corvanite
