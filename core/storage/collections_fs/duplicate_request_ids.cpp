#include "core/storage/collections_fs/duplicate_request_ids.h"

#include <set>
#include <string>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/request_secret_entries.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The request ids of the collections registered before `collection_id` (all of them when
//! it is not registered yet).
std::set<std::string> ids_registered_before(const CollectionStore& store, std::string_view collection_id) {
  std::set<std::string> ids;
  const auto list = share_collection_list(store);
  for (const CollectionSummary& cached : *list) {
    if (cached.id == collection_id) break;
    for (const SavedRequestItem& request : cached.requests) ids.insert(request.id);
  }
  return ids;
}

//! A copy that must not name the secrets of the id it took: every reference emptied.
void empty_secret_references(DiskRequestDocument& document) {
  for (std::string* field : auth_secret_fields(document.auth)) {
    if (is_secret_reference(*field)) field->clear();
  }
  if (!document.network) return;
  if (is_secret_reference(document.network->client_cert_passphrase)) document.network->client_cert_passphrase.clear();
  if (auto password = url::url_password(document.network->proxy_url); password && is_secret_reference(*password)) {
    document.network->proxy_url = url::replace_url_password(document.network->proxy_url, "");
  }
}

//! Gives the request's file a new id; true when the file was rewritten.
bool renew_request_id(CollectionStore& store, const CollectionSummary& summary, const SavedRequestItem& request,
                      bool copy_secrets) {
  auto document = read_request_file(summary.id, fs::path(request.file_path));
  if (!document) return false;
  document->id = request.id;
  const std::string new_id = new_request_id(document->name);
  if (copy_secrets && store.vault) {
    if (!copy_request_secrets(*store.vault, *document, summary.id, request.folder_path, new_id)) return false;
  } else {
    empty_secret_references(*document);
    document->id = new_id;
  }
  mark_self_write(store);
  return static_cast<bool>(
      write_request_file_at(fs::path(request.file_path), *document, folded_extension(request.file_name) == "toml"));
}

}  // namespace

CollectionRead<CollectionSummary> read_collection_renewing_duplicate_ids(
    CollectionStore& store, std::string_view id, std::string_view workspace_id, std::string_view name,
    const fs::path& directory, CollectionFormat format) {
  auto summary = read_collection_root(id, workspace_id, name, directory, format, store.read_files);
  if (!summary || !store.vault) return summary;
  const std::set<std::string> elsewhere = ids_registered_before(store, id);
  std::set<std::string> seen;
  bool rewritten = false;
  for (const SavedRequestItem& request : summary->requests) {
    const bool taken_elsewhere = elsewhere.contains(request.id);
    const bool taken_here = !seen.insert(request.id).second;
    if (!taken_elsewhere && !taken_here) continue;
    // Secrets are copied only between files of one collection.
    rewritten = renew_request_id(store, *summary, request, !taken_elsewhere) || rewritten;
  }
  if (!rewritten) return summary;
  return read_collection_root(id, workspace_id, name, directory, format, store.read_files);
}

}  // namespace corvanite
