/*
 * Creates, renames, moves, duplicates and deletes the folders of a collection and sets their auth
 * and network sections. Each edit takes the collection's write lock, looks the collection up under
 * it, checks the folder, changes the disk, and returns the refreshed list of collections. Folder
 * secrets are keyed by the folder's path, so an edit that changes a path must also carry or copy
 * keychain entries. Entries are added before the manifest that names them is written, and old ones
 * are deleted only after the disk change succeeded, so a failed write does not leave a manifest
 * naming deleted entries.
 */
#include "core/storage/collections_fs/folder_edits.h"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_scan.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_write_checks.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/inherited_network_secrets.h"
#include "core/storage/collections_fs/folder_copy.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/request_secret_entries.h"
#include "core/storage/collections_fs/secret_entry_follow.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! A folder of the collection: its directory and its path as the collection lists it
//! (`a/b`, whatever blanks or `/` the argument had around it).
struct FolderAt {
  fs::path directory;
  std::string path;
};

bool is_absent_or_blank(const std::optional<std::string>& text) { return !text || trim_unicode_whitespace(*text).empty(); }

bool toml_collection(const CollectionSummary& collection) { return collection.format == CollectionFormat::Toml; }

// `a/b/c` gives `c`; a path without a slash is its own last segment.
std::string last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// `a/b/c` gives `a/b`; a top-level folder such as `a` gives the empty string, which stands for the
// collection's root throughout.
std::string parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

//! A folder of the collection, refused when a manifest above it does not read: the folder
//! is then not listed, and neither would be what an edit leaves of it.
Result<FolderAt> folder_at(const CollectionSummary& collection, std::string_view folder_path) {
  CORV_TRY(check_collection_folder_exists(collection));
  fs::path directory = CORV_TRY(resolve_folder_dir(collection, folder_path));
  FolderAt folder{std::move(directory), CORV_TRY(resolve_folder_path(folder_path)).generic_string()};
  // Only the path above the folder is checked here; callers that need the folder's own manifest
  // read it themselves.
  CORV_TRY(check_folder_path_reads(collection.id, fs::path(collection.directory_path), parent_of(folder.path)));
  return folder;
}

bool is_same_or_below(std::string_view path, std::string_view folder) {
  // The character after the prefix must be a slash: `a/b` lies below `a`, but `ab` does not,
  // although it starts with the same letter.
  return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                            path[folder.size()] == '/');
}

Result<DiskFolderManifest> read_manifest(const fs::path& directory, const CollectionSummary& collection) {
  auto manifest = read_folder_manifest(directory, collection.id);
  if (!manifest) return make_error(CoreErrorKind::SerializationError, manifest.error().message);
  return std::move(*manifest);
}

//! The moved folder at `directory` (once `old_path`, now `new_path`) and every folder
//! below it take their folder-scope secrets along: copies under the new path's ids, the
//! manifest rewritten (in its own file's format) to name them, then the old path's entries
//! deleted, so that a new folder at the old path can neither overwrite nor delete them.
Status move_folder_secrets(const Storage& storage, const CollectionSummary& collection, const fs::path& directory,
                           const std::string& old_path, const std::string& new_path) {
  const SecretVault& vault = storage.vault;
  // Taken for the old path although the directory has already been moved: the entries are still
  // stored under that path's ids.
  const SecretOwner from = folder_secret_owner(collection, old_path);
  DiskFolderManifest manifest = CORV_TRY(read_manifest(directory, collection));
  // A manifest without either section names no secret, so it is not rewritten.
  if (manifest.auth || manifest.network) {
    auto file = find_folder_manifest(directory);
    auto extension = file ? folded_extension(file_name_text(*file).value_or(std::string())) : std::nullopt;
    // The file's own extension decides, so a YAML manifest in a TOML collection stays YAML; the
    // collection's format counts only when there is no manifest file.
    const bool toml = file ? extension == "toml" : toml_collection(collection);
    const SecretOwner to = SecretOwner::folder(collection.id, new_path).written_to(folder_manifest_below(new_path, toml));
    if (manifest.auth) CORV_TRY(copy_keychain_refs(vault, *manifest.auth, from, to));
    if (manifest.network) CORV_TRY(copy_network_secrets(vault, *manifest.network, from, to));
    // Comes after the copies and before the deletions below, so the manifest on disk names
    // existing entries at each step.
    CORV_TRY(write_folder_manifest(directory, toml, manifest));
  }
  // Those of the path a folder renamed outside had stay: a branch may have it there.
  delete_auth_secrets(vault, SecretOwner::folder(collection.id, old_path));
  delete_network_secrets(vault, SecretOwner::folder(collection.id, old_path));

  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::unexpected(file_operation_error("read folder", directory, ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code kind_error;
    // The directory test follows links, so links need a test of their own; otherwise the walk
    // could leave the moved folder. An entry whose kind cannot be read is passed over.
    if (!it->is_directory(kind_error) || it->is_symlink(kind_error)) continue;
    const std::string name = file_name_text(it->path()).value_or(std::string());
    if (name.empty() || is_hidden_entry_name(name)) continue;
    // The old path is extended too, although nothing is there on disk any more: it is the key to
    // the subfolder's entries. Moving `a` into `x` handles its child `b` as `a/b` and `x/a/b`.
    CORV_TRY(move_folder_secrets(storage, collection, it->path(), fmt::format("{}/{}", old_path, name),
                                 fmt::format("{}/{}", new_path, name)));
  }
  // A failed increment ends the loop as if the directory were finished, so the error has to be
  // looked at here.
  if (ec) return std::unexpected(file_operation_error("read folder", directory, ec));
  return {};
}

}  // namespace

Result<std::vector<CollectionSummary>> create_folder(CollectionStore& store, std::string_view collection_id,
                                                     std::optional<std::string> parent_path, std::string_view name) {
  const std::string display_name(trim_unicode_whitespace(name));
  if (display_name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Folder name cannot be empty");
  // Taken before the lookup and held until the function returns, so the summary is read and the
  // disk changed under the same lock.
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  // An absent or blank parent means the collection's own directory, with the empty string as its
  // path.
  const fs::path parent =
      is_absent_or_blank(parent_path) ? fs::path(collection.directory_path) : CORV_TRY(resolve_folder_dir(collection,
               *parent_path));
  const std::string parent_rel =
      is_absent_or_blank(parent_path) ? std::string() : CORV_TRY(resolve_folder_path(*parent_path)).generic_string();
  // Refuses a parent below a manifest that does not read, since the new folder would not be
  // listed.
  CORV_TRY(check_folder_path_reads(collection.id, fs::path(collection.directory_path), parent_rel));
  // The directory name is derived from the display name and made unique among the parent's
  // entries; the manifest keeps the name as typed, apart from surrounding blanks.
  const std::string dir_name = unique_path_in_dir(parent, folder_dir_name(display_name));
  DiskFolderManifest manifest;
  manifest.name = display_name;
  mark_self_write(store);
  CORV_TRY(write_folder_manifest(parent / dir_name, toml_collection(collection), manifest));
  return refresh_collection_and_list(store, collection);
}

// Changes only the display name in the manifest. The directory and the folder's path stay, so the
// secrets keyed by that path and the requests below need no change.
Result<std::vector<CollectionSummary>> rename_folder(CollectionStore& store, std::string_view collection_id,
                                                     std::string_view folder_path, std::string_view new_name) {
  const std::string display_name(trim_unicode_whitespace(new_name));
  if (display_name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Folder name cannot be empty");
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const FolderAt folder = CORV_TRY(folder_at(collection, folder_path));
  // The manifest is read and modified rather than built anew, so its `network` and `auth` sections
  // survive the rename.
  DiskFolderManifest manifest = CORV_TRY(read_manifest(folder.directory, collection));
  manifest.name = display_name;
  mark_self_write(store);
  CORV_TRY(write_folder_manifest(folder.directory, toml_collection(collection), manifest));
  return refresh_collection_and_list(store, collection);
}

Result<std::vector<CollectionSummary>> move_folder(const Storage& storage, CollectionStore& store,
                                                   std::string_view collection_id,
                                                   std::string_view folder_path,
                                                   std::optional<std::string> target_parent) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const FolderAt folder = CORV_TRY(folder_at(collection, folder_path));
  const std::string target(target_parent ? trim_unicode_whitespace(*target_parent) : std::string_view());
  std::string target_path;  // as the collection lists it; empty: the root
  if (!target.empty()) {
    // Compared as given and, below, in resolved form. The first catches a target that does not
    // resolve, the second one that is only spelled differently; either way the refusal comes
    // before a resolving error is returned.
    const bool below = is_same_or_below(target, folder_path);
    auto normal = resolve_folder_path(target);
    if (below || (normal && is_same_or_below(normal->generic_string(), folder.path))) {
      return make_error(CoreErrorKind::InvalidConfig, "A folder cannot be moved into itself or one of its sub-folders");
    }
    target_path = CORV_TRY(std::move(normal)).generic_string();
  }
  // The folder is already there: moving `a/b` to `a` changes nothing. Without this early return
  // the unique name search would find the folder itself in the way and rename it.
  if (target_path == parent_of(folder.path)) return clone_collection_list(store);
  // Both refusals come before the first change on disk, since moving a folder removes it from its
  // present place.
  CORV_TRY(refuse_removing_what_another_lists(store, collection.id, folder.directory));
  CORV_TRY(refuse_removing_engine_data(store.data_dir, folder.directory));
  const fs::path target_dir =
      target.empty() ? fs::path(collection.directory_path) : CORV_TRY(resolve_folder_dir(collection, target));
  CORV_TRY(check_folder_path_reads(collection.id, fs::path(collection.directory_path), target_path));
  const std::string dir_name = unique_path_in_dir(target_dir, last_segment(folder.path));
  // The path the collection will list, built from the name actually chosen, which can differ from
  // the old last segment when the target already holds that name.
  const std::string new_path = target_path.empty() ? dir_name : fmt::format("{}/{}", target_path, dir_name);

  mark_self_write(store);
  std::error_code ec;
  fs::rename(folder.directory, target_dir / dir_name, ec);
  // Returning here leaves the secrets under the old path, where the unmoved folder's manifest
  // still names them.
  if (ec) return std::unexpected(file_operation_error("move folder", folder.directory, ec));
  // Must follow the rename: it reads and rewrites the manifests at their new place.
  CORV_TRY(move_folder_secrets(storage, collection, target_dir / dir_name, folder.path, new_path));
  auto listed = CORV_TRY(refresh_collection_and_list(store, collection));
  // The requests below keep their ids; their entries follow their files.
  for (const CollectionSummary& after : listed) {
    if (after.id != collection.id) continue;
    // `collection` is the summary from before the move and `after` the one just read; comparing
    // the two shows which request files moved. When this reports true, `listed` is out of date and
    // the list is taken from the store again.
    if (follow_request_entries(storage.vault, store, followed_request_files(collection, after))) {
      return clone_collection_list(store);
    }
  }
  return listed;
}

Result<std::vector<CollectionSummary>> duplicate_folder(const Storage& storage, CollectionStore& store,
                                                        std::string_view collection_id,
                                                        std::string_view folder_path) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const FolderAt folder = CORV_TRY(folder_at(collection, folder_path));
  const fs::path parent = folder.directory.parent_path();
  // The copy is placed beside its source: `a/b` becomes `a/b-copy`, or another free name if that
  // one is taken.
  const std::string dir_name = unique_path_in_dir(parent, fmt::format("{}-copy", last_segment(folder.path)));
  const fs::path destination = parent / dir_name;
  const std::string parent_path = parent_of(folder.path);
  const std::string new_path = parent_path.empty() ? dir_name : fmt::format("{}/{}", parent_path, dir_name);

  mark_self_write(store);
  CORV_TRY(copy_dir_recursive(folder.directory, destination));
  DiskFolderManifest manifest = CORV_TRY(read_manifest(destination, collection));
  // The name shown to the user is preferred over the directory name. A folder `a/users` listed as
  // `User API` gets the copy name `User API Copy`; if it is not in the summary, the name is `users
  // Copy`.
  std::string display_name = last_segment(folder.path);
  for (const auto& cached : collection.folders) {
    if (cached.relative_path == folder.path) {
      display_name = cached.name;
      break;
    }
  }
  manifest.name = fmt::format("{} Copy", display_name);
  // Written before the tree is renewed, because that step reads the manifest from disk again and
  // writes it back with the new secret references; in the other order this write would undo them.
  CORV_TRY(write_folder_manifest(destination, toml_collection(collection), manifest));
  CORV_TRY(copy_folder_tree(storage, collection, destination, folder.path, new_path));
  return refresh_collection_and_list(store, collection);
}

Result<std::vector<CollectionSummary>> delete_folder(const Storage& storage, CollectionStore& store,
                                                     std::string_view collection_id,
                                                     std::string_view folder_path) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const FolderAt folder = CORV_TRY(folder_at(collection, folder_path));
  // Removing a part of what another collection lists would leave it listed with its
  // files gone, and the keychain entries of its requests (the same ids) deleted with them.
  CORV_TRY(refuse_removing_what_another_lists(store, collection.id, folder.directory));
  CORV_TRY(refuse_removing_engine_data(store.data_dir, folder.directory));
  // What the tree held as the collection was last read.
  std::set<std::string> deleted_files;
  // Collected before the removal, since afterwards neither the files nor the refreshed summary can
  // tell which entries belonged to the folder.
  std::vector<std::string> request_ids;
  for (const auto& request : collection.requests) {
    // A request without a folder path lies at the root and is never part of the deleted tree.
    if (request.folder_path && is_same_or_below(*request.folder_path, folder.path)) {
      // The whole set is complete before the first entry is deleted and goes along with each id,
      // so a file removed in this same edit can be told from one that remains.
      deleted_files.insert(request.file_path);
      request_ids.push_back(request.id);
    }
  }
  // Includes the folder itself, because an equal path counts as a match.
  std::vector<std::string> folder_paths;
  for (const auto& cached : collection.folders) {
    if (is_same_or_below(cached.relative_path, folder.path)) folder_paths.push_back(cached.relative_path);
  }

  mark_self_write(store);
  std::error_code ec;
  fs::remove_all(folder.directory, ec);
  if (ec) return std::unexpected(file_operation_error("delete folder", folder.directory, ec));
  // The keychain only once the tree is gone: a failed removal keeps what its files name.
  for (const auto& id : request_ids) delete_request_secrets(storage.vault, store, collection.id, id, deleted_files);
  for (const auto& path : folder_paths) {
    delete_auth_secrets(storage.vault, SecretOwner::folder(collection.id, path));
  }
  return refresh_collection_and_list(store, collection);
}

Result<std::vector<CollectionSummary>> set_folder_auth(const Storage& storage, CollectionStore& store,
                                                       std::string_view collection_id,
                                                       std::string_view folder_path, std::optional<AuthConfig> auth) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const FolderAt folder = CORV_TRY(folder_at(collection, folder_path));
  DiskFolderManifest manifest = CORV_TRY(read_manifest(folder.directory, collection));
  // A manifest with a blank name gets the directory's name, so that saving a section does not
  // write a nameless folder.
  if (trim_unicode_whitespace(manifest.name).empty()) manifest.name = last_segment(folder.path);
  const SecretOwner owner =
      folder_secret_owner(collection, folder.path).written_to(folder_manifest_below(folder.path, toml_collection(collection)));
  // Choosing to inherit is treated the same as giving no auth: the section is removed from the
  // manifest instead of being written.
  const bool clearing = !auth || auth->type == AuthType::Inherit;
  // Copied before the section is replaced; the cleanup at the end compares it with the new one to
  // find entries no longer used.
  const std::optional<AuthConfig> before = manifest.auth;
  if (clearing) {
    manifest.auth.reset();
  } else {
    // A folder renamed outside stores the entries of the path it had under its own ids now.
    std::optional<NetworkSettings> untouched;
    CORV_TRY(take_gone_folder_secrets(storage.vault, auth, untouched, owner));
    // Runs on the argument before it is moved into the manifest, so the manifest receives the
    // section as it stands after its secrets went to the vault.
    CORV_TRY(externalize_auth_secrets(storage.vault, *auth, owner));
    manifest.auth = std::move(auth);
  }
  mark_self_write(store);
  CORV_TRY(write_folder_manifest(folder.directory, toml_collection(collection), manifest));
  // Only now: a manifest that failed to be written still names these entries.
  if (clearing) delete_auth_secrets(storage.vault, owner);
  else delete_superseded_auth_secrets(storage.vault, before, *manifest.auth, owner);
  return refresh_collection_and_list(store, collection);
}

Result<std::vector<CollectionSummary>> set_folder_network(const Storage& storage, CollectionStore& store,
                                                          std::string_view collection_id,
                                                          std::string_view folder_path,
                                                          std::optional<NetworkSettings> network) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const FolderAt folder = CORV_TRY(folder_at(collection, folder_path));
  DiskFolderManifest manifest = CORV_TRY(read_manifest(folder.directory, collection));
  if (trim_unicode_whitespace(manifest.name).empty()) manifest.name = last_segment(folder.path);
  const SecretOwner owner =
      folder_secret_owner(collection, folder.path).written_to(folder_manifest_below(folder.path, toml_collection(collection)));
  if (network) {
    // The three steps work on `network` in place and in this order: inherited secrets are copied
    // first, then those of a path the folder had before, and last the remaining ones are moved to
    // this folder's entries.
    CORV_TRY(copy_inherited_network_secrets(storage, collection, *network, owner));
    std::optional<AuthConfig> untouched;
    CORV_TRY(take_gone_folder_secrets(storage.vault, untouched, network, owner));
    CORV_TRY(move_network_secrets_of_owner(storage.vault, *network, owner));
  }
  // An absent value removes the section. The cleanup below then gets an empty section, and it must
  // read the manifest's copy because the argument has been moved from.
  manifest.network = std::move(network);
  mark_self_write(store);
  CORV_TRY(write_folder_manifest(folder.directory, toml_collection(collection), manifest));
  // Only now: a manifest that failed to be written still names these entries.
  delete_unused_network_secrets(storage.vault, manifest.network, owner);
  return refresh_collection_and_list(store, collection);
}

}  // namespace corvanite
