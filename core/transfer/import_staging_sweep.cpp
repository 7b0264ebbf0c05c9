/*
 * Cleans up after imports that did not finish. It first records which collection ids, request ids
 * and folders the store holds, then goes through the staging folders, deletes the keychain entries
 * of what was staged, removes empty claimed folders and finally the staging folder itself. The
 * store must already hold its collections, or their entries would count as unregistered. No import
 * may be running meanwhile, because its staging folder matches by name as well.
 */
#include "core/transfer/import_staging_sweep.h"

#include <set>
#include <string>
#include <system_error>

#include "core/storage/collections_fs/collection_scan.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/storage.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

//! The keychain entries of one staged collection's owners that no registered collection
//! holds now.
void delete_staged_secrets(const SecretVault& vault, const fs::path& staged_dir, std::string_view collection_id,
                           const std::set<std::string>& registered_collections,
                           const std::set<std::string>& registered_requests) {
  // The staged files are the only list of owners used here, so when they cannot be read no entry
  // is deleted.
  const auto summary = read_collection_root(collection_id, "", "", staged_dir, CollectionFormat::Yaml);
  if (!summary) return;
  auto forget = [&vault](const SecretOwner& owner) {
    delete_auth_secrets(vault, owner);
    delete_network_secrets(vault, owner);
  };
  if (!registered_collections.contains(std::string(collection_id))) {
    forget(SecretOwner::collection(std::string(collection_id)));
    for (const CollectionFolder& folder : summary->folders) {
      forget(SecretOwner::folder(std::string(collection_id), folder.relative_path));
    }
  }
  // Requests are checked one by one, apart from the collection: an unregistered collection id can
  // still come with a request id that is registered, and that request's entries stay.
  for (const SavedRequestItem& request : summary->requests) {
    if (!registered_requests.contains(request.id)) forget(SecretOwner::request(std::string(collection_id), request.id));
  }
}

}  // namespace

bool is_import_staging_name(std::string_view name) {
  // 20 is 8 for ".import-", 8 for the middle and 4 for ".tmp". The middle characters are not
  // checked to be hex digits.
  return name.size() == 20 && name.starts_with(".import-") && name.ends_with(".tmp");
}

std::size_t sweep_import_staging(const Storage& storage, const CollectionStore& store, const fs::path& collections_dir) {
  std::set<std::string> registered_collections;
  std::set<std::string> registered_requests;
  std::set<fs::path> registered_dirs;
  for (const CollectionSummary& collection : clone_collection_list(store)) {
    registered_collections.insert(collection.id);
    registered_dirs.insert(fs::path(collection.directory_path).lexically_normal());
    for (const SavedRequestItem& request : collection.requests) registered_requests.insert(request.id);
  }
  std::size_t swept = 0;
  std::error_code ec;
  for (fs::directory_iterator it(collections_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path staging = it->path();
    std::error_code kind;
    // is_directory follows links, so links are ruled out first; otherwise the loop below would
    // walk a folder outside this directory.
    if (!is_import_staging_name(staging.filename().string()) || it->is_symlink(kind) || !it->is_directory(kind)) {
      continue;
    }
    std::error_code inner;
    for (fs::directory_iterator staged(staging, inner), done; !inner && staged != done; staged.increment(inner)) {
      const std::string slug = staged->path().filename().string();
      // The staged collection's id is its claim's: "col-" and the folder's name.
      delete_staged_secrets(storage.vault, staged->path(), "col-" + slug, registered_collections,
                            registered_requests);
      const fs::path claimed = collections_dir / slug;
      std::error_code removed;
      // A claimed folder goes only if it is unregistered and still empty; one that holds anything
      // is left alone.
      if (!registered_dirs.contains(claimed.lexically_normal()) && fs::is_directory(claimed, removed) &&
          fs::is_empty(claimed, removed)) {
        fs::remove(claimed, removed);
      }
    }
    std::error_code removed;
    // Must come last, since the steps above read the staged collections from this folder.
    fs::remove_all(staging, removed);
    ++swept;
  }
  return swept;
}

}  // namespace corvanite::transfer
