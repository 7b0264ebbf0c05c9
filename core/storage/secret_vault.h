#pragma once
// Secret values live in the OS keychain; records hold "$keychain:<id>" references.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/platform/credential_store.h"

namespace corvanite {

class SecretOwnerLedger;

inline constexpr std::string_view kKeychainPrefix = "$keychain:";
inline constexpr std::string_view kVaultService = "Corvanite.SecretVault";

//! True when `value` is a secret reference (starts with "$keychain:").
bool is_secret_reference(std::string_view value);
//! "$keychain:" followed by the id.
std::string secret_reference(std::string_view id);

//! Cheap to copy: every copy shares the credential store and the in-memory map.
//! The map holds values written or read during this run and answers only when the
//! keychain itself cannot be read; it is never written to disk.
struct SecretVault {
  struct Cache {
    std::mutex mutex;
    std::map<std::string, std::string> values;
  };

  std::string service{kVaultService};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>();
  std::shared_ptr<CredentialStore> store;
  //! Notes a copy this keychain cannot make, its source not reading here, so that the
  //! keychain that holds the source makes it (secret_slots.h); null: such a copy is
  //! refused. Set once, by the engine, before the vault is shared.
  std::shared_ptr<const std::function<Status(std::string_view copy_id, std::string_view source_id)>> defer_copy;
  //! Which owner each collection secret was stored for (secret_owner_ledger.h); null: no
  //! record, every owner reads and writes its entries by their ids alone (tools, tests).
  //! Set once, by the engine, before the vault is shared.
  std::shared_ptr<SecretOwnerLedger> owners;
};

SecretVault new_secret_vault(std::shared_ptr<CredentialStore> store);

//! The value from the keychain (refreshing the map), else from the map; else NotFound
//! "Secret '<id>' not found in OS Keychain (<service>)".
Result<std::string> get_secret(const SecretVault& vault, std::string_view id);

//! Stores the value and returns the reference to keep in its place. A value that
//! already is a reference comes back unchanged. A blank id, or a keychain that does not
//! take the value, is a SecretVaultError: the caller must not store a reference then.
Result<std::string> set_secret(const SecretVault& vault, std::string_view id, std::string_view value);

//! Stores `value` exactly as given (even text that looks like a reference) and returns
//! the reference "$keychain:<id>". Same errors as set_secret.
Result<std::string> store_secret_value(const SecretVault& vault, std::string_view id, std::string_view value);

//! Removes the value from the map and the keychain; never fails.
void delete_secret(const SecretVault& vault, std::string_view id);

}  // namespace corvanite
