#include "core/storage/collections_fs/request_edits.h"

#include <fmt/format.h>

#include <system_error>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/collections_fs/collection_identity.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_scan.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/collection_write_checks.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/request_secret_entries.h"
#include "core/storage/collections_fs/secret_entry_follow.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

const SavedRequestItem* find_request(const CollectionSummary& collection, std::string_view request_id) {
  for (const auto& request : collection.requests) {
    if (request.id == request_id) return &request;
  }
  return nullptr;
}

//! The request of the collection, or the error naming both.
Result<const SavedRequestItem*> request_in(const CollectionSummary& collection, std::string_view request_id) {
  if (const SavedRequestItem* request = find_request(collection, request_id)) return request;
  return make_error(CoreErrorKind::NotFound, fmt::format("Request '{}' not found in '{}'",
                                                         shortened_for_message(request_id),
                                                         shortened_for_message(collection.name)));
}

//! A request file is TOML when its extension says so, YAML otherwise.
bool is_toml_file(const fs::path& path) {
  auto extension = folded_extension(file_name_text(path).value_or(std::string()));
  return extension && is_toml_format(*extension);
}

//! The file name without its last `.` and what follows (a leading `.` is no extension);
//! none when the name is not valid text.
std::optional<std::string> file_stem(const fs::path& path) {
  auto name = file_name_text(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot != std::string::npos && dot != 0) name->resize(dot);
  return name;
}

//! Whether `folder` (trimmed; empty: the root) names the folder the request lies in, also
//! when spelt with surrounding `/`.
bool is_current_folder(const SavedRequestItem& request, std::string_view folder) {
  if (folder.empty()) return !request.folder_path.has_value();
  if (!request.folder_path) return false;
  if (*request.folder_path == folder) return true;
  auto normal = resolve_folder_path(folder);
  return normal && normal->generic_string() == *request.folder_path;
}

//! A document without an id gets the id the collection lists it under.
void repair_blank_id(DiskRequestDocument& document, std::string_view request_id) {
  if (trim_unicode_whitespace(document.id).empty()) document.id = std::string(request_id);
}

}  // namespace

Result<std::vector<CollectionSummary>> move_request(const Storage& storage, CollectionStore& store,
                                                    std::string_view collection_id,
                                                    std::string_view request_id,
                                                    std::string_view target_collection_id,
                                                    std::optional<std::string> target_folder) {
  // Both collections' writer locks, always in the order of their ids.
  const bool same = collection_id == target_collection_id;
  const std::string_view first = same || collection_id < target_collection_id ? collection_id : target_collection_id;
  const std::string_view second = first == collection_id ? target_collection_id : collection_id;
  auto held_first = lock_collection_writes(store, first);
  std::optional<RecordLocks::Held> held_second;
  if (!same) held_second.emplace(lock_collection_writes(store, second));

  const CollectionSummary source = CORV_TRY(find_collection(store, collection_id));
  const CollectionSummary target = CORV_TRY(find_collection(store, target_collection_id));
  CORV_TRY(check_collection_folder_exists(source));
  CORV_TRY(check_collection_folder_exists(target));
  const SavedRequestItem* request = find_request(source, request_id);
  if (!request) return make_error(CoreErrorKind::NotFound, fmt::format("Request '{}' not found", shortened_for_message(request_id)));
  const std::string folder(target_folder ? trim_unicode_whitespace(*target_folder) : std::string_view());
  if (same && is_current_folder(*request, folder)) return clone_collection_list(store);
  const fs::path target_dir =
      folder.empty() ? fs::path(target.directory_path) : CORV_TRY(resolve_folder_dir(target, folder));
  const std::string target_rel = folder.empty() ? std::string() : CORV_TRY(resolve_folder_path(folder)).generic_string();
  CORV_TRY(check_folder_path_reads(target.id, fs::path(target.directory_path), target_rel));

  const fs::path source_path(request->file_path);
  CORV_TRY(refuse_removing_what_another_lists(store, source.id, source_path));
  CORV_TRY(refuse_removing_engine_data(store.data_dir, source_path));
  DiskRequestDocument document = CORV_TRY(read_request_file(source.id, source_path));
  // A request is its listed id's: a copy whose file holds another file's id moves as
  // itself, and its secrets are checked as its own.
  document.id = std::string(request_id);
  const bool clashes = !same && find_request(target, document.id);
  const bool toml = target.format == CollectionFormat::Toml;
  auto stem = file_stem(source_path);
  const std::string base = stem && !stem->empty() ? *stem : slugify(document.name);
  const fs::path target_path = target_dir / unique_path_in_dir(target_dir, base, toml ? "toml" : "yaml");
  const std::string target_file = file_below_collection(target, target_path.generic_string());
  if (clashes) {
    CORV_TRY(copy_request_secrets(storage.vault, document, source.id, request->folder_path,
                                  new_request_id(document.name), target.id, target_file));
  }

  // Keychain only, no database: a move made while another program holds the database
  // reads in its new collection after any stop.
  if (!clashes) CORV_TRY(move_request_secrets(storage.vault, document, source.id, target.id, target_file));

  mark_self_write(store);
  if (Status written = write_request_file_at(target_path, document, toml); !written) {
    // No file of the target collection names the entries just made there: they go.
    if (!same) forget_moved_request_secrets(storage.vault, document, target.id, target_file);
    return std::unexpected(std::move(written).error());
  }
  std::error_code ec;
  if (!fs::remove(source_path, ec) && ec) return std::unexpected(file_operation_error("remove", source_path, ec));
  // The id moved with its file, and its secrets with it: a copy of it left behind does not
  // take it at the next read, and the target collection reads the entries as its request's.
  if (!clashes) {
    remember_request_file(store, target.id, fs::path(target.directory_path), document.id, target_path);
    if (!same) forget_moved_request_secrets(storage.vault, document, source.id);
  }

  auto listed = CORV_TRY(refresh_collection_and_list(store, source));
  if (same) {
    // Within the collection the entries stay its own, and follow the file.
    for (const CollectionSummary& after : listed) {
      if (after.id != source.id) continue;
      if (follow_request_entries(storage.vault, store, followed_request_files(source, after))) {
        return clone_collection_list(store);
      }
    }
    return listed;
  }
  return refresh_collection_and_list(store, target);
}

Result<std::pair<std::vector<CollectionSummary>, std::string>> duplicate_request(const Storage& storage,
                                                                                 CollectionStore& store,
                                                                                 std::string_view collection_id,
                                                                                 std::string_view request_id) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  const SavedRequestItem* request = CORV_TRY(request_in(collection, request_id));
  const fs::path source_path(request->file_path);
  DiskRequestDocument document = CORV_TRY(read_request_file(collection.id, source_path));
  // The source's secrets are its listed id's (a copy's are not its file's id's).
  document.id = std::string(request_id);
  document.name = fmt::format("{} Copy", document.name);
  const std::string new_id = new_request_id(document.name);
  const fs::path dir = source_path.parent_path();
  const bool toml = is_toml_file(source_path);
  const fs::path path = dir / unique_path_in_dir(dir, slugify(document.name), toml ? "toml" : "yaml");
  CORV_TRY(copy_request_secrets(storage.vault, document, collection.id, request->folder_path, new_id, collection.id,
                                file_below_collection(collection, path.generic_string())));
  mark_self_write(store);
  CORV_TRY(write_request_file_at(path, document, toml));
  auto collections = CORV_TRY(refresh_collection_and_list(store, collection));
  return std::pair(std::move(collections), new_id);
}

Result<std::vector<CollectionSummary>> rename_request(CollectionStore& store, std::string_view collection_id,
                                                      std::string_view request_id, std::string_view new_name) {
  const std::string name(trim_unicode_whitespace(new_name));
  if (name.empty()) return make_error(CoreErrorKind::InvalidConfig, "Request name cannot be empty");
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  CORV_TRY(check_collection_folder_exists(collection));
  const SavedRequestItem* request = CORV_TRY(request_in(collection, request_id));
  const fs::path path(request->file_path);
  DiskRequestDocument document = CORV_TRY(read_request_file(collection.id, path));
  document.name = name;
  repair_blank_id(document, request_id);
  mark_self_write(store);
  CORV_TRY(write_request_file_at(path, document, is_toml_file(path)));
  return refresh_collection_and_list(store, collection);
}

Result<std::vector<CollectionSummary>> delete_request(const Storage& storage, CollectionStore& store,
                                                      std::string_view collection_id,
                                                      std::string_view request_id) {
  auto held = lock_collection_writes(store, collection_id);
  const CollectionSummary collection = CORV_TRY(find_collection(store, collection_id));
  const SavedRequestItem* request = CORV_TRY(request_in(collection, request_id));
  const fs::path path(request->file_path);
  CORV_TRY(refuse_removing_what_another_lists(store, collection.id, path));
  CORV_TRY(refuse_removing_engine_data(store.data_dir, path));
  mark_self_write(store);
  std::error_code ec;
  if (!fs::remove(path, ec) && ec) return std::unexpected(file_operation_error("delete", path, ec));
  // Only now that the file is gone: a failed delete keeps the secrets it refers to.
  delete_request_secrets(storage.vault, store, collection.id, request_id, {request->file_path});
  return refresh_collection_and_list(store, collection);
}

}  // namespace corvanite
