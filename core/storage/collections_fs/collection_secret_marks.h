#pragma once
// Which secret fields of a listed collection the page marks as not readable here: each
// field that a send or a Show would refuse, for the reason it would give. A field that
// names a secret of another owner by its id (collection_secrets.h); one whose entry the
// keychain holds for another owner only, or not at all; one whose owner's id two files hold
// with nothing to tell which keeps it. The keychain's part is told from what it held when
// last asked (keychain_entry_index.h), by the rule every read follows (secret_vault.h): a
// listing holds the collection's writer lock, and asks the keychain nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;

//! Marks every owner with fields it cannot read, in the order: the collection manifest,
//! the folders, then the requests (`request_marks`, by position); one mark per owner and
//! reason (kFileMarkOtherOwnerSecret, kFileMarkSecretNotFound, kFileMarkSecretIdShared),
//! each naming its fields. Then tells the vault which collection secrets this collection
//! names (collection_secret_namers.h).
void mark_unreadable_secrets(const CollectionStore& store, const std::filesystem::path& directory,
                             CollectionSummary& summary, std::vector<std::vector<CollectionFileMark>>& request_marks);

//! Every listed collection's marks of this kind made again, without reading a file, from
//! what the keychain is known to hold now: after a read found an entry changed outside the
//! engine. A listing that lands meanwhile is marked again too, as it may have been marked
//! from what the keychain held before.
void refresh_secret_marks(CollectionStore& store);

//! The sentence of a mark for fields that name secrets of another owner.
std::string other_owner_secret_message(const std::vector<std::string>& fields);
//! The sentence of a mark for fields whose entry is not in the keychain.
std::string missing_secret_message(const std::vector<std::string>& fields);
//! The sentence of a mark for fields that name a secret of an id two files hold.
std::string shared_id_secret_message(const std::vector<std::string>& fields, const std::vector<std::string>& holders);

}  // namespace corvanite
