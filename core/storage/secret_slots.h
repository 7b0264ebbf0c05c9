#pragma once
// Saving a record whose secrets live in the keychain as one unit. The keychain and the
// database cannot share a transaction, so a save never overwrites a secret in place:
//   1. `begin_secret_slots` notes the new slots in the journal (committed on its own),
//      then writes each value under a slot of its own revision ("<base id>#<revision>");
//   2. the caller commits its row, which names the new slots, and in the same
//      transaction `settle_secret_slots` clears their journal entries and notes the
//      slots the row no longer names as retired;
//   3. `release_retired_slots` then deletes the retired slots from the keychain.
// Until step 2 commits, readers see the old row and its old, untouched slots; a save
// that fails, or a process killed at any point, leaves only journal entries behind,
// and `sweep_secret_slot_journal` (at start-up) deletes those slots. Every owner of
// secrets (environments, and later collections, folders and tokens) uses the same steps.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/storage.h"

namespace SQLite {
class Database;
}

namespace corvanite {

//! A fresh revision: 16 lower-case hex digits from the system's random source.
std::string new_secret_revision();

//! "<base id>#<revision>"
std::string revision_secret_id(std::string_view base_id, std::string_view revision);

//! One value to write under a new slot.
struct PendingSecret {
  std::string slot_id;
  std::string value;
};

//! Notes every slot in the journal, then writes the values to the keychain. On failure
//! the slots already written are deleted again and nothing is left behind.
Status begin_secret_slots(const Storage& storage, const std::vector<PendingSecret>& secrets);

//! Inside the caller's transaction: the new slots are now named by the row; the
//! retired ones (named by the old row only) are noted for deletion.
void settle_secret_slots(SQLite::Database& db, const std::vector<PendingSecret>& secrets,
                         const std::vector<std::string>& retired);

//! After the commit: deletes the retired slots from the keychain and the journal.
void release_retired_slots(const Storage& storage, const std::vector<std::string>& retired);

//! After a failed commit: deletes the new slots from the keychain and the journal.
void abandon_secret_slots(const Storage& storage, const std::vector<PendingSecret>& secrets);

//! Start-up: every slot still in the journal belongs to a save that never committed or
//! was retired by one that did; it is deleted from the keychain and the journal.
//! Returns how many slots were removed. Copies still to make (below) are not touched.
Result<std::size_t> sweep_secret_slot_journal(const Storage& storage);

// Copies made where the source does not read. One data folder may be used under two
// keychains (another machine, another user's Secret Service). A copy of a secret (a
// duplicated request or folder, a request or folder that moves to new ids) made where
// its source does not read cannot take the value, and writing the copy empty would lose
// it on the keychain that holds it too. Instead the copy's record names its own new
// slot at once, and the journal notes the slot with its source ("copy-of:<source id>", with
// the collections whose entries the source and the copy are when they are a collection's,
// and the files they are stored for):
// the first start on a keychain where the source reads writes the value under the new
// slot (unless the slot already holds one there) and clears the note. Only this
// process notes copies, after the owner check of the reference, so a file cannot make
// the engine copy a secret it may not use.

//! Sets `storage.vault.defer_copy` to note copies in this database's journal.
void attach_deferred_secret_copies(Storage& storage);

//! Start-up: the noted copies whose source reads on this keychain are made and their
//! notes cleared; the others wait for their keychain. Returns how many were made.
Result<std::size_t> make_deferred_secret_copies(const Storage& storage);

}  // namespace corvanite
