#pragma once
// The collection store: which folders are collections (the in-memory registry, mirrored
// by the `collections_registry` table), what they hold now (the cache of summaries read
// from disk), the moment of the program's own last write, one writer lock per
// collection, and the folder watcher with the subscribers of its sync events. Every copy
// of the engine shares one store.
//
// Locks: each handle has its own mutex, taken one at a time and never held across file,
// keychain or database work; only the writer locks and the folder claims span a write, and
// they are taken before any handle's mutex. Readers get copies.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/platform/file_watcher.h"
#include "core/storage/collections_fs/chain_grants.h"
#include "core/storage/collections_fs/chain_reach.h"
#include "core/storage/collections_fs/collection_summary.h"
#include "core/storage/collections_fs/collection_sync_event.h"
#include "core/storage/collections_fs/reload_coalescer.h"
#include "core/storage/record_locks.h"
#include "core/util/checked_file.h"

namespace corvanite {

struct SecretVault;
class RequestIdFiles;

//! What is needed to read a registered collection's folder again.
struct CollectionRegistryEntry {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::filesystem::path directory_path;  //!< exactly as it was given
  CollectionFormat format = CollectionFormat::Yaml;
};

//! Takes one sync event; false when it can no longer deliver (it is then dropped).
using CollectionSyncSink = std::function<bool(const CollectionSyncEvent&)>;

struct CollectionStore {
  //! Asks the folder watcher to watch a directory recursively; set by the watcher.
  using WatchDirectory = std::function<void(const std::filesystem::path&)>;

  mutable std::mutex registry_mutex;
  std::unordered_map<std::string, CollectionRegistryEntry> registry;
  //! While start-up registers the registry table's collections one by one: all of them,
  //! so that the read of one never rewrites a file that a collection read later lists.
  //! Guarded by registry_mutex.
  std::vector<CollectionRegistryEntry> starting;
  mutable std::mutex cache_mutex;
  //! Registration order, one summary per id. Never changed in place: a change puts a new
  //! list here, so a reader keeps the list it took, unchanged, for as long as it needs.
  std::shared_ptr<const std::vector<CollectionSummary>> cache = std::make_shared<const std::vector<CollectionSummary>>();
  //! Which collections' chains the user allowed to read another's answers (chain_grants.h),
  //! as the database keeps them; the marks of the list follow it. Guarded by cache_mutex.
  std::shared_ptr<const ChainGrants> chain_grants = std::make_shared<const ChainGrants>();
  //! The chained ids of the files listed now (chain_reach.h). Guarded by cache_mutex.
  ChainedIdsMemo chained_ids_memo;
  //! The request ids a saved request's `$chain` references name, for the marks of chains to
  //! another collection; set by the engine before anything is registered. None: no marks.
  ChainedRequestIds chained_request_ids;
  mutable std::mutex self_write_mutex;
  //! Starts 10 s in the past so that nothing counts as the program's own write at start-up.
  std::chrono::steady_clock::time_point last_self_write = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  mutable std::mutex watch_mutex;
  WatchDirectory watch;
  RecordLocks writers;  //!< one per collection id
  //! Held by a new collection from the check of its folder against the registered ones to
  //! its registry row, so that two made at once cannot take overlapping folders.
  std::mutex folder_claims_mutex;
  //! How the collection files are read: on the engine's file-read lane (the engine sets
  //! it before anything is registered), here and now in stores of tools and tests.
  FileReader read_files = read_files_here();
  //! The keychain, for the owner checks of every read and the collections that name its
  //! entries (collection_identity.h); none: references are checked by their ids alone.
  std::shared_ptr<const SecretVault> vault;
  //! What this data folder saw of each collection's files (request_id_files.h), so that a
  //! rename it saw is followed; none: the files alone decide (collection_identity.h).
  std::shared_ptr<RequestIdFiles> id_files;
  //! The engine's data folder: never a collection's, and nothing in it that the engine
  //! keeps is removed by a collection edit (collection_folder_overlap.h). Empty in stores
  //! of tools and tests.
  std::filesystem::path data_dir;
  mutable std::mutex subscribers_mutex;
  std::vector<std::shared_ptr<CollectionSyncSink>> subscribers;  //!< subscription order
  // Declared last so they go first: the watcher's thread stops before the coalescer it
  // feeds, and the coalescer's reload thread stops before the handles it reads.
  std::unique_ptr<ReloadCoalescer> coalescer;
  std::unique_ptr<FileWatcher> watcher;  //!< none when inotify is unavailable
};

//! Makes the collection known, (re)reads its folder as it is listed (collection_identity.h)
//! and replaces its cached summary. Nothing is written and no folder is created: a folder
//! that does not exist is listed empty, with `folder_missing`. A folder that does not read
//! fails with SerializationError carrying the reader's message; the registry entry stays
//! and the cache keeps the previous summary.
Result<CollectionSummary> register_collection(CollectionStore& store, std::string_view id,
                                              std::string_view workspace_id, std::string_view name,
                                              const std::filesystem::path& directory_path, CollectionFormat format);

//! As register_collection, for a collection the user has not just touched (start-up): one
//! whose folder does not read (a manifest left broken by a merge) is listed all the same,
//! when nothing of it is cached yet, with the registry's name and format, nothing in it, and
//! the file that failed as its one unreadable file. A later good read fills it in place.
Result<CollectionSummary> register_collection_naming_failure(CollectionStore& store, std::string_view id,
                                                             std::string_view workspace_id, std::string_view name,
                                                             const std::filesystem::path& directory_path,
                                                             CollectionFormat format);

//! A collection whose folder no longer reads: listed with `failure` as its one unreadable
//! file. A cached summary keeps what it showed (saves into it are refused all the same);
//! without one it is listed as at start-up, with the registry's name and format and
//! nothing in it. A later good read fills it in place.
void note_unreadable_collection(CollectionStore& store, std::string_view id, std::string_view workspace_id,
                                std::string_view name, const std::filesystem::path& directory_path,
                                CollectionFormat format, CollectionParseError failure);

//! Replaces the summary of the same id in its place, or appends it, and returns what the
//! cache now holds: a request whose file is among the summary's unreadable files keeps its
//! last good state from the summary it replaces. Every change of the list marks its chains
//! to other collections anew (mark_outside_chains), since a change of one collection may
//! move where another's chained ids lead.
CollectionSummary update_collection_cache(CollectionStore& store, CollectionSummary summary);

//! A copy of the cache in registration order.
std::vector<CollectionSummary> clone_collection_list(const CollectionStore& store);
//! The cache as it is now, shared: no copy is made; later changes make a new list.
std::shared_ptr<const std::vector<CollectionSummary>> share_collection_list(const CollectionStore& store);
//! Drops the cached summary of the id, if any.
void remove_cached_collection(CollectionStore& store, std::string_view collection_id);

//! The grants the list's chain marks follow, shared: no copy is made.
std::shared_ptr<const ChainGrants> share_chain_grants(const CollectionStore& store);
//! Puts the grants in place of the store's (as the database now keeps them) and marks the
//! list's chains to other collections again.
void set_chain_grants(CollectionStore& store, ChainGrants grants);

//! A copy of the cached summary, or NotFound "Collection '<id>' not found".
Result<CollectionSummary> find_collection(const CollectionStore& store, std::string_view id);

//! The directory of a folder of the collection: the path checked by resolve_folder_path,
//! joined to the collection's directory, an existing directory that really lies inside
//! the collection (a link out of it counts as missing). Otherwise NotFound
//! "Folder '<path>' does not exist in '<collection name>'".
Result<std::filesystem::path> resolve_folder_dir(const CollectionSummary& summary, std::string_view folder_path);

//! True when `target` (existing or not) stays inside `root` once the links of its
//! existing part are followed.
bool path_stays_inside(const std::filesystem::path& root, const std::filesystem::path& target);

//! The first cached request with this id (collections in cache order), or none.
std::optional<SavedRequestItem> find_saved_request(const CollectionStore& store, std::string_view request_id);

//! A saved request and the collection that holds it, both into the list searched; null
//! for none.
struct SavedRequestPlace {
  const CollectionSummary* collection = nullptr;
  const SavedRequestItem* request = nullptr;
};

//! The one rule for the request an id names, seen from the collection `collection_id`: that
//! collection's request of the id when it holds one, else the first of the other
//! collections' (list order). A request id names a request of its own collection first, so
//! a namesake in another collection is never read in its place. Whether a chained value may
//! read another collection's request found so is chain_reach's to say (chain_reach.h).
SavedRequestPlace find_saved_request_from(std::span<const CollectionSummary> collections,
                                          std::optional<std::string_view> collection_id, std::string_view request_id);

//! find_saved_request_from on the cache, a copy of the request; none without
//! `collection_id` is find_saved_request.
std::optional<SavedRequestItem> find_saved_request_in(const CollectionStore& store,
                                                      const std::optional<std::string>& collection_id,
                                                      std::string_view request_id);

//! How many registered collections hold a request with this id.
std::size_t collections_holding_request(const CollectionStore& store, std::string_view request_id);

//! Records now as the program's own last write into a collection folder.
void mark_self_write(CollectionStore& store);
//! True within 1.5 s after mark_self_write (and when the recorded time lies ahead).
bool is_recent_self_write(const CollectionStore& store);

//! Registers the summary's collection again and returns the whole list.
Result<std::vector<CollectionSummary>> refresh_collection_and_list(CollectionStore& store,
                                                                   const CollectionSummary& summary);

std::optional<CollectionRegistryEntry> find_registry_entry(const CollectionStore& store, std::string_view id);
std::vector<CollectionRegistryEntry> registry_entries(const CollectionStore& store);

void set_collection_watch(CollectionStore& store, CollectionStore::WatchDirectory watch);

//! The collection's writer lock: every operation that writes into a collection holds it
//! from choosing names to the re-read, so no other writer picks the same name in between.
//! Never hold it across a co_await.
RecordLocks::Held lock_collection_writes(CollectionStore& store, std::string_view collection_id);

}  // namespace corvanite
