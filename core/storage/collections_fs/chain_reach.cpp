/*
 * Finds where a chained reference leads and turns a refusal into an error or into marks on the
 * listed files. One decision serves both: the listing's marks come from the same function that
 * classifies a single reference, so the two cannot disagree for the same list and grants. The
 * results point into the list of collections they were made from, so they hold only while that
 * list stays in place.
 */
#include "core/storage/collections_fs/chain_reach.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/storage/collections_fs/collection_store.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

// Falls back to the bare id when the collection is not listed, so a message can still name the
// sender.
std::string collection_label(const CollectionSummary* collection, std::string_view id) {
  return shortened_for_message(collection ? std::string_view(collection->name) : id);
}

}  // namespace

ChainReach chain_reach(std::span<const CollectionSummary> collections, const ChainGrants& grants,
                       const std::optional<std::string>& from_collection_id, std::string_view request_id) {
  ChainReach reach;
  const SavedRequestPlace place = find_saved_request_from(collections, from_collection_id, request_id);
  reach.collection = place.collection;
  reach.request = place.request;
  // `from` stays null when the sender's id is not in the list. Such a sender can still be told
  // apart from one in no collection, because the latter has no id at all.
  if (from_collection_id) {
    for (const CollectionSummary& collection : collections) {
      if (collection.id == *from_collection_id) {
        reach.from = &collection;
        break;
      }
    }
  }
  // Missing has to be ruled out first, since the later branches dereference `place.collection`. A
  // sender with an id that is not listed falls through to NotAllowed for another collection's
  // request: without its folder no grant can be matched.
  if (!place.request) {
    reach.kind = ChainReachKind::Missing;
  } else if (!from_collection_id) {
    reach.kind = ChainReachKind::Unfiled;
  } else if (place.collection->id == *from_collection_id) {
    reach.kind = ChainReachKind::Own;
  } else if (reach.from && allows_chain(grants, *reach.from, *place.collection)) {
    reach.kind = ChainReachKind::Allowed;
  } else {
    reach.kind = ChainReachKind::NotAllowed;
  }
  return reach;
}

CoreError chain_outside_error(const ChainReach& reach, std::string_view from_collection_id) {
  // A reach without a request gives an empty name here instead of dereferencing null.
  const std::string request = shortened_for_message(reach.request ? std::string_view(reach.request->name) : "");
  const std::string own = collection_label(reach.from, from_collection_id);
  const std::string other = collection_label(reach.collection, "");
  return CoreError{CoreErrorKind::InvalidConfig,
                   fmt::format("{}: '{}' is a request of '{}', outside '{}'. Nothing of its answer is used until you "
                               "allow '{}' to read answers of '{}': click Allow, or pick '{}' in the chain dialog.",
                               kChainOutsideCollectionPrefix, request, other, own, own, other, request)};
}

void mark_outside_chains(std::vector<CollectionSummary>& collections, const ChainGrants& grants,
                         const ChainedRequestIds& chained_ids, ChainedIdsMemo& memo) {
  ChainedIdsMemo listed;
  for (CollectionSummary& collection : collections) {
    // Old chain marks go before `chained_ids` is looked at, so a null function still clears them
    // and a second run does not double them.
    std::erase_if(collection.marked_files,
                  [](const CollectionFileMark& mark) { return mark.kind == kFileMarkChainOutside; });
    if (!chained_ids) continue;
    for (const SavedRequestItem& request : collection.requests) {
      // The revision is part of the key, so an edited file misses the memo and has its ids read
      // again.
      std::string key = request.file_path + '\n' + request.file_revision;
      auto known = memo.find(key);
      std::vector<std::string> ids = known != memo.end() ? known->second : chained_ids(request);
      // One mark per collection the request's chains lead to: allowing is per collection.
      std::vector<std::string> marked_for;
      for (const std::string& id : ids) {
        // Only `marked_files` changes during the loop; the collections and requests themselves do
        // not move, so the pointers in `reach` stay good.
        const ChainReach reach = chain_reach(collections, grants, collection.id, id);
        if (reach.kind != ChainReachKind::NotAllowed) continue;
        // With ids a1 and a2 in collection A and b1 in B, neither allowed, the request gets two
        // marks: one naming a1, one naming b1.
        if (std::find(marked_for.begin(), marked_for.end(), reach.collection->id) != marked_for.end()) continue;
        marked_for.push_back(reach.collection->id);
        CollectionFileMark mark;
        mark.file_path = request.file_path;
        mark.kind = std::string(kFileMarkChainOutside);
        mark.message = fmt::format(
            "Its chained value reads '{}', a request of the collection '{}', outside '{}': nothing of its answer is "
            "used until you allow '{}' to read answers of '{}'.",
            shortened_for_message(reach.request->name), shortened_for_message(reach.collection->name),
            shortened_for_message(collection.name), shortened_for_message(collection.name),
            shortened_for_message(reach.collection->name));
        mark.request_id = request.id;
        mark.chain_request_id = id;
        mark.chain_collection_id = reach.collection->id;
        collection.marked_files.push_back(std::move(mark));
      }
      listed.insert_or_assign(std::move(key), std::move(ids));
    }
  }
  // Replacing the whole memo drops the entries of files that are gone or changed. With a null
  // `chained_ids` it ends up empty.
  memo = std::move(listed);
}

}  // namespace corvanite
