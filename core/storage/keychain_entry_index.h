#pragma once
// What the keychain holds of the vault's service, as it was when last asked: the id and
// the owner of each entry, never a value. A collection's listing marks the fields whose
// entry would not be read from this (collection_secret_marks.h), so that a listing, which
// holds the collection's writer lock, asks the keychain nothing. It is filled from the
// keychain at start-up and at every reload of all collections, outside any lock, and kept
// up to date by the vault's own writes, deletes and reads; an entry changed outside the
// engine shows at the next reload or the next read of its id.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/platform/credential_store.h"

namespace corvanite {

class KeychainEntryIndex {
 public:
  //! Every entry of the service, listed from `store` now; a failed listing keeps what was
  //! known.
  Status refresh(CredentialStore& store, std::string_view service);
  //! False until a refresh succeeded: nothing is known of the keychain then.
  bool filled() const;

  //! The entries of the id, in no particular order.
  std::vector<KeychainEntry> entries_of(std::string_view id) const;
  //! The keychain listed these as every entry of the id.
  void set_entries_of(std::string_view id, const std::vector<KeychainEntry>& entries);
  //! Whether the entry is new to the index.
  bool add(const KeychainEntry& entry);
  void remove(const KeychainEntry& entry);

 private:
  mutable std::mutex mutex_;
  bool filled_ = false;
  std::map<std::string, std::vector<KeychainOwner>, std::less<>> owners_of_id_;
};

}  // namespace corvanite
