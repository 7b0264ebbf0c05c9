/*
 * Answers lookups from a shared snapshot of the collection summaries and replaces that snapshot
 * when a collection is read, fails its first read or is removed. A registration passes through the
 * registry, the folder watch and the read from disk, and a good read ends in the cache. Changes to
 * the cache copy the list under `cache_mutex`, edit the copy and swap the pointer in
 * `publish_list`, so a reader that took the pointer keeps a consistent list without holding the
 * lock. The registry, the watch callback and the time of the last own write have mutexes of their
 * own.
 */
#include "core/storage/collections_fs/collection_store.h"

#include <algorithm>

#include <fmt/format.h>

#include <system_error>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_scan.h"
#include "core/storage/collections_fs/collection_identity.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The collection's folder in the registry and watched (when it exists), then read as it
//! is listed. Nothing is created.
Result<CollectionRead<CollectionSummary>> enter_and_read_collection(CollectionStore& store, std::string_view id,
                                                                    std::string_view workspace_id,
                                                                    std::string_view name,
                                                                    const fs::path& directory_path,
                                                                    CollectionFormat format) {
  {
    // Held for the insert only, not during the read from disk. The entry stays when that read
    // fails, so `find_registry_entry` also finds collections that could not be read; a repeated id
    // replaces its earlier entry.
    std::lock_guard lock(store.registry_mutex);
    store.registry.insert_or_assign(
        std::string(id),
        CollectionRegistryEntry{std::string(id), std::string(workspace_id), std::string(name), directory_path, format});
  }
  CollectionStore::WatchDirectory watch;
  {
    // The callback is copied out and called after the lock is gone, so a slow one does not block
    // `set_collection_watch`, and one that calls it does not deadlock.
    std::lock_guard lock(store.watch_mutex);
    watch = store.watch;
  }
  // Watching starts before the read: in the other order, an edit landing between the two would be
  // neither read nor reported.
  if (watch) watch(directory_path);
  // Two results are nested here. `std::in_place` wraps the read's own result as the outer value,
  // so a file that does not parse passes through the callers' CORV_TRY and they must test the
  // inner result themselves.
  return Result<CollectionRead<CollectionSummary>>(
      std::in_place, read_collection_as_listed(store, id, workspace_id, name, directory_path, format));
}

//! Puts `list` in the cache, its chains to other collections marked by the grants kept now.
//! The caller holds the cache's mutex.
void publish_list(CollectionStore& store, std::shared_ptr<std::vector<CollectionSummary>> list) {
  // The marks are written before the pointer is stored, because from then on readers may use the
  // list without the lock. `chain_grants` is dereferenced unchecked and must not be null.
  mark_outside_chains(*list, *store.chain_grants, store.chained_request_ids, store.chained_ids_memo);
  store.cache = std::move(list);
}

}  // namespace

Result<CollectionSummary> register_collection(CollectionStore& store, std::string_view id,
                                              std::string_view workspace_id, std::string_view name,
                                              const fs::path& directory_path, CollectionFormat format) {
  auto summary = CORV_TRY(enter_and_read_collection(store, id, workspace_id, name, directory_path, format));
  // A failed read leaves the cache untouched: a collection listed before stays listed with its
  // previous summary.
  if (!summary) return make_error(CoreErrorKind::SerializationError, std::move(summary.error().message));
  return update_collection_cache(store, std::move(*summary));
}

Result<CollectionSummary> register_collection_naming_failure(CollectionStore& store, std::string_view id,
                                                             std::string_view workspace_id, std::string_view name,
                                                             const fs::path& directory_path, CollectionFormat format) {
  auto summary = CORV_TRY(enter_and_read_collection(store, id, workspace_id, name, directory_path, format));
  if (summary) return update_collection_cache(store, std::move(*summary));
  std::string message = summary.error().message;
  // Only a collection with no cached summary is listed as unreadable; one that read earlier keeps
  // its entry as it was. The message is copied beforehand since the error is moved away here.
  if (!find_collection(store, id)) {
    note_unreadable_collection(store, id, workspace_id, name, directory_path, format, std::move(summary.error()));
  }
  return make_error(CoreErrorKind::SerializationError, std::move(message));
}

void note_unreadable_collection(CollectionStore& store, std::string_view id, std::string_view workspace_id,
                                std::string_view name, const fs::path& directory_path, CollectionFormat format,
                                CollectionParseError failure) {
  std::lock_guard lock(store.cache_mutex);
  auto list = std::make_shared<std::vector<CollectionSummary>>(*store.cache);
  // Searched again although the caller above already looked: that look released the mutex, and the
  // collection may have been added since.
  auto cached = std::find_if(list->begin(), list->end(), [&](const CollectionSummary& c) { return c.id == id; });
  if (cached == list->end()) {
    CollectionSummary unread;
    unread.id = std::string(id);
    unread.workspace_id = std::string(workspace_id);
    unread.name = std::string(name);
    unread.directory_path = collection_path_text(directory_path);
    unread.format = format;
    cached = list->insert(list->end(), std::move(unread));
  }
  // Replaces earlier reports, so repeated failures leave one entry instead of piling up.
  cached->unreadable_files.assign(1, std::move(failure));
  publish_list(store, std::move(list));
}

namespace {

//! A request file that read before and does not read now (a half-saved edit, a typo made
//! in another editor) keeps its last good state in the list, beside the report of why it
//! does not read: it comes back as it was, or as fixed, at the next good read.
void keep_last_good_requests(const CollectionSummary& cached, CollectionSummary& summary) {
  bool kept = false;
  for (const CollectionParseError& left_out : summary.unreadable_files) {
    for (const SavedRequestItem& request : cached.requests) {
      // Matched by path, since a file that does not read yields no request to compare ids with. A
      // request whose file is gone, not unreadable, matches no report and drops out of the list.
      if (request.file_path != left_out.file_path) continue;
      summary.requests.push_back(request);
      kept = true;
    }
  }
  if (kept) {
    // Kept requests were appended at the end and go back to their place by file name: with a and c
    // read and b kept, [a, c, b] becomes [a, b, c].
    std::stable_sort(summary.requests.begin(), summary.requests.end(),
                     [](const auto& a, const auto& b) { return a.file_name < b.file_name; });
  }
}

}  // namespace

CollectionSummary update_collection_cache(CollectionStore& store, CollectionSummary summary) {
  std::lock_guard lock(store.cache_mutex);
  auto list = std::make_shared<std::vector<CollectionSummary>>(*store.cache);
  CollectionSummary* placed = nullptr;
  for (auto& cached : *list) {
    if (cached.id == summary.id) {
      // Must run before the assignment below, which overwrites the old requests it copies from.
      keep_last_good_requests(cached, summary);
      cached = std::move(summary);
      placed = &cached;
      break;
    }
  }
  if (placed == nullptr) placed = &list->emplace_back(std::move(summary));
  const std::size_t at = static_cast<std::size_t>(placed - list->data());
  // The pointer is copied, not moved, because the next line still reads through `list`. The
  // summary returned from there carries the chain marks set during publishing, which the one
  // passed in lacked.
  publish_list(store, list);
  return (*list)[at];
}

std::vector<CollectionSummary> clone_collection_list(const CollectionStore& store) {
  std::lock_guard lock(store.cache_mutex);
  return *store.cache;
}

std::shared_ptr<const std::vector<CollectionSummary>> share_collection_list(const CollectionStore& store) {
  std::lock_guard lock(store.cache_mutex);
  return store.cache;
}

void remove_cached_collection(CollectionStore& store, std::string_view collection_id) {
  std::lock_guard lock(store.cache_mutex);
  auto list = std::make_shared<std::vector<CollectionSummary>>(*store.cache);
  std::erase_if(*list, [&](const CollectionSummary& cached) { return cached.id == collection_id; });
  publish_list(store, std::move(list));
}

std::shared_ptr<const ChainGrants> share_chain_grants(const CollectionStore& store) {
  std::lock_guard lock(store.cache_mutex);
  return store.chain_grants;
}

void set_chain_grants(CollectionStore& store, ChainGrants grants) {
  std::lock_guard lock(store.cache_mutex);
  store.chain_grants = std::make_shared<const ChainGrants>(std::move(grants));
  // The grants are stored first, as `publish_list` marks by them, and both change under one lock,
  // so no reader finds new grants beside old marks. A fresh copy is marked because readers may
  // still share the current list.
  publish_list(store, std::make_shared<std::vector<CollectionSummary>>(*store.cache));
}

Result<CollectionSummary> find_collection(const CollectionStore& store, std::string_view id) {
  {
    const auto list = share_collection_list(store);
    for (const auto& cached : *list) {
      if (cached.id == id) return cached;
    }
  }
  return make_error(CoreErrorKind::NotFound, fmt::format("Collection '{}' not found", shortened_for_message(id)));
}

bool path_stays_inside(const fs::path& root, const fs::path& target) {
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path real_target = fs::weakly_canonical(target, ec);
  if (ec) return false;
  // Both paths have their links resolved, so a link inside the root that leads elsewhere counts as
  // outside. For root /d/c, the target /d/c/a/../b gives "b" and passes, while /d/cx gives "../cx"
  // and fails; the root itself gives "." and passes. Comparing the whole first component lets a
  // folder named "..x" through. An empty result means no relative path exists, as between two
  // drives.
  const fs::path rel = real_target.lexically_relative(real_root);
  if (rel.empty()) return false;
  const auto first = rel.begin();
  return first == rel.end() || *first != "..";
}

Result<fs::path> resolve_folder_dir(const CollectionSummary& summary, std::string_view folder_path) {
  const fs::path relative = CORV_TRY(resolve_folder_path(folder_path));
  const fs::path root(summary.directory_path);
  const fs::path dir = root / relative;
  std::error_code ec;
  // `is_directory` follows links, so the second test is what stops a linked folder outside the
  // collection. Both failures give the same NotFound.
  if (fs::is_directory(dir, ec) && path_stays_inside(root, dir)) return dir;
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Folder '{}' does not exist in '{}'", shortened_for_message(folder_path),
                                shortened_for_message(summary.name)));
}

std::optional<SavedRequestItem> find_saved_request(const CollectionStore& store, std::string_view request_id) {
  const auto list = share_collection_list(store);
  for (const auto& collection : *list) {
    for (const auto& request : collection.requests) {
      if (request.id == request_id) return request;
    }
  }
  return std::nullopt;
}

// The named collection is preferred, not required: if it is unknown or lacks the request, the
// first collection in list order that holds it answers. With r1 in A and B, asking for B gives
// B's, asking for C or for none gives A's. The pointers returned point into `collections` and live
// no longer than it.
SavedRequestPlace find_saved_request_from(std::span<const CollectionSummary> collections,
                                          std::optional<std::string_view> collection_id, std::string_view request_id) {
  const auto request_in = [request_id](const CollectionSummary& collection) -> const SavedRequestItem* {
    for (const auto& request : collection.requests) {
      if (request.id == request_id) return &request;
    }
    return nullptr;
  };
  if (collection_id) {
    for (const auto& collection : collections) {
      if (collection.id != *collection_id) continue;
      if (const SavedRequestItem* request = request_in(collection)) return {&collection, request};
    }
  }
  for (const auto& collection : collections) {
    if (const SavedRequestItem* request = request_in(collection)) return {&collection, request};
  }
  return {};
}

std::optional<SavedRequestItem> find_saved_request_in(const CollectionStore& store,
                                                      const std::optional<std::string>& collection_id,
                                                      std::string_view request_id) {
  // Held until the return, since `place` points into this list; the caller gets a copy.
  const auto list = share_collection_list(store);
  const SavedRequestPlace place = find_saved_request_from(*list, collection_id, request_id);
  if (!place.request) return std::nullopt;
  return *place.request;
}

std::size_t collections_holding_request(const CollectionStore& store, std::string_view request_id) {
  std::size_t holding = 0;
  const auto list = share_collection_list(store);
  for (const auto& collection : *list) {
    // Adds true as 1, so a collection counts once even if it lists the id twice.
    holding += std::any_of(collection.requests.begin(), collection.requests.end(),
                           [&](const SavedRequestItem& request) { return request.id == request_id; });
  }
  return holding;
}

void mark_self_write(CollectionStore& store) {
  std::lock_guard lock(store.self_write_mutex);
  store.last_self_write = std::chrono::steady_clock::now();
}

bool is_recent_self_write(const CollectionStore& store) {
  std::lock_guard lock(store.self_write_mutex);
  const auto now = std::chrono::steady_clock::now();
  // A write at 10.0 s is recent at 11.4 s and no longer at 11.5 s, the comparison being strict.
  // The steady clock keeps changes of the system time out of this. One stamp serves all
  // collections of the store.
  return store.last_self_write > now || now - store.last_self_write < std::chrono::milliseconds(1500);
}

Result<std::vector<CollectionSummary>> refresh_collection_and_list(CollectionStore& store,
                                                                   const CollectionSummary& summary) {
  // Reads the collection from disk again; a failure is returned instead of the list, and the cache
  // stays as it was.
  CORV_TRY(register_collection(store, summary.id, summary.workspace_id, summary.name, fs::path(summary.directory_path),
                               summary.format));
  return clone_collection_list(store);
}

std::optional<CollectionRegistryEntry> find_registry_entry(const CollectionStore& store, std::string_view id) {
  std::lock_guard lock(store.registry_mutex);
  auto it = store.registry.find(std::string(id));
  if (it == store.registry.end()) return std::nullopt;
  return it->second;
}

std::vector<CollectionRegistryEntry> registry_entries(const CollectionStore& store) {
  std::lock_guard lock(store.registry_mutex);
  std::vector<CollectionRegistryEntry> out;
  for (const auto& [id, entry] : store.registry) out.push_back(entry);
  return out;
}

void set_collection_watch(CollectionStore& store, CollectionStore::WatchDirectory watch) {
  // Takes effect for later registrations; folders already registered are not passed to the new
  // callback here.
  std::lock_guard lock(store.watch_mutex);
  store.watch = std::move(watch);
}

RecordLocks::Held lock_collection_writes(CollectionStore& store, std::string_view collection_id) {
  // None of the functions above takes this lock, so code that changes a collection's files has to
  // ask for it itself.
  return store.writers.lock(collection_id);
}

}  // namespace corvanite
