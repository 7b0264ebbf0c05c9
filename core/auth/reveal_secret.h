#pragma once
// The value behind an auth secret field, for the reveal button: a `$keychain:auth:…`
// reference is read from the keychain; references of other secrets (environments,
// OAuth 2.0 tokens, certificate passphrases) are refused; any other text is the value.

#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

struct SecretVault;

//! Plain text back unchanged (the empty text included); "$keychain:auth:<rest>" read with
//! `get_secret` under "auth:<rest>" (its NotFound text when missing); any other
//! "$keychain:" reference InvalidConfig "Only auth secrets can be revealed here".
Result<std::string> reveal_auth_secret(const SecretVault& vault, std::string_view value);

}  // namespace corvanite
