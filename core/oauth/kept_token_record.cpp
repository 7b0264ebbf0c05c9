/*
 * Turns a token record into a pending database write that can also be saved as JSON, and reads
 * that JSON back later. Both routes end in the same store call, which leaves a newer record in
 * place, so a late write can't undo a later sign-in. Both also list the record for lookups while
 * it waits.
 */
#include "core/oauth/kept_token_record.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/reader/record_reader.h"
#include "core/storage/history_upkeep.h"
#include "core/storage/waiting_list_records.h"

namespace corvanite {

namespace {

// The record is JSON text inside a string member, so it is parsed a second time here. A failure is
// wrapped to say that a kept record was at fault.
Result<OAuth2TokenRecord> read_kept_record(const nlohmann::json& entry) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "record", "OAuth 2.0 token record"));
  auto record = reader::read_json_text<OAuth2TokenRecord>(*text, reader::ReadMode::Stored);
  if (!record) {
    return make_error(CoreErrorKind::SerializationError,
                      fmt::format("A kept OAuth 2.0 token record does not read: {}", record.error().message));
  }
  return std::move(*record);
}

WaitingListRecords::Mark list_waiting(const Storage& storage, const OAuth2TokenRecord& record) {
  // Without upkeep there is no list to join; the empty mark lets callers go on unchanged.
  if (!storage.history_upkeep) return {};
  return list_waiting_list_record(storage.history_upkeep->waiting_list_records, kOAuth2TokensSettingKey, record.key,
                                  std::make_shared<const std::string>(reader::to_json_text(record)));
}

}  // namespace

RunRecord oauth2_token_record_write(const Storage& storage, std::shared_ptr<const OAuth2TokenRecord> token) {
  // Listed from now until the last copy of the write goes: once it is written, given up
  // or kept aside.
  auto listed = std::make_shared<WaitingListRecords::Mark>(list_waiting(storage, *token));
  RunRecord record;
  record.what = fmt::format("record of the OAuth 2.0 token {} ({})", token->key, token->label);
  // An estimate: the struct's size plus the lengths of three of its texts.
  record.bytes = sizeof(OAuth2TokenRecord) + token->label.size() + token->token_url.size() + token->scope.size();
  // `listed` is captured only for its lifetime: the body never uses it, but removing it would end
  // the listing when this function returns. The write goes to the storage passed at run time.
  record.write = [token, listed](const Storage& target) {
    return put_oauth2_token_record_unless_newer(target, *token);
  };
  record.keep_aside = [token] {
    // The member name "record" must match the one `read_kept_record` looks for.
    return KeptWrite{std::string(kKeptOAuth2TokenKind), nlohmann::json{{"record", reader::to_json_text(*token)}}};
  };
  return record;
}

Status write_kept_oauth2_token(const Storage& storage, const nlohmann::json& entry) {
  const OAuth2TokenRecord record = CORV_TRY(read_kept_record(entry));
  return put_oauth2_token_record_unless_newer(storage, record);
}

KeptWriteNote note_kept_oauth2_token(const Storage& storage, const nlohmann::json& entry) {
  KeptWriteNote note;
  auto record = read_kept_record(entry);
  // An unreadable entry just isn't listed; the error itself comes out of
  // `write_kept_oauth2_token`.
  if (!record) return note;
  note.held = std::make_shared<WaitingListRecords::Mark>(list_waiting(storage, *record));
  return note;
}

}  // namespace corvanite
