#include "core/transfer/imported_tree_writer.h"

#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_save.h"
#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/manifest_names.h"
#include "core/transfer/chain_places.h"
#include "core/util/checked_file.h"
#include "core/util/text.h"

namespace corvanite::transfer {

namespace fs = std::filesystem;

namespace {

//! How the request files of one import are named. A collection lists its requests sorted
//! by file name over the whole collection (folders included), and so do the runner, the
//! schedules and the flows' collection targets; names made from the requests' names alone
//! would often sort otherwise than the source lists them (Final before Get user). Then
//! every file name starts with the request's position in the source, zero-padded to one
//! width ("01-get-user.yaml"), so that the sort is the source order.
struct FileNamePlan {
  int position_width = 0;     //!< digits of the position prefix; 0: names without one
  std::uint32_t written = 0;  //!< request files written so far by this import
  //! The new id of each request, and what the requests' `$chain` references among
  //! themselves are renamed by (chain_places.h).
  ImportedRequestIds ids;
};

//! The name `unique_path_in_dir` gives in a directory holding only `taken`.
std::string unique_name_among(const std::set<std::string>& taken, std::string_view base, std::string_view extension) {
  for (std::size_t n = 1;; ++n) {
    std::string candidate = n == 1 ? fmt::format("{}.{}", base, extension) : fmt::format("{}-{}.{}", base, n, extension);
    if (!taken.contains(candidate) && !is_manifest_file_name(candidate)) return candidate;
  }
}

//! The file names the requests get without prefixes, in the order they are written: a
//! folder's requests, then each subfolder's, depth first. Each directory starts empty.
void plain_file_names(const Folder& folder, std::string_view extension, std::vector<std::string>& out) {
  std::set<std::string> taken;
  for (const auto& request : folder.requests) {
    std::string name = unique_name_among(taken, slugify(request.name), extension);
    taken.insert(name);
    out.push_back(std::move(name));
  }
  for (const auto& sub : folder.folders) plain_file_names(sub, extension, out);
}

FileNamePlan plan_file_names(const Folder& folder, std::string_view extension) {
  std::vector<std::string> names;
  plain_file_names(folder, extension, names);
  // Equal names in two folders would leave the order to the folders' names: prefixed too.
  const bool in_order = std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) == names.end();
  if (in_order) return {};
  FileNamePlan plan;
  plan.position_width = std::max<int>(2, static_cast<int>(fmt::formatted_size("{}", names.size())));
  return plan;
}

//! Writes the request's file, or leaves the request out (false) with a warning when the
//! collection reader would refuse its file.
Result<bool> write_request(const ImportedTreeTarget& target, FileNamePlan& plan, const fs::path& current_dir,
                           const std::optional<std::string>& relative_path, const RequestTabState& request,
                           std::vector<std::string>& warnings) {
  const bool toml = target.format == CollectionFormat::Toml;
  const std::uint32_t position = ++plan.written;
  const std::string id = plan.ids.new_ids.at(position - 1);
  const std::string base = plan.position_width == 0
                               ? slugify(request.name)
                               : fmt::format("{:0{}}-{}", position, plan.position_width, slugify(request.name));
  const std::string file_name = unique_path_in_dir(current_dir, base, toml ? "toml" : "yaml");
  const RequestTabState remapped = chained_as_imported(plan.ids, request, target.collection_name, warnings);
  DiskRequestDocument doc = request_document_from_tab(id, remapped);
  // Measured with its secrets still in place: their references differ by a few bytes, and a
  // file that passes the bound all the same is refused by the writer, failing the import.
  if (const std::uint64_t size = CORV_TRY(request_file_size(doc, toml)); size > kCollectionFile.max_bytes) {
    warnings.push_back(fmt::format("The request '{}' of the collection '{}' was left out: its file would be {} "
                                   "bytes; {}",
                                   shortened_for_message(request.name), shortened_for_message(target.collection_name),
                                   size, file_limit_text(kCollectionFile)));
    return false;
  }
  const SecretOwner owner = SecretOwner::request(target.collection_id, id, relative_path)
                                .written_to(relative_path ? *relative_path + "/" + file_name : file_name);
  CORV_TRY(externalize_auth_secrets(target.vault, doc.auth, owner));
  if (doc.network) CORV_TRY(move_network_secrets_of_owner(target.vault, *doc.network, owner));
  mark_self_write(target.store);
  CORV_TRY(write_new_request_file(target.collection_dir, toml, doc, relative_path, file_name));
  return true;
}

Status write_tree(const ImportedTreeTarget& target, FileNamePlan& plan, const fs::path& current_dir,
                  const std::optional<std::string>& relative_path, const Folder& folder,
                  std::uint32_t& request_count, std::vector<std::string>& warnings) {
  for (const auto& request : folder.requests) {
    if (CORV_TRY(write_request(target, plan, current_dir, relative_path, request, warnings))) ++request_count;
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
    const SecretOwner owner = SecretOwner::folder(target.collection_id, path).written_to(folder_manifest_below(path, toml));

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
    CORV_TRY(write_tree(target, plan, dir, path, sub, request_count, warnings));
  }
  return {};
}

}  // namespace

Status write_imported_folder_tree(const ImportedTreeTarget& target, const fs::path& current_dir,
                                  const std::optional<std::string>& relative_path, const Folder& folder,
                                  std::uint32_t& request_count, std::vector<std::string>& warnings) {
  FileNamePlan plan = plan_file_names(folder, target.format == CollectionFormat::Toml ? "toml" : "yaml");
  plan.ids = plan_imported_request_ids(folder);
  return write_tree(target, plan, current_dir, relative_path, folder, request_count, warnings);
}

}  // namespace corvanite::transfer
