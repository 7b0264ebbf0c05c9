/*
 * Turns a token answer into keychain entries plus one record, and later finds, lists, ages or
 * deletes that record by its key. A store runs in two steps: the secrets go to the keychain and a
 * record is built, then put_record swaps that record into the list under the mutex. Lookups take
 * no mutex and write nothing; they combine the saved list with records still waiting for the
 * database, and the later obtained instant decides between two of the same key. The key computed
 * from the configuration is the only link between a record and its keychain entries, so both sides
 * must derive it the same way.
 */
#include "core/oauth/token_store.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "core/reader/record_table.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/secret_vault.h"
#include "core/storage/settings.h"
#include "core/util/crypto.h"
#include "core/util/hex.h"
#include "core/util/text.h"
#include "core/util/time_format.h"
#include "core/util/utf8.h"

namespace corvanite {

const reader::RecordSpec<OAuth2TokenOwner>& describe_record(reader::tag<OAuth2TokenOwner>) {
  using reader::Presence;
  using R = OAuth2TokenOwner;
  // Static because the spec below refers to this array and is itself returned by reference, so
  // both must outlive the call.
  static constexpr std::array kFields{
      CORV_FIELD(R, collection_id, Presence::Required,
                 "The collection whose requests obtained it; empty for the tabs of no collection."),
  };
  static constexpr reader::RecordSpec<OAuth2TokenOwner> kSpec{
      "OAuth2TokenOwner", kFields, "Whose requests may send a stored OAuth 2.0 token."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(OAuth2TokenOwner)

const reader::RecordSpec<OAuth2TokenRecord>& describe_record(reader::tag<OAuth2TokenRecord>) {
  using reader::Presence;
  using R = OAuth2TokenRecord;
  // The two optional members, expires_at and owner, are the ones marked Defaulted. The list is
  // read as a whole, so marking owner Required would make one record stored without it fail every
  // other token's record too.
  static constexpr std::array kFields{
      CORV_FIELD(R, key, Presence::Required, "Stable key derived from token URL, client id, grant and scope."),
      CORV_FIELD(R, label, Presence::Required, "Where it was requested from, e.g. `Request \"Get Profile\"`."),
      CORV_FIELD(R, grant_type, Presence::Required),
      CORV_FIELD(R, token_url, Presence::Required),
      CORV_FIELD(R, auth_url, Presence::Required),
      CORV_FIELD(R, client_id, Presence::Required),
      CORV_FIELD(R, scope, Presence::Required),
      CORV_FIELD(R, token_type, Presence::Required),
      CORV_FIELD(R, obtained_at, Presence::Required, "RFC 3339."),
      CORV_FIELD(R, expires_at, Presence::Defaulted,
                 "RFC 3339, `None` when the server gave no `expires_in`."),
      CORV_FIELD(R, has_refresh_token, Presence::Required),
      CORV_FIELD(R, access_token_preview, Presence::Required,
                 "First characters of the access token (never the whole token)."),
      CORV_FIELD(R, config, Presence::Required,
                 "Settings used to refresh it (secrets as `$keychain:` references)."),
      CORV_FIELD(R, owner, Presence::Defaulted,
                 "Whose requests may send it; `None` for a token stored before tokens named their owner."),
  };
  static constexpr reader::RecordSpec<OAuth2TokenRecord> kSpec{
      "OAuth2TokenRecord", kFields,
      "A stored OAuth 2.0 token (metadata only; the token values live in the OS keychain)."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(OAuth2TokenRecord)

namespace {

//! Guards every load–change–save of the token list.
std::mutex& token_list_mutex() {
  // Created on first use, which the language makes thread-safe. It is not recursive: code that
  // holds it must not call put_record or delete_oauth2_token, which lock it again.
  static std::mutex mutex;
  return mutex;
}

// Has to name each slot that keep_oauth2_token_secrets writes; delete_oauth2_token walks this
// array, so a slot added there but not here would stay in the keychain after its token is deleted.
constexpr std::array<std::string_view, 4> kTokenSecretSlots{"access", "refresh", "client_secret", "password"};

//! Moves a plain secret of the configuration to its keychain entry and leaves the
//! reference in its place; empty values and references stay as they are.
Status move_secret_to_keychain(const SecretVault& vault, std::string_view key, std::string_view slot,
                               std::string& value) {
  // A configuration taken from a stored record already carries references. Storing such text as if
  // it were the secret would overwrite the real value with its own reference.
  if (value.empty() || is_secret_reference(value)) return {};
  // The call answers with the reference text, which replaces the plain secret in the caller's
  // copy; on failure the function returns before the assignment.
  value = CORV_TRY(set_secret(vault, oauth2_secret_id(key, slot), value));
  return {};
}

//! `now + seconds`, or the latest whole second the clock can hold when that is beyond it.
std::chrono::system_clock::time_point expiry_after(std::chrono::system_clock::time_point now, std::uint64_t seconds) {
  using namespace std::chrono;
  // Rounded down to a whole second, since the clock's maximum may carry a fraction and rounding up
  // would pass it.
  const auto latest = floor<std::chrono::seconds>(system_clock::time_point::max());
  const auto room = duration_cast<std::chrono::seconds>(latest - now).count();
  // The range is checked before adding, because the sum itself could overflow. With room for 100
  // seconds, 100 is added as asked and 101 gives the latest time. The negative test comes first,
  // as the cast would turn a negative room into a huge unsigned number.
  if (room < 0 || seconds > static_cast<std::uint64_t>(room)) return latest;
  return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace

// Any change to the fields, their order, the trimming or the separators gives existing
// configurations new keys, and their stored records and keychain entries would no longer be found.
// As secrets are left out, a changed password keeps the key, and the next store replaces the same
// token.
std::string oauth2_token_key(const OAuth2Auth& config) {
  std::string input(reader::name_of(config.grant_type));
  // The zero byte keeps neighbouring fields apart: without it, "ab" then "c" would hash the same
  // as "a" then "bc". It is appended as a character, since a string literal holding only a zero
  // byte would append nothing.
  input += '\0';
  for (const std::string* text : {&config.token_url, &config.auth_url, &config.client_id, &config.scope,
                                  &config.audience, &config.username}) {
    input += trim_unicode_whitespace(*text);
    input += '\0';
  }
  return "oauth2-" + hex_encode(digest_bytes(DigestAlgorithm::Sha256, input)).substr(0, 16);
}

// For the key "oauth2-00ff00ff00ff00ff" and the slot "refresh" this gives
// "oauth2:oauth2-00ff00ff00ff00ff:refresh".
std::string oauth2_secret_id(std::string_view key, std::string_view slot) {
  std::string id = "oauth2:";
  id += key;
  id += ':';
  id += slot;
  return id;
}

std::string access_token_preview(std::string_view access_token) {
  std::string preview;
  std::size_t count = 0;
  for (std::string_view piece : utf8_code_points(access_token)) {
    // Counts code points rather than bytes, so a multi-byte character is not cut in half. Counts 0
    // to 11 are appended, and the thirteenth piece ends the loop.
    if (count++ == 12) break;
    preview += piece;
  }
  return utf8_lossy(preview) + "\u2026";
}

Result<std::vector<OAuth2TokenRecord>> load_oauth2_token_records(const Storage& storage) {
  auto parse = [](std::string_view text) {
    return reader::read_json_text<std::vector<OAuth2TokenRecord>>(text, reader::ReadMode::Stored);
  };
  // A read error goes to the caller and is not taken for an empty list; otherwise the next
  // put_record would save its single record over all the others.
  auto stored = CORV_TRY(read_setting<std::vector<OAuth2TokenRecord>>(storage, kOAuth2TokensSettingKey, parse));
  if (!stored) return std::vector<OAuth2TokenRecord>{};
  return std::move(*stored);
}

// Takes no lock itself. A caller that saves a changed copy of a loaded list must hold
// token_list_mutex from the load to the save, as put_record and delete_oauth2_token do.
Status save_oauth2_token_records(const Storage& storage, const std::vector<OAuth2TokenRecord>& records) {
  return write_setting_text(storage, kOAuth2TokensSettingKey, reader::to_json_text(records));
}

namespace {

// Pairs compare by seconds first and nanoseconds second. Two unreadable times come out equal, so
// neither counts as later than the other.
std::pair<std::int64_t, std::int64_t> obtained_instant(const OAuth2TokenRecord& record) {
  const std::optional<Rfc3339Instant> at = parse_rfc3339(record.obtained_at);
  if (!at) return {std::numeric_limits<std::int64_t>::min(), 0};
  return {at->unix_seconds, at->nanoseconds};
}

//! The newest of one key's records waiting for the database; none when none waits (or
//! none of them reads, which a store of this build never writes).
std::optional<OAuth2TokenRecord> newest_of(const WaitingListRecords::Listed& texts) {
  std::optional<OAuth2TokenRecord> newest;
  for (const auto& text : texts) {
    auto record = reader::read_json_text<OAuth2TokenRecord>(*text, reader::ReadMode::Stored);
    // On equal instants the text further on in the list wins, because the kept one is not strictly
    // later.
    if (record && (!newest || !obtained_later(*newest, *record))) newest = std::move(*record);
  }
  return newest;
}

//! The newest record of the key among those waiting for the database (newest_of).
std::optional<OAuth2TokenRecord> newest_waiting(const Storage& storage, std::string_view key) {
  // Without history upkeep there is no waiting list to ask, and the saved list alone decides.
  if (!storage.history_upkeep) return std::nullopt;
  return newest_of(waiting_list_record(*storage.history_upkeep->waiting_list_records, kOAuth2TokensSettingKey, key));
}

}  // namespace

bool obtained_later(const OAuth2TokenRecord& a, const OAuth2TokenRecord& b) {
  return obtained_instant(a) > obtained_instant(b);
}

Result<std::optional<OAuth2TokenRecord>> find_oauth2_token(const Storage& storage, std::string_view key) {
  auto records = CORV_TRY(load_oauth2_token_records(storage));
  std::optional<OAuth2TokenRecord> waiting = newest_waiting(storage, key);
  for (auto& record : records) {
    if (record.key != key) continue;
    // A waiting record wins only when strictly later; on a tie the saved one is returned.
    if (waiting && obtained_later(*waiting, record)) return waiting;
    return std::optional<OAuth2TokenRecord>(std::move(record));
  }
  return waiting;
}

bool oauth2_token_is_expired(const OAuth2TokenRecord& record, std::chrono::system_clock::time_point now) {
  if (!record.expires_at) return false;
  const auto expiry = parse_rfc3339_unix_seconds(*record.expires_at);
  if (!expiry) return false;
  const std::int64_t current = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // Renewed 30 s early, or half its lifetime early for a token that lives a minute or
  // less: one of 30 s would otherwise count as expired from the moment it was obtained,
  // and every send would ask for another.
  std::int64_t early = 30;
  // Obtained at second 1000 and expiring at 1045, a token has a lifetime of 45, so early is 22 and
  // it counts as expired from 1023. With an hour's lifetime the 30 stays. An unreadable
  // obtained_at, or one after the expiry, also leaves 30, which keeps early from going negative.
  if (const auto obtained = parse_rfc3339_unix_seconds(record.obtained_at); obtained && *expiry >= *obtained) {
    early = std::min<std::int64_t>(early, (*expiry - *obtained) / 2);
  }
  return *expiry <= current + early;
}

// Applies no early margin, unlike oauth2_token_is_expired. An answer of 0 also covers a token with
// less than a minute left, so it does not prove that the token has expired.
std::optional<std::int64_t> oauth2_minutes_left(const OAuth2TokenRecord& record,
                                                std::chrono::system_clock::time_point now) {
  if (!record.expires_at) return std::nullopt;
  const auto expiry = parse_rfc3339(*record.expires_at);
  if (!expiry) return std::nullopt;
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(now.time_since_epoch());
  const std::int64_t now_seconds = floor<seconds>(since_epoch).count();
  // Floor, not truncation, keeps this part between 0 and 999999999 even for times before 1970, so
  // it compares correctly with the expiry's nanoseconds.
  const std::int64_t now_nanos = (since_epoch - floor<seconds>(since_epoch)).count();
  // Whole seconds left, the fractions of both instants counted.
  std::int64_t left = expiry->unix_seconds - now_seconds;
  // Borrows a second when the fraction of now is the larger. From 1000.5 to 1120.2 the seconds
  // differ by 120, but only 119 whole ones are left, which gives 1 minute and not 2.
  if (expiry->nanoseconds < now_nanos) --left;
  return left <= 0 ? 0 : left / 60;
}

Result<OAuth2TokenRecord> keep_oauth2_token_secrets(const Storage& storage, const OAuth2Auth& config,
                                                    std::string label, const OAuth2TokenResponse& response,
                                                    const std::optional<OAuth2TokenOwner>& owner) {
  const SecretVault& vault = storage.vault;
  const std::string key = oauth2_token_key(config);
  // The token values are kept exactly as issued, even text that looks like a reference.
  CORV_TRY(store_secret_value(vault, oauth2_secret_id(key, "access"), response.access_token));
  bool has_refresh_token = false;
  if (response.refresh_token) {
    CORV_TRY(store_secret_value(vault, oauth2_secret_id(key, "refresh"), *response.refresh_token));
    has_refresh_token = true;
  } else {
    // An answer without a refresh token leaves the earlier one in use.
    has_refresh_token = get_secret(vault, oauth2_secret_id(key, "refresh")).has_value();
  }
  // The secrets are replaced in a copy, as config is the caller's and stays unchanged. Only this
  // copy may go into the record; putting config there would write plain secrets into the saved
  // list.
  OAuth2Auth stored_config = config;
  CORV_TRY(move_secret_to_keychain(vault, key, "client_secret", stored_config.client_secret));
  CORV_TRY(move_secret_to_keychain(vault, key, "password", stored_config.password));

  // One clock reading serves both obtained_at and expires_at, so their distance is the lifetime
  // the server gave, which oauth2_token_is_expired relies on for short-lived tokens.
  const auto now = std::chrono::system_clock::now();
  OAuth2TokenRecord record;
  record.key = key;
  record.label = std::move(label);
  record.grant_type = config.grant_type;
  record.token_url = config.token_url;
  record.auth_url = config.auth_url;
  record.client_id = config.client_id;
  record.scope = config.scope;
  record.token_type = response.token_type;
  record.obtained_at = rfc3339_utc(now);
  if (response.expires_in) record.expires_at = rfc3339_utc(expiry_after(now, *response.expires_in));
  record.has_refresh_token = has_refresh_token;
  record.access_token_preview = access_token_preview(response.access_token);
  record.config = std::move(stored_config);
  record.owner = owner;
  return record;
}

namespace {

Status put_record(const Storage& storage, const OAuth2TokenRecord& record, bool unless_newer) {
  // Held from the load to the save; released in between, a store running at the same time could
  // have its record overwritten by this older copy of the list.
  std::lock_guard lock(token_list_mutex());
  auto records = CORV_TRY(load_oauth2_token_records(storage));
  // Only a strictly later record blocks the write. The same record put twice has equal times and
  // simply replaces itself.
  if (unless_newer && std::any_of(records.begin(), records.end(), [&](const OAuth2TokenRecord& r) {
        return r.key == record.key && obtained_later(r, record);
      })) {
    // Skipping counts as success: the list already holds something newer for this key.
    return {};
  }
  // Erases every record of the key, duplicates included, so exactly one remains after the append.
  std::erase_if(records, [&](const OAuth2TokenRecord& r) { return r.key == record.key; });
  records.push_back(record);
  return save_oauth2_token_records(storage, records);
}

}  // namespace

Status put_oauth2_token_record(const Storage& storage, const OAuth2TokenRecord& record) {
  return put_record(storage, record, false);
}

Status put_oauth2_token_record_unless_newer(const Storage& storage, const OAuth2TokenRecord& record) {
  return put_record(storage, record, true);
}

Result<OAuth2TokenRecord> store_oauth2_token(const Storage& storage, const OAuth2Auth& config, std::string label,
                                             const OAuth2TokenResponse& response,
                                             const std::optional<OAuth2TokenOwner>& owner) {
  // A keychain failure returns here, before the list is touched, so no record is added for a token
  // whose values were not kept.
  OAuth2TokenRecord record = CORV_TRY(keep_oauth2_token_secrets(storage, config, std::move(label), response, owner));
  CORV_TRY(put_oauth2_token_record(storage, record));
  return record;
}

Result<std::vector<OAuth2TokenRecord>> list_oauth2_tokens(const Storage& storage) {
  auto records = CORV_TRY(load_oauth2_token_records(storage));
  if (!storage.history_upkeep) return records;
  for (const auto& [key, texts] : waiting_in_list(*storage.history_upkeep->waiting_list_records, kOAuth2TokensSettingKey)) {
    std::optional<OAuth2TokenRecord> waiting = newest_of(texts);
    // When none of the key's waiting texts reads, its saved record stays in the result.
    if (!waiting) continue;
    const auto stored =
        std::find_if(records.begin(), records.end(), [&](const OAuth2TokenRecord& r) { return r.key == key; });
    if (stored != records.end() && !obtained_later(*waiting, *stored)) continue;
    // Follows the same erase and append as put_record, but on the returned copy only. With A and B
    // saved and a newer A waiting, the result is B, then A.
    std::erase_if(records, [&](const OAuth2TokenRecord& r) { return r.key == key; });
    records.push_back(std::move(*waiting));
  }
  return records;
}

Result<std::vector<OAuth2TokenRecord>> delete_oauth2_token(const Storage& storage, std::string_view key) {
  std::vector<OAuth2TokenRecord> records;
  {
    // The block ends the lock before the keychain calls below, so other stores do not wait for
    // them.
    std::lock_guard lock(token_list_mutex());
    records = CORV_TRY(load_oauth2_token_records(storage));
    std::erase_if(records, [&](const OAuth2TokenRecord& r) { return r.key == key; });
    // Saved before any secret is deleted: if the save fails, the function returns with the
    // keychain entries intact, and the record still in the list keeps its values.
    CORV_TRY(save_oauth2_token_records(storage, records));
  }
  for (std::string_view slot : kTokenSecretSlots) delete_secret(storage.vault, oauth2_secret_id(key, slot));
  return records;
}

}  // namespace corvanite
