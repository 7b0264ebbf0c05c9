#pragma once
// Start-up: the collections of the registry table come back into the store, oldest
// first; an empty table gets the demonstration collection.

#include <filesystem>

#include "core/error.h"

namespace corvanite {

struct CollectionStore;
struct Storage;

//! Registers every row of `collections_registry` (a collection that fails to read is
//! listed empty, with the file that failed as its unreadable file; the others still load).
//! Collections whose folders overlap (one inside the other, or one folder) are named in
//! the log; the files they share are read as they are, never repaired or removed. False
//! when the table has no rows (nothing is registered): the demo's turn.
Result<bool> load_registered_collections(const Storage& storage, CollectionStore& store);

//! On a registry still without rows, creates "Core Echo API" with its one request "Get
//! Echo Payload" (id `req-get-echo`); nothing once a collection is registered. Safe to run
//! again after a try the database refused: the folder's manifest it wrote is taken up
//! again, and the request's file written anew.
Status seed_demo_collection(const Storage& storage, CollectionStore& store, const std::filesystem::path& data_dir);

}  // namespace corvanite
