#include "core/oauth/kept_token_record.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/reader/record_reader.h"

namespace corvanite {

RunRecord oauth2_token_record_write(std::shared_ptr<const OAuth2TokenRecord> token) {
  RunRecord record;
  record.what = fmt::format("record of the OAuth 2.0 token {} ({})", token->key, token->label);
  record.bytes = sizeof(OAuth2TokenRecord) + token->label.size() + token->token_url.size() + token->scope.size();
  record.write = [token](const Storage& storage) { return put_oauth2_token_record(storage, *token); };
  record.keep_aside = [token] {
    return KeptWrite{std::string(kKeptOAuth2TokenKind), nlohmann::json{{"record", reader::to_json_text(*token)}}};
  };
  return record;
}

Status write_kept_oauth2_token(const Storage& storage, const nlohmann::json& entry) {
  const std::string* text = CORV_TRY(kept_text_member(entry, "record", "OAuth 2.0 token record"));
  auto record = reader::read_json_text<OAuth2TokenRecord>(*text, reader::ReadMode::Stored);
  if (!record) {
    return make_error(CoreErrorKind::SerializationError,
                      fmt::format("A kept OAuth 2.0 token record does not read: {}", record.error().message));
  }
  return put_oauth2_token_record_unless_newer(storage, *record);
}

}  // namespace corvanite
