#pragma once
// The operating system's per-user secret store, behind a small interface so that
// tests can run without a desktop session.
//
// Every data folder of the user, and every collection it opens, shares one keychain, and
// the ids of entries repeat across them (two checkouts of one repository, two data folders
// on one machine). So a store that records owners keeps, with each entry and beside its id,
// whose it is: the data folder that stored it and, for a collection's secret, the
// collection. The owner forms read, write and delete an entry with its own owner only; the
// same id under another owner is another entry. Entries stored before owners were
// recorded carry none: the owner with both fields empty reaches exactly those.
//
// The plain forms go by the id alone, as every entry did before owners were recorded: a
// write stores an entry that records no owner, a read answers any entry of the id, a
// removal removes every entry of the id. The engine uses the owner forms only; the plain
// ones are for tools and tests that look at a keychain from outside.

#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

//! Whose a keychain entry is. Both empty: an entry that records no owner.
struct KeychainOwner {
  std::string data_folder;  //!< the id of the data folder that stored it (data_folder_id.h)
  std::string collection;   //!< the collection's manifest id for its secrets; empty for the data folder's own

  bool records_none() const { return data_folder.empty() && collection.empty(); }
  bool operator==(const KeychainOwner&) const = default;
  auto operator<=>(const KeychainOwner&) const = default;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  //! Writes or replaces the entry (service, id) that records no owner. The error message
  //! says why it failed.
  virtual Status write(std::string_view service, std::string_view id, std::string_view value) = 0;
  //! Reads an entry of the id, whoever's; NotFound when there is none, another kind when
  //! the store failed.
  virtual Result<std::string> read(std::string_view service, std::string_view id) = 0;
  //! Deletes every entry of the id; a missing entry is not an error.
  virtual Status remove(std::string_view service, std::string_view id) = 0;
  //! Whether the store answers at all; the message says why not.
  virtual Status check_available() = 0;

  //! Whether the store keeps owners with its entries. One that does not (a test's files)
  //! has one entry per id, and the owner forms below reach that entry.
  virtual bool records_owners() const { return false; }
  //! The entry (service, id) of `owner` alone (`owner.records_none()`: the entry that
  //! records no owner). A store that keeps no owners answers as the plain forms.
  virtual Status write_owned(std::string_view service, std::string_view id, const KeychainOwner& owner,
                             std::string_view value) {
    (void)owner;
    return write(service, id, value);
  }
  virtual Result<std::string> read_owned(std::string_view service, std::string_view id, const KeychainOwner& owner) {
    (void)owner;
    return read(service, id);
  }
  virtual Status remove_owned(std::string_view service, std::string_view id, const KeychainOwner& owner) {
    (void)owner;
    return remove(service, id);
  }
};

}  // namespace corvanite
