#include "core/storage/collections_fs/collection_sync.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/storage/collections_fs/collection_scan.h"
#include "core/storage/collections_fs/collection_identity.h"
#include "core/storage/collections_fs/secret_entry_follow.h"
#include "core/storage/collections_fs/sync_paths.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

std::string slash_path(const fs::path& path) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

void start_collection_watcher(CollectionStore& store) {
  store.coalescer =
      std::make_unique<ReloadCoalescer>([&store](const fs::path& first) { sync_collections_after_change(store, first); });
  auto watcher = FileWatcher::create([&store](const FsEvent& event) { handle_collection_fs_event(store, event); });
  if (!watcher) return;
  store.watcher = std::move(*watcher);
  set_collection_watch(store, [w = store.watcher.get()](const fs::path& dir) { (void)w->watch_recursive(dir); });
}

void handle_collection_fs_event(CollectionStore& store, const FsEvent& event) {
  if (!store.coalescer || event.paths.empty()) return;
  if (event.kind == FsEventKind::Rescan) {
    store.coalescer->changed(event.paths.front());
    return;
  }
  if (std::any_of(event.paths.begin(), event.paths.end(), qualifies_for_reload)) {
    store.coalescer->changed(event.paths.front());
  }
}

CollectionSyncEvent reload_collection_cache(CollectionStore& store, const std::optional<fs::path>& changed) {
  std::string first_id;
  std::optional<CollectionParseError> failure;
  const std::string changed_text = changed ? slash_path(*changed) : std::string();
  // A reload of everything looks at the keychain again first, outside every lock: the
  // listings mark from what it holds and ask it nothing themselves.
  if (!changed && store.vault && store.vault->index && store.vault->store) {
    (void)store.vault->index->refresh(*store.vault->store, store.vault->service);
  }
  std::vector<FollowedRequestFile> followed;
  for (const auto& listed : registry_entries(store)) {
    // Under the collection's writer lock: a command that writes into the collection reads it
    // again before it lets go, so this read either lands before that command's or sees its
    // work, and never puts an older state (or a collection removed meanwhile) back.
    auto held = lock_collection_writes(store, listed.id);
    const auto entry = find_registry_entry(store, listed.id);
    if (!entry) continue;
    const auto cached = find_collection(store, entry->id);
    auto summary = read_collection_as_listed(store, entry->id, entry->workspace_id, entry->name,
                                             entry->directory_path, entry->format);
    // A folder that is back (moved back, a branch that has it checked out) is watched again.
    if (summary && cached && cached->folder_missing && !summary->folder_missing) {
      CollectionStore::WatchDirectory watch;
      {
        std::lock_guard lock(store.watch_mutex);
        watch = store.watch;
      }
      if (watch) watch(entry->directory_path);
    }
    if (!summary) {
      // A listed collection shows the file that failed, as at start-up, not the last read
      // as if it were current. One not listed yet is added once it reads.
      if (find_collection(store, entry->id)) {
        note_unreadable_collection(store, entry->id, entry->workspace_id, entry->name, entry->directory_path,
                                   entry->format, summary.error());
      }
      failure = std::move(summary.error());
      continue;
    }
    if (first_id.empty()) first_id = entry->id;
    if (cached) {
      for (FollowedRequestFile& one : followed_request_files(*cached, *summary)) followed.push_back(std::move(one));
    }
    // A file left out of a collection that still reads is reported when it is the one that
    // changed (or on a reload of everything), not on every later change of another file.
    for (const CollectionParseError& left_out : summary->unreadable_files) {
      if (!changed || left_out.file_path == changed_text) {
        if (!failure) failure = left_out;
        break;
      }
    }
    update_collection_cache(store, std::move(*summary));
  }
  // With no collection's lock held: the entries of requests seen renamed follow their files,
  // and the listings are marked again once they moved.
  if (store.vault && !followed.empty()) (void)follow_request_entries(*store.vault, store, followed);
  CollectionSyncEvent event;
  event.collections = clone_collection_list(store);
  if (failure) {
    event.kind = std::string(kSyncParseError);
    event.collection_id = std::move(failure->collection_id);
    event.file_path = std::move(failure->file_path);
    event.message = std::move(failure->message);
    event.line = failure->line;
    event.column = failure->column;
    return event;
  }
  event.kind = std::string(kSyncUpdated);
  event.collection_id = std::move(first_id);
  if (changed) {
    event.file_path = slash_path(*changed);
    event.message = fmt::format("Synced external changes from '{}'", event.file_path);
  } else {
    event.message = "Collections synchronized with disk";
  }
  return event;
}

void sync_collections_after_change(CollectionStore& store, const fs::path& first_changed) {
  auto event = reload_collection_cache(store, first_changed);
  if (is_recent_self_write(store)) mark_as_self_write(event);
  publish_collection_sync_event(store, event);
}

void subscribe_collection_sync(CollectionStore& store, CollectionSyncSink sink) {
  std::lock_guard lock(store.subscribers_mutex);
  store.subscribers.push_back(std::make_shared<CollectionSyncSink>(std::move(sink)));
}

void publish_collection_sync_event(CollectionStore& store, const CollectionSyncEvent& event) {
  std::vector<std::shared_ptr<CollectionSyncSink>> sinks;
  {
    std::lock_guard lock(store.subscribers_mutex);
    sinks = store.subscribers;
  }
  std::vector<std::shared_ptr<CollectionSyncSink>> failed;
  for (const auto& sink : sinks) {
    if (!(*sink)(event)) failed.push_back(sink);
  }
  if (failed.empty()) return;
  {
    std::lock_guard lock(store.subscribers_mutex);
    std::erase_if(store.subscribers, [&](const auto& sink) {
      return std::find(failed.begin(), failed.end(), sink) != failed.end();
    });
  }
  // The failed sinks (and the channels they hold) go here, outside the lock.
  sinks.clear();
  failed.clear();
}

void stop_watching_collection_dir(CollectionStore& store, const fs::path& directory) {
  if (store.watcher) store.watcher->unwatch(directory);
}

}  // namespace corvanite
