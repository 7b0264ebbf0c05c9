#pragma once
// Small configuration documents: one JSON document per key in app_settings,
// always read whole and written whole.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/storage.h"

namespace SQLite {
class Database;
}

namespace corvanite {

//! The stored JSON text of a key, or nullopt when the key was never written.
Result<std::optional<std::string>> read_setting_text(const Storage& storage, std::string_view key);

//! Inside the caller's transaction: upserts the JSON text of a key and stamps updated_at.
//! Throws SQLite's exception, which the caller turns into its StorageError.
void upsert_setting_text(SQLite::Database& db, std::string_view key, std::string_view json_text);

//! Upserts the compact JSON text and stamps updated_at.
Status write_setting_text(const Storage& storage, std::string_view key, std::string_view json_text);

//! The first key (in key order) that starts with `key_prefix` and holds exactly
//! `json_text`, or nullopt when none does.
Result<std::optional<std::string>> find_setting_key_holding(const Storage& storage, std::string_view key_prefix,
                                                            std::string_view json_text);

//! Reads a key and parses it with `parse` (text -> Result<T>, whose error message is the
//! JSON reader's). A document that cannot be read is SerializationError "Setting '<key>': <why>".
template <class T, class Parse>
Result<std::optional<T>> read_setting(const Storage& storage, std::string_view key, Parse&& parse) {
  auto text = CORV_TRY(read_setting_text(storage, key));
  if (!text) return std::optional<T>{};
  Result<T> parsed = parse(std::string_view(*text));
  if (!parsed) return make_error(CoreErrorKind::SerializationError,
                                 "Setting '" + std::string(key) + "': " + parsed.error().message);
  return std::optional<T>(std::move(*parsed));
}

//! Script variables as stored: a JSON object of name -> text, ordered by name (bytewise).
using VariablesMap = std::map<std::string, std::string>;

//! Parses a variables map; the last of a repeated name wins; any non-string value fails.
Result<VariablesMap> parse_variables_map(std::string_view json_text);
//! Compact, names in ascending order; an empty map is "{}".
std::string write_variables_map(const VariablesMap& variables);

Result<std::optional<VariablesMap>> read_variables_setting(const Storage& storage, std::string_view key);
Status write_variables_setting(const Storage& storage, std::string_view key, const VariablesMap& variables);

//! Reads the map under `key` (an absent key is an empty map), lets `change` edit it and
//! writes it back, all in one transaction, so that writers of other names are not undone.
//! An unreadable stored map fails like read_variables_setting and writes nothing.
Status update_variables_setting(const Storage& storage, std::string_view key,
                                const std::function<void(VariablesMap&)>& change);

}  // namespace corvanite
