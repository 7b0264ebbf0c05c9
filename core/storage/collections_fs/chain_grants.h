#pragma once
// Which collections' chained values may read the answers of another collection: the choices
// this data folder's user made (allowing it where a refusal was shown, or picking the other
// collection's request in the chain dialog), kept in its database under the settings key
// "chaining.allowed_collections". Nothing a collection's files say counts: a file that
// names itself allowed gains nothing.
//
// A choice names both collections by their ids and their folders: a folder opened later
// under an id copied from an allowed collection is not the collection the user chose.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reader/record_reader.h"
#include "core/storage/storage.h"

namespace corvanite {

struct CollectionSummary;
struct CollectionStore;

inline constexpr std::string_view kChainGrantsKey = "chaining.allowed_collections";

//! The chains of one collection may read the answers of another.
struct ChainGrant {
  std::string from_collection_id;
  std::string from_directory;  //!< the collection's folder as listed (`/`-separated)
  std::string to_collection_id;
  std::string to_directory;
  std::string allowed_at;  //!< RFC 3339, when the user allowed it

  bool operator==(const ChainGrant&) const = default;
};

CORV_DECLARE_RECORD(ChainGrant);

using ChainGrants = std::vector<ChainGrant>;

//! The grant of `from` reading `to`, as it is kept (allowed now).
ChainGrant chain_grant_between(const CollectionSummary& from, const CollectionSummary& to);

//! Whether the user allowed the chains of `from` to read the answers of `to`: a grant with
//! both ids and both folders.
bool allows_chain(const ChainGrants& grants, const CollectionSummary& from, const CollectionSummary& to);

//! The grants kept in the database (none when the key was never written). A stored
//! document that does not read is SerializationError "Setting 'chaining.allowed_collections': …".
Result<ChainGrants> load_chain_grants(const Storage& storage);

//! Adds the grant in one transaction (read, add, write) and returns every grant kept then;
//! a grant kept already is not added twice. Throws nothing; a database failure is
//! StorageError and writes nothing.
Result<ChainGrants> add_chain_grant(const Storage& storage, const ChainGrant& grant);

//! The user allows the chains of the collection `from_collection_id` to read the answers of
//! `to_collection_id`, both as the store lists them now: kept in the database
//! (add_chain_grant), then in the store, whose marks follow. Nothing to keep for one
//! collection and itself. NotFound "Collection '<id>' not found" for a collection not listed.
//! A write the database refuses leaves the store as it was. Choices made at once are kept
//! one after the other, so the store ends with every one of them.
Status allow_chain_reads(const Storage& storage, CollectionStore& store, std::string_view from_collection_id,
                         std::string_view to_collection_id);

}  // namespace corvanite
