#include "core/pipeline/inheritance.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/util/text.h"

namespace corvanite::pipeline {

namespace {

//! One place a setting may come from: a folder on the tab's path or its collection.
struct Level {
  const std::optional<AuthConfig>* auth;
  const std::optional<NetworkSettings>* network;
  std::string source;
  SecretOwner owner;
};

//! The folders from the start path upwards ("a/b/c", "a/b", "a"; those that do not exist
//! passed over), then the collection. Empty for a tab in no collection.
std::vector<Level> inheritance_levels(std::span<const CollectionSummary> collections, const RequestTabState& tab) {
  const TabLocation location = locate_tab(collections, tab);
  std::vector<Level> levels;
  if (!location.collection) return levels;
  const CollectionSummary& collection = *location.collection;
  if (location.folder_path) {
    for (const CollectionFolder* folder : folders_upward(collection, *location.folder_path)) {
      levels.push_back({&folder->auth, &folder->network, folder_source_label(folder->name),
                        folder_secret_owner(collection, folder->relative_path)});
    }
  }
  levels.push_back({&collection.auth, &collection.network, collection_source_label(collection.name),
                    SecretOwner::collection(collection.id)});
  return levels;
}

}  // namespace

TabLocation locate_tab(std::span<const CollectionSummary> collections, const RequestTabState& tab) {
  const SavedRequestPlace saved = find_saved_request_from(collections, tab.collection_id, tab.id);
  if (tab.collection_id && (!saved.collection || saved.collection->id != *tab.collection_id)) {
    // A tab stays in the collection it names, holding its request or not (an unsaved tab
    // opened there, a request deleted since): another collection's namesake is not its own.
    for (const CollectionSummary& collection : collections) {
      if (collection.id == *tab.collection_id) return {&collection, std::nullopt};
    }
  }
  if (!saved.collection) return {};
  return {saved.collection, saved.request->folder_path};
}

std::optional<std::string> tab_collection_id(std::span<const CollectionSummary> collections,
                                             const RequestTabState& tab) {
  if (const CollectionSummary* own = locate_tab(collections, tab).collection) return own->id;
  return tab.collection_id;
}

std::optional<std::string> latest_response_collection_id(std::span<const CollectionSummary> collections,
                                                         const RequestTabState& tab, std::string_view request_id) {
  const CollectionSummary* own = locate_tab(collections, tab).collection;
  if (!own || std::none_of(own->requests.begin(), own->requests.end(),
                           [request_id](const SavedRequestItem& request) { return request.id == request_id; })) {
    return std::nullopt;
  }
  return own->id;
}

const CollectionSummary* find_tab_collection(std::span<const CollectionSummary> collections,
                                             const RequestTabState& tab) {
  return locate_tab(collections, tab).collection;
}

std::optional<CollectionSummary> find_tab_collection(const CollectionStore& store, const RequestTabState& tab) {
  const auto collections = share_collection_list(store);
  const CollectionSummary* found = find_tab_collection(*collections, tab);
  if (!found) return std::nullopt;
  return *found;
}

SecretOwner tab_secret_owner(std::span<const CollectionSummary> collections, const RequestTabState& tab) {
  TabLocation location = locate_tab(collections, tab);
  std::string collection_id = location.collection ? location.collection->id : tab.collection_id.value_or(std::string());
  return SecretOwner::request(std::move(collection_id), tab.id, std::move(location.folder_path));
}

SecretOwner auth_editor_owner(std::span<const CollectionSummary> collections, const AuthEditorScope& scope,
                              const RequestTabState& tab) {
  if (scope.request_id) return tab_secret_owner(collections, tab);
  if (scope.collection_id && scope.folder_path) {
    for (const CollectionSummary& collection : collections) {
      if (collection.id == *scope.collection_id) return folder_secret_owner(collection, *scope.folder_path);
    }
    return SecretOwner::folder(*scope.collection_id, *scope.folder_path);
  }
  if (scope.collection_id) return SecretOwner::collection(*scope.collection_id);
  return SecretOwner::request({}, tab.id);
}

std::string folder_source_label(std::string_view name) {
  return fmt::format("Folder \"{}\"", shortened_for_message(name));
}

std::string collection_source_label(std::string_view name) {
  return fmt::format("Collection \"{}\"", shortened_for_message(name));
}

std::optional<InheritedSetting<AuthConfig>> inherited_auth(std::span<const CollectionSummary> collections,
                                                           const RequestTabState& tab) {
  for (Level& level : inheritance_levels(collections, tab)) {
    const std::optional<AuthConfig>& auth = *level.auth;
    if (!auth || auth->type == AuthType::Inherit) continue;
    return InheritedSetting<AuthConfig>{*auth, std::move(level.source), std::move(level.owner)};
  }
  return std::nullopt;
}

std::optional<InheritedSetting<NetworkSettings>> inherited_network(std::span<const CollectionSummary> collections,
                                                                   const RequestTabState& tab) {
  for (Level& level : inheritance_levels(collections, tab)) {
    if (!*level.network) continue;
    return InheritedSetting<NetworkSettings>{**level.network, std::move(level.source), std::move(level.owner)};
  }
  return std::nullopt;
}

}  // namespace corvanite::pipeline
