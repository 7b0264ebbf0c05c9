/*
 * Copies a directory tree byte for byte, then rewrites the copy so that it shares no request id or
 * keychain entry with its source. The two steps are separate calls: the plain copy must be
 * complete before the rewrite walks it, because the rewrite reads and overwrites files in the copy
 * and never opens the source directory. The source is known to the rewrite only as a folder path,
 * which tells whose secrets to copy. Both walks recurse, and both stop at the first failure.
 */
#include "core/storage/collections_fs/folder_copy.h"
#include "core/storage/collections_fs/renamed_folder_secrets.h"

#include <fmt/format.h>

#include <cstring>
#include <system_error>

#include "core/storage/storage.h"
#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/folder_manifest_reader.h"
#include "core/storage/collections_fs/manifest_names.h"
#include "core/storage/collections_fs/request_document_reader.h"
#include "core/storage/collections_fs/request_secret_entries.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// For the two operating system categories the text comes from the error number; another category
// has numbers of its own, so its own message is used.
CoreError system_error_alone(const std::error_code& error) {
  const bool os = error.category() == std::generic_category() || error.category() == std::system_category();
  return CoreError{CoreErrorKind::StorageError, os ? std::strerror(error.value()) : error.message()};
}

bool is_request_file_extension(std::string_view file_name) {
  auto extension = folded_extension(file_name);
  return extension && (*extension == "yaml" || *extension == "yml" || *extension == "toml");
}

//! The folder manifest's secrets copied to the scope of its new path, and the manifest
//! written again when it has any section that can hold one.
Status copy_folder_manifest_secrets(const Storage& storage, const CollectionSummary& collection,
                                    const fs::path& directory, std::string_view source_path,
                                    std::string_view folder_path) {
  auto manifest = read_folder_manifest(directory, collection.id);
  if (!manifest) return make_error(CoreErrorKind::SerializationError, manifest.error().message);
  // With neither section there is nothing to copy, and the manifest stays exactly as it was
  // copied.
  if (!manifest->network && !manifest->auth) return {};
  const SecretOwner from = folder_secret_owner(collection, source_path);
  const bool toml = collection.format == CollectionFormat::Toml;
  // The new owner also records the manifest file it is written to, so the format chosen here must
  // be the one used for the write below.
  const SecretOwner to = SecretOwner::folder(collection.id, std::string(folder_path))
                             .written_to(folder_manifest_below(folder_path, toml));
  if (manifest->network) CORV_TRY(copy_network_secrets(storage.vault, *manifest->network, from, to));
  if (manifest->auth) CORV_TRY(copy_keychain_refs(storage.vault, *manifest->auth, from, to));
  // Written after both copies, so the file on disk names the new entries only once they exist.
  CORV_TRY(write_folder_manifest(directory, toml, *manifest));
  return {};
}

//! One copied request document with a new id and copies of its secrets.
Status renew_request_document(const Storage& storage, const CollectionSummary& collection, const fs::path& path,
                              std::string_view source_folder, bool toml) {
  auto text = read_collection_file_text(path);
  if (!text) {
    return make_error(CoreErrorKind::StorageError, fmt::format("Failed to read '{}': {}", path.string(), text.error()));
  }
  if (trim_unicode_whitespace(*text).empty()) return {};
  auto document = parse_request_document(*text, path, collection.id);
  if (!document) return make_error(CoreErrorKind::SerializationError, document.error().message);
  // The document still carries the source's id at this point, which is how the entries to copy are
  // found. The new id is made from the request's name.
  CORV_TRY(copy_request_secrets(storage.vault, *document, collection.id, std::string(source_folder),
                                new_request_id(document->name), collection.id,
                                file_below_collection(collection, path.generic_string())));
  return write_request_file_at(path, *document, toml);
}

}  // namespace

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(system_error_alone(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(system_error_alone(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(system_error_alone(ec));
    const fs::path target = destination / it->path().filename();
    // Kept apart from `ec`: an entry whose kind cannot be read falls through to the file copy,
    // which then reports its own error.
    std::error_code kind_error;
    // The status of the entry itself, not of what a link points at; following links could copy a
    // tree outside the source or never end.
    const fs::file_status status = it->symlink_status(kind_error);
    if (!kind_error && fs::is_symlink(status)) {
      fs::copy_symlink(it->path(), target, ec);
    } else if (!kind_error && fs::is_directory(status)) {
      CORV_TRY(copy_dir_recursive(it->path(), target));
    } else {
      // Without copy options an existing target is an error, so nothing already in the destination
      // is overwritten.
      fs::copy_file(it->path(), target, ec);
    }
    if (ec) return std::unexpected(system_error_alone(ec));
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // check at its top; this check catches that case.
  if (ec) return std::unexpected(system_error_alone(ec));
  return {};
}

Status copy_folder_tree(const Storage& storage, const CollectionSummary& collection, const fs::path& directory,
                        std::string_view source_path, std::string_view folder_path) {
  // The folder's own manifest comes first; each subfolder's is handled by the recursive call for
  // it.
  CORV_TRY(copy_folder_manifest_secrets(storage, collection, directory, source_path, folder_path));
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::unexpected(file_operation_error("read folder", directory, ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(system_error_alone(ec));
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(system_error_alone(ec));
    // A link was copied as a link: what it points at is no part of the copy.
    if (fs::is_symlink(status)) continue;
    const std::string name = file_name_text(it->path()).value_or(std::string());
    // What collection reads pass over (`.git`, editor leftovers) is no request: left as copied.
    if (is_hidden_entry_name(name)) continue;
    if (fs::is_directory(status)) {
      // Both paths grow by the same name: copying `a` to `a-copy`, the child `b` is handled with
      // source `a/b` and new path `a-copy/b`.
      CORV_TRY(copy_folder_tree(storage, collection, it->path(), fmt::format("{}/{}", source_path, name),
                                fmt::format("{}/{}", folder_path, name)));
      continue;
    }
    // Manifests share the extensions of request files, so they are excluded by name before the
    // extension is looked at.
    if (is_manifest_file_name(name) || !is_request_file_extension(name)) continue;
    // The extension can be dereferenced because the check above let through only names that have
    // one; `yaml` and `yml` are both written back as YAML.
    CORV_TRY(renew_request_document(storage, collection, it->path(), source_path, *folded_extension(name) == "toml"));
  }
  if (ec) return std::unexpected(system_error_alone(ec));
  return {};
}

}  // namespace corvanite
