#pragma once
// An OAuth 2.0 token's record that still waited for the database when the engine stopped
// (a token fetched for a send while another program held the database), as the file of
// writes kept aside holds it (kept_writes.h, kind "oauth2_token"), and its store at the
// next start. The token's values are in the keychain already; the record names them by
// its key, and replaces any record of that key: stored twice, it is one record.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/oauth/token_store.h"
#include "core/storage/kept_writes.h"
#include "core/storage/run_record_write.h"
#include "core/storage/storage.h"

namespace corvanite {

inline constexpr std::string_view kKeptOAuth2TokenKind = "oauth2_token";

//! The token's record as a send writes it (put_oauth2_token_record) and a stop keeps it.
RunRecord oauth2_token_record_write(std::shared_ptr<const OAuth2TokenRecord> token);

//! Stores the record of an entry of that kind. SerializationError for an entry that is not
//! one.
Status write_kept_oauth2_token(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
