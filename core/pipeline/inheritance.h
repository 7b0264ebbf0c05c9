#pragma once
// Where a request tab sits among the collections, and the authentication and network
// settings it inherits from there: the nearest folder on its path that has the setting,
// else its collection. Everything here works on a snapshot of the collection list
// (share_collection_list), so an edit made meanwhile never changes a preparation under way.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/auth_config.h"
#include "core/models/network_settings.h"
#include "core/models/request_tab.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_summary.h"

namespace corvanite {
struct CollectionStore;
}  // namespace corvanite

namespace corvanite::pipeline {

//! The collection a tab belongs to and the folder path its saved request lives in.
struct TabLocation {
  const CollectionSummary* collection = nullptr;  //!< into the list searched; none: in no collection
  std::optional<std::string> folder_path;         //!< none: the walk starts at the collection
};

//! The collection whose id is the tab's `collection_id`, else the one holding a saved request
//! with the tab's `id` (find_saved_request_from, the rule every request id is looked up
//! by). The start path is the `folder_path` of that collection's request with the tab's `id`.
TabLocation locate_tab(std::span<const CollectionSummary> collections, const RequestTabState& tab);

//! The id of the collection the tab is located in (locate_tab), the one whose settings and
//! secrets its send uses; its `collection_id` when it is in none.
std::optional<std::string> tab_collection_id(std::span<const CollectionSummary> collections,
                                             const RequestTabState& tab);

//! The collection that keeps the latest response of a send of `tab` as request
//! `request_id`: the tab's own (locate_tab) when that holds the request, else none. A
//! request of the same id in another collection is that collection's own.
std::optional<std::string> latest_response_collection_id(std::span<const CollectionSummary> collections,
                                                         const RequestTabState& tab, std::string_view request_id);

//! The collection of locate_tab, or null.
const CollectionSummary* find_tab_collection(std::span<const CollectionSummary> collections,
                                             const RequestTabState& tab);
//! The same on a copy of the store's list; a copy of the summary, or none. Never fails.
std::optional<CollectionSummary> find_tab_collection(const CollectionStore& store, const RequestTabState& tab);

//! The tab as the owner of its own auth and network secrets: a request of the collection
//! locate_tab finds (the tab's `collection_id` when none is found), in its saved folder.
SecretOwner tab_secret_owner(std::span<const CollectionSummary> collections, const RequestTabState& tab);

//! Whose auth an editor shows: a request tab (its id, and its `collection_id`), else a
//! folder of a collection, else a collection; nothing for auth no collection holds.
struct AuthEditorScope {
  std::optional<std::string> collection_id = std::nullopt;
  std::optional<std::string> folder_path = std::nullopt;
  std::optional<std::string> request_id = std::nullopt;
};

//! The owner of the auth an editor shows, as the send of the scope reads its secrets: a
//! request tab's is tab_secret_owner's (`tab` is the scope's tab: its id and collection),
//! a folder's or a collection's that level's; auth of no scope is a tab's of no collection.
SecretOwner auth_editor_owner(std::span<const CollectionSummary> collections, const AuthEditorScope& scope,
                              const RequestTabState& tab);

//! `Folder "<name>"` and `Collection "<name>"`: where a setting came from, as shown.
std::string folder_source_label(std::string_view name);
std::string collection_source_label(std::string_view name);

//! A setting taken from a folder or a collection: its value, its label and its owner
//! (whose keychain entries its references may name).
template <class Setting>
struct InheritedSetting {
  Setting value;
  std::string source;
  SecretOwner owner;
};

//! The first folder from the start path upwards, then the collection, whose auth is
//! present and not `inherit` (a `none` counts and stops the walk). None when nothing
//! counts or the tab is in no collection.
std::optional<InheritedSetting<AuthConfig>> inherited_auth(std::span<const CollectionSummary> collections,
                                                           const RequestTabState& tab);

//! The first folder from the start path upwards, then the collection, whose network
//! settings are present. None when nothing has them or the tab is in no collection.
std::optional<InheritedSetting<NetworkSettings>> inherited_network(std::span<const CollectionSummary> collections,
                                                                   const RequestTabState& tab);

}  // namespace corvanite::pipeline
