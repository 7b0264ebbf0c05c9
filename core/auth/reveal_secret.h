#pragma once
// The value behind an auth secret field, for the reveal button: a `$keychain:auth:…`
// reference is read from the keychain as the entry of the field's owner; references of
// other secrets (environments, OAuth 2.0 tokens, certificate passphrases) are refused; any
// other text is the value.

#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

struct SecretVault;
struct SecretOwner;

//! Plain text back unchanged (the empty text included); "$keychain:auth:<rest>" read with
//! `get_secret` under "auth:<rest>" (its NotFound text when missing); any other
//! "$keychain:" reference InvalidConfig "Only auth secrets can be revealed here".
//! With `owner` (the field's: a tab's request, a folder, a collection): the reference must
//! name one of the auth entries the owner may use, and is read as the owner's collection's
//! entry; one that names another's, or whose entry the keychain holds for another owner
//! only, is refused with foreign_secret_error (two files holding its owner's id: with
//! two_files_secret_error), as a send refuses it. Without, the entry is the vault's
//! (secret_vault.h: of the one collection that names it).
Result<std::string> reveal_auth_secret(const SecretVault& vault, std::string_view value,
                                       const SecretOwner* owner = nullptr);

}  // namespace corvanite
