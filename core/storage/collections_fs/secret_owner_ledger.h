#pragma once
// Which owner each keychain entry of a collection was stored for by this data folder: a
// request, a folder or a collection, named by its collection's id and its scope
// ("req:<id>", "folder:<collection id>:<path>", "collection:<id>"). Request ids repeat
// across collections (and across machines, and data folders share one keychain), and an
// entry's id names only the request, so the id alone cannot say whose it is. The ledger
// can: an entry it records is read, written over and deleted for its owner alone; an entry
// it does not record that the keychain holds belongs to no owner here (another data folder,
// or one stored before the ledger), and is never written over or deleted.
//
// The ledger is the `keychain_owners` table, held in memory. A change is made in memory at
// once and written to the table in one try without waiting (the held-write primitive's
// try_at_once); what a database held by another program refused is written with the next
// change. So no read or save waits for a held database, and what is lost when the process
// ends first is only a record: its entry then counts as no owner's here.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace corvanite {

class DbHandle;

//! The owner a keychain entry was stored for.
struct LedgerOwner {
  std::string collection_id;
  std::string scope;  //!< auth_secret_scope of the owner

  bool operator==(const LedgerOwner&) const = default;
  auto operator<=>(const LedgerOwner&) const = default;
};

class SecretOwnerLedger {
 public:
  //! The table's rows; an empty ledger that writes nowhere without a database.
  static Result<std::shared_ptr<SecretOwnerLedger>> load(std::shared_ptr<DbHandle> db);

  std::optional<LedgerOwner> owner_of(std::string_view secret_id) const;
  //! The entries recorded for `owner`, in id order.
  std::vector<std::string> secrets_of(const LedgerOwner& owner) const;

  //! Records the entry as `owner`'s (replacing another record).
  void record(std::string_view secret_id, const LedgerOwner& owner);
  //! Records each entry that no owner holds yet, in order: the first claim of an entry wins.
  void claim(const std::vector<std::pair<std::string, LedgerOwner>>& claims);
  void forget(std::string_view secret_id);

  //! Writes what the table still lacks, in one try without waiting; false while it lacks some.
  bool write_pending();

 private:
  explicit SecretOwnerLedger(std::shared_ptr<DbHandle> db) : db_(std::move(db)) {}

  std::shared_ptr<DbHandle> db_;
  mutable std::mutex mutex_;
  std::map<std::string, LedgerOwner, std::less<>> owners_;
  //! Changes the table lacks: an owner to record, or none to delete the row.
  std::map<std::string, std::optional<LedgerOwner>, std::less<>> pending_;
  //! One writer of the table at a time (never held with mutex_ while waiting on it).
  std::mutex write_mutex_;
};

}  // namespace corvanite
