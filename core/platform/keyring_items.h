#pragma once
// A keyring as the freedesktop Secret Service is one: items carry text attributes, and a
// search, or a store that replaces, takes every item whose attributes include the ones
// asked for, whatever more it carries. On such a keyring the entries of one exact owner
// (credential_store.h) are reached item by item: found by their attributes, those that
// carry more or less of an owner left out, then read, replaced or removed one at a time.
// The desktop's store (secret_service_store.h) and the test store in memory
// (memory_credential_store.h) both work this way, through the functions below.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/platform/credential_store.h"

namespace corvanite {

//! An item's attributes, by name.
using KeyringAttributes = std::map<std::string, std::string, std::less<>>;

//! The attribute names of an entry: the service, the id, and the owner's.
inline constexpr std::string_view kServiceAttribute = "service";
inline constexpr std::string_view kAccountAttribute = "account";
inline constexpr std::string_view kDataFolderAttribute = "data_folder";
inline constexpr std::string_view kCollectionAttribute = "collection";
inline constexpr std::string_view kFileAttribute = "file";

//! One item a search found: its attributes (those named above that it carries) and the
//! keyring's own handle of it.
struct KeyringItem {
  KeyringAttributes attributes;
  std::shared_ptr<void> handle;
};

//! What such a keyring offers. Each failure's message says why, in the keyring's words.
class KeyringItems {
 public:
  virtual ~KeyringItems() = default;
  //! Every item whose attributes include `included`; no value is read. `unlock`: a locked
  //! keyring is asked to unlock (which may prompt the user), for items to read or change;
  //! otherwise locked items are found all the same, for their attributes alone.
  virtual Result<std::vector<KeyringItem>> search(const KeyringAttributes& included, bool unlock) = 0;
  //! The item's value.
  virtual Result<std::string> load(const KeyringItem& item) = 0;
  //! Stores the value under exactly `attributes`, replacing an item whose attributes include
  //! them (which then carries these attributes only), else as a new item.
  virtual Status store_replacing(const KeyringAttributes& attributes, std::string_view label,
                                 std::string_view value) = 0;
  //! Stores the value as a new item, whatever items are there.
  virtual Status create(const KeyringAttributes& attributes, std::string_view label, std::string_view value) = 0;
  virtual Status remove(const KeyringItem& item) = 0;
};

//! The attributes of the entry (service, id) of `owner`.
KeyringAttributes entry_attributes(std::string_view service, std::string_view id, const KeychainOwner& owner);

//! The entry of exactly `owner` on `items` (credential_store.h): a write replaces in place
//! only an item that records every attribute (nothing records more); an entry that records
//! less is written as a new item and its old items removed after it.
Status write_keyring_entry(KeyringItems& items, std::string_view service, std::string_view id,
                           const KeychainOwner& owner, std::string_view value);
Result<std::string> read_keyring_entry(KeyringItems& items, std::string_view service, std::string_view id,
                                       const KeychainOwner& owner);
Status remove_keyring_entry(KeyringItems& items, std::string_view service, std::string_view id,
                            const KeychainOwner& owner);
//! The entries of the service the filter names; items that carry a part of an owner that
//! no version records (a collection without a data folder) are left out.
Result<std::vector<KeychainEntry>> list_keyring_entries(KeyringItems& items, std::string_view service,
                                                        const KeychainEntryFilter& filter);

}  // namespace corvanite
