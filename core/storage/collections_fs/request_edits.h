#pragma once
// Edits of one saved request: move it to another folder or collection, copy it beside
// itself, rename it, delete it. A request's keychain entries follow its id: a copy, and a
// request that gets a new id because its id is taken in the target, get copies of them.
// Each returns every registered collection after the change. The bodies do file and
// keychain work inline: callers run them on the blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! Moves the request file into `target_folder` (none or blank: the root) of the target
//! collection, written in the target's format under a free name; the source file is
//! removed only after the new one is written. A move to where the request already lies
//! changes nothing. A source file that another registered collection lists too is
//! refused before anything is written.
Result<std::vector<CollectionSummary>> move_request(const Storage& storage, CollectionStore& store,
                                                    std::string_view collection_id,
                                                    std::string_view request_id,
                                                    std::string_view target_collection_id,
                                                    std::optional<std::string> target_folder);

//! A copy "<name> Copy" beside the source file with a new id; returns the collections and
//! the new id.
Result<std::pair<std::vector<CollectionSummary>, std::string>> duplicate_request(const Storage& storage,
                                                                                 CollectionStore& store,
                                                                                 std::string_view collection_id,
                                                                                 std::string_view request_id);

//! Writes the trimmed name into the request file, which keeps its name and place.
Result<std::vector<CollectionSummary>> rename_request(CollectionStore& store, std::string_view collection_id,
                                                      std::string_view request_id, std::string_view new_name);

//! Deletes the request file, then the keychain entries of `request_id` unless another
//! registered request still has that id. A file that another registered collection lists
//! too is refused and stays.
Result<std::vector<CollectionSummary>> delete_request(const Storage& storage, CollectionStore& store,
                                                      std::string_view collection_id,
                                                      std::string_view request_id);

}  // namespace corvanite
