/*
 * Keeps two maps in step under one mutex, from a collection to the ids it names and from an id to
 * the collections naming it, so that either side is found without a search through the other.
 */
#include "core/storage/collection_secret_namers.h"

namespace corvanite {

void CollectionSecretNamers::set_named_by(std::string_view collection_id, std::set<std::string, std::less<>> ids) {
  std::lock_guard lock(mutex_);
  auto before = ids_of_collection_.find(collection_id);
  if (before != ids_of_collection_.end()) {
    // The old ids are taken out before the new ones go in, so an id in both sets stays named.
    for (const std::string& id : before->second) {
      auto named = collections_of_id_.find(id);
      if (named == collections_of_id_.end()) continue;
      named->second.erase(std::string(collection_id));
      if (named->second.empty()) collections_of_id_.erase(named);
    }
  }
  for (const std::string& id : ids) collections_of_id_[id].insert(std::string(collection_id));
  // An empty set removes the collection's entry instead of storing an empty one.
  if (ids.empty()) {
    if (before != ids_of_collection_.end()) ids_of_collection_.erase(before);
    return;
  }
  ids_of_collection_.insert_or_assign(std::string(collection_id), std::move(ids));
}

std::vector<std::string> CollectionSecretNamers::collections_naming(std::string_view secret_id) const {
  std::lock_guard lock(mutex_);
  auto found = collections_of_id_.find(secret_id);
  if (found == collections_of_id_.end()) return {};
  return {found->second.begin(), found->second.end()};
}

}  // namespace corvanite
