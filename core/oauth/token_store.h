#pragma once
// The OAuth 2.0 token store. Metadata lives as one JSON list of `OAuth2TokenRecord` under
// the settings key "oauth2.tokens"; the token values and the configuration's secrets live
// in the OS keychain under "oauth2:<key>:access", ":refresh", ":client_secret" and
// ":password". A record never holds a token value.
//
// Every load–change–save of the list (store, delete) runs under one process-wide mutex,
// so overlapping stores and deletions never drop each other's change.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/storage/storage.h"

namespace corvanite {

//! Whose a stored token is: the requests of one collection, or the tabs of no collection.
struct OAuth2TokenOwner {
  //! The collection whose requests obtained it; empty: the tabs of no collection (the
  //! user's own scratch tabs).
  std::string collection_id;
  bool operator==(const OAuth2TokenOwner&) const = default;
};

CORV_DECLARE_RECORD(OAuth2TokenOwner);

//! A stored OAuth 2.0 token (metadata only; the token values live in the OS keychain).
struct OAuth2TokenRecord {
  std::string key;  //!< "oauth2-" and 16 lower-case hexadecimal digits
  std::string label;
  OAuth2GrantType grant_type = OAuth2GrantType::AuthorizationCode;
  std::string token_url;
  std::string auth_url;
  std::string client_id;
  std::string scope;
  std::string token_type;  //!< lower case
  std::string obtained_at;  //!< RFC 3339, UTC
  std::optional<std::string> expires_at;  //!< RFC 3339; none when the server gave no `expires_in`
  bool has_refresh_token = false;
  std::string access_token_preview;  //!< first 12 characters and "…"
  OAuth2Auth config;  //!< secrets as `$keychain:` references
  //! Whose requests may send it (oauth2_token_use); none for a record stored before
  //! records named their owner.
  std::optional<OAuth2TokenOwner> owner;
  bool operator==(const OAuth2TokenRecord&) const = default;
};

CORV_DECLARE_RECORD(OAuth2TokenRecord);

//! What a store keeps of one token answer.
struct OAuth2TokenResponse {
  std::optional<std::uint64_t> expires_in;  //!< seconds
  std::string access_token;
  std::string token_type;  //!< lower case
  std::optional<std::string> refresh_token;
};

inline constexpr std::string_view kOAuth2TokensSettingKey = "oauth2.tokens";

//! The token key of a configuration: "oauth2-" and the first 16 hexadecimal digits of a
//! SHA-256 over the grant name, then the trimmed token URL, authorization URL, client id,
//! scope, audience and username, each followed by a zero byte. No secret takes part.
std::string oauth2_token_key(const OAuth2Auth& config);

//! The keychain entry of one of a token's values: "oauth2:<key>:<slot>".
std::string oauth2_secret_id(std::string_view key, std::string_view slot);

//! The first 12 characters (code points) of the token followed by "…", always.
std::string access_token_preview(std::string_view access_token);

//! The stored list, empty without a row. Strict: every member but `expires_at` is
//! required; a list that does not read fails whole with SerializationError
//! "Setting 'oauth2.tokens': <reason>".
Result<std::vector<OAuth2TokenRecord>> load_oauth2_token_records(const Storage& storage);

//! Writes the whole list as one compact JSON array.
Status save_oauth2_token_records(const Storage& storage, const std::vector<OAuth2TokenRecord>& records);

//! The record of that key (byte for byte), or none: the newest (by `obtained_at`) of the
//! stored list's first record of the key and the records of the key that wait for the
//! database (WaitingListRecords: stored in a hold, or kept aside at a stop and not written
//! back yet), so that a token the server issued in a hold is the one used.
Result<std::optional<OAuth2TokenRecord>> find_oauth2_token(const Storage& storage, std::string_view key);

//! Whether `a` was obtained after `b` (their `obtained_at` instants; one that does not
//! read counts as the earliest).
bool obtained_later(const OAuth2TokenRecord& a, const OAuth2TokenRecord& b);

//! True from 30 seconds before `expires_at` on, compared in whole seconds; for a token
//! whose lifetime (from `obtained_at`) is under a minute, from half its lifetime before. A
//! record without `expires_at`, or with one that is not RFC 3339, never expires.
bool oauth2_token_is_expired(const OAuth2TokenRecord& record,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

//! Whole minutes from `now` until `expires_at` (0 when past); none without a readable one.
std::optional<std::int64_t> oauth2_minutes_left(const OAuth2TokenRecord& record,
                                                std::chrono::system_clock::time_point now =
                                                    std::chrono::system_clock::now());

//! Keeps a new token: keychain entries first (keep_oauth2_token_secrets), then the record
//! replaces any of its key at the end of the list (put_oauth2_token_record). A failure of
//! the record leaves the keychain entries written: they hold what the server issued last
//! (a refresh token it rotated is spent), and a record of the key names them by its key.
Result<OAuth2TokenRecord> store_oauth2_token(const Storage& storage, const OAuth2Auth& config, std::string label,
                                             const OAuth2TokenResponse& response,
                                             const std::optional<OAuth2TokenOwner>& owner);

//! The first half of a store: the keychain entries (access, refresh or the earlier refresh
//! kept, the configuration's two secrets moved to references), and the record that names
//! them, not yet in the list. An `expires_in` beyond the clock's range is recorded as the
//! latest time the clock can hold. Touches no database: a send goes out with the token
//! while its record waits for a database that another program holds.
//! The record names `owner` as its owner (none: a refresh of a record that names none).
Result<OAuth2TokenRecord> keep_oauth2_token_secrets(const Storage& storage, const OAuth2Auth& config,
                                                    std::string label, const OAuth2TokenResponse& response,
                                                    const std::optional<OAuth2TokenOwner>& owner);

//! The second half: the record replaces any of its key at the end of the list, which is
//! read and written again whole, so that a try again (or a later one) adds it once.
Status put_oauth2_token_record(const Storage& storage, const OAuth2TokenRecord& record);
//! As put_oauth2_token_record, unless the list holds a record of the key obtained later: a
//! record that waited for the database (or was kept aside at a stop) never replaces the
//! one a store wrote since.
Status put_oauth2_token_record_unless_newer(const Storage& storage, const OAuth2TokenRecord& record);

//! Stored OAuth 2.0 tokens (metadata only; token values stay in the OS keychain): the
//! stored list, where a record of a key waits for the database (find_oauth2_token), that
//! record in place of the stored one, at the end, as its store will leave it.
Result<std::vector<OAuth2TokenRecord>> list_oauth2_tokens(const Storage& storage);

//! Removes every record of the key, saves the list (also when nothing was removed), then
//! deletes the key's four keychain entries, ignoring their failures; returns the rest.
Result<std::vector<OAuth2TokenRecord>> delete_oauth2_token(const Storage& storage, std::string_view key);

}  // namespace corvanite
