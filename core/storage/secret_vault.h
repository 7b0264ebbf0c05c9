#pragma once
// Secret values live in the OS keychain; records hold "$keychain:<id>" references.
//
// Each entry records its owner beside its id (credential_store.h): this data folder, and
// for a collection secret (is_collection_secret_id) the collection. A vault reads, writes
// and deletes the entries of its own owner only: the same id stored by another data folder
// or for another collection is another entry, never read here. An entry stored before
// owners were recorded is this data folder's when its id is not a collection secret's; a
// collection secret's is taken by the one collection of this data folder that names it by
// its own id (collection_secret_namers.h), and by none where two do. The owner that takes
// it replaces and deletes it like its own entries.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/platform/credential_store.h"

namespace corvanite {

class CollectionSecretNamers;

inline constexpr std::string_view kKeychainPrefix = "$keychain:";
inline constexpr std::string_view kVaultService = "Corvanite.SecretVault";

//! True when `value` is a secret reference (starts with "$keychain:").
bool is_secret_reference(std::string_view value);
//! "$keychain:" followed by the id.
std::string secret_reference(std::string_view id);

//! Whether the id is one of a collection's secrets (a request's, a folder's or the
//! collection's own auth and network entries); every other entry is the data folder's.
bool is_collection_secret_id(std::string_view id);

//! Cheap to copy: every copy shares the credential store and the in-memory map.
//! The map holds values written or read during this run and answers only when the
//! keychain itself cannot be read; it is never written to disk.
struct SecretVault {
  struct Cache {
    std::mutex mutex;
    std::map<std::string, std::string> values;  //!< by collection and id
  };

  std::string service{kVaultService};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>();
  std::shared_ptr<CredentialStore> store;
  //! This data folder's id (data_folder_id.h), recorded as the owner of every entry stored
  //! here; empty: entries record no owner and one entry per id is used (tools, tests).
  std::string data_folder;
  //! The collection whose entries collection secret ids name through this copy
  //! (collection_vault); empty: the one collection that names the id (`namers`), the entry
  //! that records no owner where none does, and no entry where two do.
  std::string collection;
  //! Which collections name each collection secret (collection_secret_namers.h); null:
  //! none is known, and entries that record no owner are no collection's.
  std::shared_ptr<CollectionSecretNamers> namers;
  //! Notes a copy this keychain cannot make, its source not reading here, so that the
  //! keychain that holds the source makes it (secret_slots.h); the collections are those of
  //! the source's and the copy's entries (empty: the vault's rule). Null: such a copy is
  //! refused. Set once, by the engine, before the vault is shared.
  using DeferCopy = std::function<Status(std::string_view copy_id, std::string_view source_id,
                                         std::string_view source_collection, std::string_view copy_collection)>;
  std::shared_ptr<const DeferCopy> defer_copy;
};

SecretVault new_secret_vault(std::shared_ptr<CredentialStore> store);

//! The same vault for the secrets of the collection `collection_id` (empty: as `vault`).
SecretVault collection_vault(const SecretVault& vault, std::string_view collection_id);

//! The value from the keychain (refreshing the map), else from the map; else NotFound
//! "Secret '<id>' not found in OS Keychain (<service>)".
Result<std::string> get_secret(const SecretVault& vault, std::string_view id);

//! The keychain's own answer for the vault's entry, without the map: NotFound when it has
//! none, another kind when the keychain failed.
Result<std::string> read_keychain_entry(const SecretVault& vault, std::string_view id);

//! Whether the keychain holds an entry under the id for another owner only: none of the
//! vault's own reads (read_keychain_entry answers NotFound), but another data folder's or
//! another collection's does. Nothing is read into the map.
bool held_for_another_owner(const SecretVault& vault, std::string_view id);

//! Stores the value and returns the reference to keep in its place. A value that
//! already is a reference comes back unchanged. A blank id, or a keychain that does not
//! take the value, is a SecretVaultError: the caller must not store a reference then.
Result<std::string> set_secret(const SecretVault& vault, std::string_view id, std::string_view value);

//! Stores `value` exactly as given (even text that looks like a reference) and returns
//! the reference "$keychain:<id>". Same errors as set_secret; a collection secret that two
//! collections name, through a vault that does not say whose, is refused too.
Result<std::string> store_secret_value(const SecretVault& vault, std::string_view id, std::string_view value);

//! Removes the value from the map and the keychain; never fails.
void delete_secret(const SecretVault& vault, std::string_view id);

}  // namespace corvanite
