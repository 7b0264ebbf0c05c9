#pragma once
// A test's look at a keychain from outside the engine, as a user's keychain tool would:
// an entry of an id whoever's it is, the engine's own data folder entry, every entry of an
// id removed.

#include <string>
#include <string_view>

#include "core/platform/credential_store.h"
#include "core/storage/secret_vault.h"

namespace corvanite::testing {

//! The value the entries of the id hold, whoever's; NotFound when the keychain holds none,
//! Internal when they hold different values.
Result<std::string> any_entry_value(CredentialStore& store, std::string_view id);
//! Removes every entry of the id, whoever's.
Status remove_every_entry(CredentialStore& store, std::string_view id);
//! The owner of the data folder's own entries through `vault` (the entry that records no
//! owner for a vault without a data folder).
KeychainOwner data_folder_entry(const SecretVault& vault);

}  // namespace corvanite::testing
