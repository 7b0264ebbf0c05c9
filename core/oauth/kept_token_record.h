#pragma once
// An OAuth 2.0 token's record that waits for the database (a token obtained while another
// program held the database: by a send, a refresh or Get New Access Token), as the file of
// writes kept aside holds it at a stop (kept_writes.h, kind "oauth2_token"), and its store
// at the next start. The token's values are in the keychain already; the record names them
// by its key. While it waits (in memory, or in the file) it is listed for lookups
// (WaitingListRecords), so that the token the server issued last is the one used; its
// write never replaces a record of its key obtained later.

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

//! The token's record as a store writes it (put_oauth2_token_record_unless_newer) and a
//! stop keeps it, listed for lookups in `storage`'s upkeep until the write is done with.
RunRecord oauth2_token_record_write(const Storage& storage, std::shared_ptr<const OAuth2TokenRecord> token);

//! Stores the record of an entry of that kind. SerializationError for an entry that is not
//! one.
Status write_kept_oauth2_token(const Storage& storage, const nlohmann::json& entry);

//! Lists the record of a kept entry for lookups while the entry stays in the file.
KeptWriteNote note_kept_oauth2_token(const Storage& storage, const nlohmann::json& entry);

}  // namespace corvanite
