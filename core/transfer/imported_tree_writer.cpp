#include "core/transfer/imported_tree_writer.h"

#include <fmt/core.h>

#include <system_error>

#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

Status write_request(const ImportedTreeTarget& target, const fs::path& current_dir,
                     const std::optional<std::string>& relative_path, const RequestTabState& request) {
  const bool toml = target.format == CollectionFormat::Toml;
  const std::string id = new_request_id(request.name);
  const std::string file_name = unique_path_in_dir(current_dir, slugify(request.name), toml ? "toml" : "yaml");
  DiskRequestDocument doc = request_document_from_tab(id, request);
  const SecretOwner owner = SecretOwner::request(target.collection_id, id, relative_path);
  CORV_TRY(externalize_auth_secrets(target.vault, doc.auth, owner));
  if (doc.network) CORV_TRY(move_network_secrets_of_owner(target.vault, *doc.network, owner));
  mark_self_write(target.store);
  CORV_TRY(write_new_request_file(target.collection_dir, toml, doc, relative_path, file_name));
  return {};
}

}  // namespace

Status write_imported_folder_tree(const ImportedTreeTarget& target, const fs::path& current_dir,
                                  const std::optional<std::string>& relative_path, const Folder& folder,
                                  std::uint32_t& request_count) {
  for (const auto& request : folder.requests) {
    CORV_TRY(write_request(target, current_dir, relative_path, request));
    ++request_count;
  }
  const bool toml = target.format == CollectionFormat::Toml;
  for (const auto& sub : folder.folders) {
    const std::string dir_name = unique_path_in_dir(current_dir, folder_dir_name(sub.name));
    const fs::path dir = current_dir / dir_name;
    // Made at once, so that the next sibling of the same name sees it taken.
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(file_operation_error("create", dir, ec));
    const std::string path = relative_path ? fmt::format("{}/{}", *relative_path, dir_name) : dir_name;
    const SecretOwner owner = SecretOwner::folder(target.collection_id, path);

    DiskFolderManifest manifest;
    manifest.name = std::string(trim_unicode_whitespace(sub.name));
    if (manifest.name.empty()) manifest.name = dir_name;
    if (sub.auth && sub.auth->type != AuthType::Inherit) {
      manifest.auth = *sub.auth;
      CORV_TRY(externalize_auth_secrets(target.vault, *manifest.auth, owner));
    }
    if (sub.network) {
      manifest.network = *sub.network;
      CORV_TRY(move_network_secrets_of_owner(target.vault, *manifest.network, owner));
    }
    mark_self_write(target.store);
    CORV_TRY(write_folder_manifest(dir, toml, manifest));
    CORV_TRY(write_imported_folder_tree(target, dir, path, sub, request_count));
  }
  return {};
}

}  // namespace corvanite::transfer
