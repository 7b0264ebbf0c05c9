/*
 * Carries out edits of one registered collection, each under that collection's write lock from the
 * lookup to the returned list, so that two edits of it do not interleave. Edits of the manifest
 * share one order: check the folder, read the manifest, change it in memory, announce the write to
 * the store, write the file, then bring the listing up to date. Keychain entries are added before
 * the manifest that names them is written and deleted only after it, so a failure in between
 * leaves no manifest pointing at a deleted secret.
 */
#include "core/storage/collections_fs/collection_edits.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <string>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_sync.h"
#include "core/storage/collections_fs/collection_write_checks.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/inherited_network_secrets.h"
#include "core/storage/collections_fs/collection_forget.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! Runs one statement on the registry table with the collection id as ?1 (and `name` as
//! ?2 when given).
Status run_registry_statement(const Storage& storage, const char* sql, std::string_view id,
                              std::optional<std::string_view> name = std::nullopt) {
  // The guard holds the database only for this one statement; it is released on return, so callers
  // do their file work without it.
  auto guard = CORV_TRY(lock_db(storage));
  try {
    SQLite::Statement statement(guard.db(), sql);
    statement.bind(1, std::string(id));
    if (name) statement.bind(2, std::string(*name));
    // An id that matches no row is not an error: the statement runs, changes nothing and the
    // result is success.
    statement.exec();
  } catch (const std::exception& e) {
    return std::unexpected(storage_error_from_sqlite(e));
  }
  return {};
}

Result<DiskCollectionManifest> read_manifest_of(const CollectionSummary& collection) {
  return read_collection_manifest(fs::path(collection.directory_path), collection.id, collection.name,
                                  collection.format);
}

}  // namespace

Result<std::vector<CollectionSummary>> remove_collection(const Storage& storage, CollectionStore& store,
                                                         std::string_view collection_id) {
  // Taken before the lookup, so that the collection found is still the current one when it is
  // acted on.
  auto held = lock_collection_writes(store, collection_id);
  CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(forget_collection(storage, store, collection_id, WhenRowStays::Stop, IdFolderRecord::Keep));
  return clone_collection_list(store);
}

Result<std::vector<CollectionSummary>> rename_collection(const Storage& storage, CollectionStore& store,
                                                         std::string_view collection_id,
                                                         std::string_view new_name) {
  // Trimmed before the check, so a name of blanks only is refused like an empty one, before any
  // lock is taken. The trimmed text is what gets stored everywhere.
  const std::string name(trim_unicode_whitespace(new_name));
  if (name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Collection name cannot be empty");
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  DiskCollectionManifest manifest = CORV_TRY(read_manifest_of(collection));
  manifest.name = name;
  // The registry first: a database another program holds refuses it before the manifest
  // changes, so that a rename tried again finds everything as it was.
  constexpr const char* kRenameSql = "UPDATE collections_registry SET name = ?2 WHERE id = ?1";
  CORV_TRY(run_registry_statement(storage, kRenameSql, collection.id, name));
  // Comes before the file is touched, so the store already knows of the write by the time the
  // change can be noticed.
  mark_self_write(store);
  // The row already carries the new name, so a failed write puts the old one back. The result of
  // that second statement is ignored: the caller gets the error of the manifest write, which is
  // what stopped the rename.
  if (auto written = rewrite_collection_manifest(fs::path(collection.directory_path), manifest); !written) {
    (void)run_registry_statement(storage, kRenameSql, collection.id, collection.name);
    return std::unexpected(std::move(written).error());
  }
  {
    // Held just for this assignment and released before register_collection, which is handed the
    // same store. An entry that is no longer there is skipped, not created.
    std::lock_guard lock(store.registry_mutex);
    if (auto it = store.registry.find(collection.id); it != store.registry.end()) it->second.name = name;
  }
  CORV_TRY(register_collection(store, collection.id, collection.workspace_id, name, fs::path(collection.directory_path),
                               collection.format));
  return clone_collection_list(store);
}

Result<std::vector<CollectionSummary>> set_collection_auth(const Storage& storage, CollectionStore& store,
                                                           std::string_view collection_id,
                                                           std::optional<AuthConfig> auth) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  DiskCollectionManifest manifest = CORV_TRY(read_manifest_of(collection));
  const SecretOwner owner = SecretOwner::collection(collection.id);
  // `inherit` is stored as no auth section at all, so there is a single form for a collection
  // without auth of its own.
  const bool clearing = !auth || auth->type == AuthType::Inherit;
  // Copied before the manifest changes: after the write, the old settings are compared with the
  // new ones to find the keychain entries no longer needed.
  const std::optional<AuthConfig> before = manifest.auth;
  if (clearing) {
    manifest.auth.reset();
  } else {
    // Has to run before `auth` is moved into the manifest, so that the file is written from the
    // version whose secrets are in the keychain. If it fails, the manifest on disk is untouched.
    CORV_TRY(externalize_auth_secrets(storage.vault, *auth, owner));
    manifest.auth = std::move(auth);
  }
  mark_self_write(store);
  CORV_TRY(rewrite_collection_manifest(fs::path(collection.directory_path), manifest));
  // Only now: a manifest that failed to be written still names these entries.
  if (clearing) delete_auth_secrets(storage.vault, owner);
  else delete_superseded_auth_secrets(storage.vault, before, *manifest.auth, owner);
  return refresh_collection_and_list(store, collection);
}

Result<std::vector<CollectionSummary>> set_collection_network(const Storage& storage, CollectionStore& store,
                                                              std::string_view collection_id,
                                                              std::optional<NetworkSettings> network) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  DiskCollectionManifest manifest = CORV_TRY(read_manifest_of(collection));
  const SecretOwner owner = SecretOwner::collection(collection.id);
  if (network) {
    // Inherited secrets are copied to this collection first, then its own are moved into the
    // keychain; both work on the settings in place, so the manifest gets the result of the two
    // steps.
    CORV_TRY(copy_inherited_network_secrets(storage, collection, *network, owner));
    CORV_TRY(move_network_secrets_of_owner(storage.vault, *network, owner));
  }
  // None passes straight through and removes the network section; the cleanup below then runs with
  // no settings in use.
  manifest.network = std::move(network);
  mark_self_write(store);
  CORV_TRY(rewrite_collection_manifest(fs::path(collection.directory_path), manifest));
  // Only now: a manifest that failed to be written still names these entries.
  delete_unused_network_secrets(storage.vault, manifest.network, owner);
  return refresh_collection_and_list(store, collection);
}

}  // namespace corvanite
