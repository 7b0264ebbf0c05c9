#pragma once
// Two files that hold one request id: a copy made outside Corvanite, two saves that raced,
// a move killed between writing the target and removing the source, a second checkout of
// one repository. The keychain entries of a request are keyed by its id alone, so the two
// would share their secrets, and a collection cloned from elsewhere could take another's
// by naming its ids. The read of a collection finds them and gives each file but the first
// a new id.

#include <string_view>

#include "core/storage/collections_fs/collection_scan.h"

namespace corvanite {

struct CollectionStore;

//! The collection's summary as read_collection_root gives it, after every request whose id
//! an earlier file of the same collection (in file-name order) or a collection registered
//! before it (cache order) holds was given a new id in its file: within the collection with
//! copies of the secrets the id named; across collections only when the file names no
//! secret (another collection's secrets are never copied, and no reference is emptied). A
//! copy of another collection's request that names secrets is left as it is and listed
//! among the unreadable files, so that nothing sends them. A file that another collection
//! of the store lists too (overlapping folders) is never rewritten: both list it as it is.
//! The collection is read again when a file was rewritten. Without the store's vault
//! nothing is renewed.
CollectionRead<CollectionSummary> read_collection_renewing_duplicate_ids(
    CollectionStore& store, std::string_view id, std::string_view workspace_id, std::string_view name,
    const std::filesystem::path& directory, CollectionFormat format);

}  // namespace corvanite
