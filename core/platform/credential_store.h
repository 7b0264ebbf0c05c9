#pragma once
// The operating system's per-user secret store, behind a small interface so that
// tests can run without a desktop session.
//
// Every data folder of the user, and every collection it opens, shares one keychain, and
// the ids of entries repeat across them (two checkouts of one repository, two data folders
// on one machine). So each entry records, beside its id, whose it is: the data folder that
// stored it, for a collection's secret the collection, and the file below the collection's
// folder that it was stored for (the request, folder or collection file; empty for the
// data folder's own). Entries of earlier versions record less: those stored before owners
// were recorded record none of it, those stored before files were recorded no file.
//
// Every operation reaches the entries of exactly the owner given: an entry that records
// that owner, no more and no less. The same id under another owner, or recording more or
// less of an owner, is another entry and is never read, replaced or removed through this
// owner. (The desktop keychain finds items by the attributes they include, so a lookup, a
// replacing store or a clear by a part of an owner would reach the items that record more
// of one: the stores find items and act on them one by one.)

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite {

//! Whose a keychain entry is. `data_folder` empty: an entry that records no owner (and
//! then neither a collection nor a file).
struct KeychainOwner {
  std::string data_folder;  //!< the id of the data folder that stored it (data_folder_id.h)
  std::string collection;   //!< the collection's manifest id for its secrets; empty for the data folder's own
  //! The file below the collection's folder (`/`-separated) the entry was stored for; the
  //! empty text for the data folder's own entries; none: an entry that records no file.
  std::optional<std::string> file;

  bool records_none() const { return data_folder.empty(); }
  //! Records an owner and a file: every attribute an entry of this version records.
  bool records_all() const { return !data_folder.empty() && file.has_value(); }
  bool operator==(const KeychainOwner&) const = default;
  auto operator<=>(const KeychainOwner&) const = default;
};

//! One entry of the keychain, without its value.
struct KeychainEntry {
  std::string id;
  KeychainOwner owner;

  bool operator==(const KeychainEntry&) const = default;
  auto operator<=>(const KeychainEntry&) const = default;
};

//! Which entries a listing names: those of one id, of one data folder, or both; all of the
//! service when neither is given.
struct KeychainEntryFilter {
  std::optional<std::string> id;
  std::optional<std::string> data_folder;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  //! Writes the entry (service, id) of exactly `owner`, in place of the value it held; no
  //! other entry changes. The error message says why it failed.
  virtual Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
                       std::string_view value) = 0;
  //! The value of the entry (service, id) of exactly `owner`; NotFound when there is none,
  //! another kind when the store failed.
  virtual Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) = 0;
  //! Deletes the entry (service, id) of exactly `owner`; a missing entry is not an error.
  virtual Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) = 0;
  //! The entries the filter names, whoever's, without reading any value.
  virtual Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) = 0;
  //! Whether the store answers at all; the message says why not.
  virtual Status check_available() = 0;
};

}  // namespace corvanite
