#pragma once
// Secret values live in the OS keychain; records hold "$keychain:<id>" references.
//
// Whose an entry is, the keychain records with it (credential_store.h), and one rule
// decides which entries every read, write and delete of the vault reaches:
// - an id that is not a collection secret's (is_collection_secret_id) is this data
//   folder's own: the entry of this data folder with no collection and no file;
// - a collection secret is its collection's (collection_vault; through a vault that does
//   not say which, the one collection whose listing names it, none where two do, and the
//   data folder's own where none does: what a tab kept in no collection stores), and
//   within the collection it is read only for the file that keeps its owner now, as the
//   collection store lists it (secret_keepers.h): the entry stored for that file; else
//   one stored for a file that is gone when no other file holds the owner's id (a rename
//   made while the engine was stopped); else one stored before files were recorded. A
//   write stores the entry for that file (or for the file the writer writes, when it says
//   so: SecretOwner::file) and the older entries it read give way to it; a delete removes
//   all of them. An owner whose id two files hold, with nothing to tell which keeps it, is
//   refused.
// - An entry that records no owner, or another owner, is never read, replaced or deleted
//   here. Those the last version stored without an owner were copied once, at the first
//   start after the upgrade, to the owner this data folder knew (keychain_adoption.h).
// A vault without a data folder (tools, tests) reaches the entries that record no owner.
//
// The map in memory answers only when the keychain itself cannot be read: once the
// keychain says an entry is not there, nothing of it is sent from memory.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/platform/credential_store.h"
#include "core/storage/collection_secret_ids.h"

namespace corvanite {

class CollectionSecretNamers;
class KeychainEntryIndex;
class SecretKeepers;

inline constexpr std::string_view kKeychainPrefix = "$keychain:";
inline constexpr std::string_view kVaultService = "Corvanite.SecretVault";

//! True when `value` is a secret reference (starts with "$keychain:").
bool is_secret_reference(std::string_view value);
//! "$keychain:" followed by the id: the one writer of a reference.
std::string secret_reference(std::string_view id);

//! Cheap to copy: every copy shares the credential store, the in-memory map, the entry
//! index and the links to the collections.
struct SecretVault {
  struct Cache {
    std::mutex mutex;
    std::map<std::string, std::string> values;  //!< by the entry's owner and id
  };

  std::string service{kVaultService};
  std::shared_ptr<Cache> cache = std::make_shared<Cache>();
  std::shared_ptr<CredentialStore> store;
  //! This data folder's id (data_folder_id.h), recorded as the owner of every entry stored
  //! here; empty: entries that record no owner (tools, tests).
  std::string data_folder;
  //! The collection whose entries collection secret ids name through this copy
  //! (collection_vault); empty: the one collection that names the id (`namers`).
  std::string collection;
  //! The file below that collection's folder whose entries this copy writes (a writer that
  //! writes the owner's sections there); none: the file that keeps the owner (`keepers`).
  std::optional<std::string> file;
  //! Which collections name each collection secret (collection_secret_namers.h).
  std::shared_ptr<CollectionSecretNamers> namers;
  //! Which file of a collection keeps each owner (secret_keepers.h).
  std::shared_ptr<SecretKeepers> keepers;
  //! What the keychain holds, for the listings' marks (keychain_entry_index.h).
  std::shared_ptr<KeychainEntryIndex> index;
  //! A copy this keychain cannot make, its source not reading here: the collections are
  //! those of the source's and the copy's entries (empty: the vault's rule), the files those
  //! they are stored for (empty: the file that keeps the owner then).
  struct DeferredCopy {
    std::string_view copy_id;
    std::string_view source_id;
    std::string_view source_collection = {};
    std::string_view copy_collection = {};
    std::string_view source_file = {};
    std::string_view copy_file = {};
  };
  //! Notes such a copy, so that the keychain that holds the source makes it
  //! (secret_slots.h). Null: such a copy is refused. Set once, by the engine, before the
  //! vault is shared.
  using DeferCopy = std::function<Status(const DeferredCopy&)>;
  std::shared_ptr<const DeferCopy> defer_copy;
};

SecretVault new_secret_vault(std::shared_ptr<CredentialStore> store);

//! The same vault for the secrets of the collection `collection_id` (empty: as `vault`).
SecretVault collection_vault(const SecretVault& vault, std::string_view collection_id);

//! How the vault's entry under an id reads.
enum class EntryReading {
  Read,            //!< the owner's entry is there
  NotFound,        //!< the keychain holds no entry of the id
  AnotherOwner,    //!< it holds entries of the id, none of them this owner's to read
  TwoFilesHold,    //!< two files hold the owner's id and nothing tells which keeps it
  KeychainFailed,  //!< the keychain could not be read
};

struct SecretRead {
  EntryReading outcome = EntryReading::NotFound;
  std::string value;                        //!< Read
  std::vector<std::string> holders;         //!< TwoFilesHold: the files, below the collection's folder
  std::optional<CoreError> keychain_error;  //!< KeychainFailed: why
};

//! The keychain's answer for the vault's entry under the id, without the map.
SecretRead read_secret(const SecretVault& vault, std::string_view id);

//! What read_secret would answer for the id if the keychain held `entries` (every entry of
//! the id, whoever's): how a listing tells, from what it knows of the keychain, which
//! fields would not be read. Read means readable; nothing is read.
SecretRead secret_reading_from(const SecretVault& vault, std::string_view id, std::span<const KeychainEntry> entries);

//! The value from the keychain; else, when the keychain cannot be read, from the map; else
//! NotFound "Secret '<id>' not found in OS Keychain (<service>)" (two files holding the
//! owner's id: NotFound naming them).
Result<std::string> get_secret(const SecretVault& vault, std::string_view id);

//! The keychain's own answer for the vault's entry, without the map: NotFound when it has
//! none here, another kind when the keychain failed.
Result<std::string> read_keychain_entry(const SecretVault& vault, std::string_view id);

//! Stores the value and returns the reference to keep in its place. A value that
//! already is a reference comes back unchanged. A blank id, or a keychain that does not
//! take the value, is a SecretVaultError: the caller must not store a reference then.
Result<std::string> set_secret(const SecretVault& vault, std::string_view id, std::string_view value);

//! Stores `value` exactly as given (even text that looks like a reference) and returns
//! the reference "$keychain:<id>". Same errors as set_secret; an id that is no owner's to
//! write here (two collections name it through a vault that does not say whose, two
//! files hold its owner's id) is refused too.
Result<std::string> store_secret_value(const SecretVault& vault, std::string_view id, std::string_view value);

//! Removes the owner's entries of the id (those it reads) from the keychain and the map;
//! never fails.
void delete_secret(const SecretVault& vault, std::string_view id);

//! The map forgets every value it holds of the ids (whoever's): a keychain put back from
//! outside the vault.
void forget_cached_secrets(const SecretVault& vault, std::span<const std::string> ids);

//! "'<a>' and '<b>'": how a refusal names the files that hold one id.
std::string holders_text(std::span<const std::string> holders);

}  // namespace corvanite
