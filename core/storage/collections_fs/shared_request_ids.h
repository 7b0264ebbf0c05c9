#pragma once
// A request id that two or more files of a collection hold with nothing to tell which keeps
// it (collection_identity.h): each file is listed under an id of its own and marked, and a
// chained value naming the id is refused, naming the files, until the user gives one of
// them an id of its own. Every reader of chained values asks here first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {

struct CollectionStore;

//! The files of the collection holding `request_id` that way (full paths, by path); empty
//! when the id is not shared there.
std::vector<std::string> files_sharing_request_id(const CollectionSummary& collection, std::string_view request_id);

//! InvalidConfig "The chained value names the request id '<id>', which the files 'a.yaml'
//! and 'b/a.yaml' of the collection '<name>' both hold: …" when the collection
//! `collection_id` holds the id shared; nothing otherwise (and without a collection).
Status refuse_shared_request_id(const CollectionStore& store, const std::optional<std::string>& collection_id,
                                std::string_view request_id);

}  // namespace corvanite
