#pragma once
// Keeping the collection cache in step with the folders on disk. The folder watcher
// reports every change below a registered collection; changes to collection documents
// (and overflows of the kernel's queue) are folded into bursts, each burst leads to one
// reload of every registered collection, and the resulting event goes to every
// subscriber. A reload within 1.5 s of the program's own write is reported as its own.

#include <filesystem>
#include <optional>

#include "core/platform/file_watcher.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync_event.h"

namespace corvanite {

//! Creates the store's reload coalescer and folder watcher, and lets registration ask
//! the watcher for each collection folder. Without inotify the store has no watcher and
//! works without live updates.
void start_collection_watcher(CollectionStore& store);

//! The watcher's handler: a create, modify or remove of a collection document, or an
//! overflow of the kernel's queue, asks the coalescer for a reload. Anything else is
//! dropped.
void handle_collection_fs_event(CollectionStore& store, const FsEvent& event);

//! Reads every registered collection again and updates the cache. A collection that
//! fails to read keeps its cached summary and makes the event "parse_error" (the last
//! failure of the pass); otherwise "updated", naming `changed` when given.
CollectionSyncEvent reload_collection_cache(CollectionStore& store,
                                            const std::optional<std::filesystem::path>& changed = std::nullopt);

//! One burst's reload: reload_collection_cache, the program's own write recognised,
//! and the event sent to every subscriber.
void sync_collections_after_change(CollectionStore& store, const std::filesystem::path& first_changed);

//! Appends a subscriber; it receives every later event until its delivery fails.
void subscribe_collection_sync(CollectionStore& store, CollectionSyncSink sink);

//! Gives each subscriber, in subscription order, its own copy of the event; those whose
//! delivery fails are dropped.
void publish_collection_sync_event(CollectionStore& store, const CollectionSyncEvent& event);

//! Stops watching a collection folder (as it was registered); no-op without a watcher.
void stop_watching_collection_dir(CollectionStore& store, const std::filesystem::path& directory);

}  // namespace corvanite
