#pragma once
// Whose answer a `$chain` reference of a request may read: the request its id names from the
// sending request's collection (find_saved_request_from), and whether that is the
// collection's own request or another collection's. A chain stays in its collection unless
// this data folder's user allowed the sending collection to read the other one
// (chain_grants.h): a crafted collection that names the user's login request by its id
// reads nothing of its answer, and never has it sent for the chain. A tab in no collection
// is the user's own typing, not a file, and reads any collection's request as before.
// Every reader of a chained answer (a send, the chain commands, a preparation without a
// send, the listing's marks) asks here.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/collections_fs/chain_grants.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

enum class ChainReachKind {
  Own,         //!< a request of the sending collection
  Unfiled,     //!< the sender is in no collection: a request of any collection
  Allowed,     //!< another collection's request, whose answers the user allowed the sender's collection
  NotAllowed,  //!< another collection's request, not allowed: none of its answer is read, it is never sent for it
  Missing,     //!< no collection holds a request of the id
};

struct ChainReach {
  ChainReachKind kind = ChainReachKind::Missing;
  //! The sending collection, into the list searched; null for a sender in no collection,
  //! or one whose collection is not listed.
  const CollectionSummary* from = nullptr;
  const CollectionSummary* collection = nullptr;  //!< the one holding the request; null when Missing
  const SavedRequestItem* request = nullptr;      //!< null when Missing

  //! Whether the request's answer may be read (and the request sent first for it).
  bool readable() const {
    return kind == ChainReachKind::Own || kind == ChainReachKind::Unfiled || kind == ChainReachKind::Allowed;
  }
};

//! Where a reference to `request_id` of a request of `from_collection_id` (none: a tab in no
//! collection) leads, and whether it may be read there.
ChainReach chain_reach(std::span<const CollectionSummary> collections, const ChainGrants& grants,
                       const std::optional<std::string>& from_collection_id, std::string_view request_id);

//! The start of every refusal of a chain to another collection: the page knows it by it.
inline constexpr std::string_view kChainOutsideCollectionPrefix = "Chained value from another collection";

//! InvalidConfig for a NotAllowed reach: "Chained value from another collection: '<request>'
//! is a request of '<other>', outside '<own>'. Nothing of its answer is used until you allow
//! '<own>' to read answers of '<other>': click Allow, or pick '<request>' in the chain
//! dialog." `from_collection_id` names the sender's collection where it is not listed.
CoreError chain_outside_error(const ChainReach& reach, std::string_view from_collection_id);

//! Gives the request ids the `$chain` references of a saved request name, as a send of it
//! reads them (the engine sets it: the reference grammar lives above the collections).
using ChainedRequestIds = std::function<std::vector<std::string>(const SavedRequestItem&)>;

//! The chained ids of each request file as last read, by its path and revision, so that a
//! file is scanned again only once it changed.
using ChainedIdsMemo = std::map<std::string, std::vector<std::string>, std::less<>>;

//! The marks of kind kFileMarkChainOutside of every collection of `collections`, made anew:
//! one per request and other collection its chained ids lead to, not allowed (naming the
//! first such id), after the collection's other marks. `chained_ids` may be null: no chain mark then.
//! `memo` keeps the ids of the files listed now (and only those).
void mark_outside_chains(std::vector<CollectionSummary>& collections, const ChainGrants& grants,
                         const ChainedRequestIds& chained_ids, ChainedIdsMemo& memo);

}  // namespace corvanite
