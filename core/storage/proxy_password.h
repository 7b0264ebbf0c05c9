#pragma once
// A proxy URL's password kept in the vault: moved there on save, put back just before connecting.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

struct SecretVault;

//! On save: a clear-text password in the URL goes to the vault under `secret_id` and the
//! URL keeps the reference ("$keychain:<id>", percent-encoded) in its place. A URL
//! without a password, or whose password already is a reference, comes back unchanged.
Result<std::string> move_proxy_password_to_vault(const SecretVault& vault, std::string_view secret_id,
                                                 std::string_view proxy_url);

//! The keychain id of a password in the URL that is a vault reference; none otherwise.
std::optional<std::string> proxy_url_password_reference(std::string_view proxy_url);

//! Before connecting: a password that is a vault reference is replaced by the secret; one
//! that is not this owner's to read is refused as read_referenced_secret refuses it
//! (collection_secrets.h), one that is not there with the vault's NotFound.
Result<std::string> resolve_proxy_password(const SecretVault& vault, std::string_view proxy_url);

}  // namespace corvanite
