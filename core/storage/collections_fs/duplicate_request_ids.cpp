#include "core/storage/collections_fs/duplicate_request_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/storage/collections_fs/collection_file_text.h"
#include "core/storage/collections_fs/collection_folder_overlap.h"
#include "core/storage/collections_fs/collection_names.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/collection_store.h"
#include "core/storage/collections_fs/document_files.h"
#include "core/storage/collections_fs/parse_error_messages.h"
#include "core/storage/collections_fs/request_secret_entries.h"
#include "core/storage/secret_vault.h"
#include "core/url/url_password.h"
#include "core/util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

//! The collection that holds a request id.
struct IdHolder {
  std::string collection_id;
  std::string collection_name;
};

//! The request ids of the collections registered before `collection_id` (all of them when
//! it is not registered yet), each with the first collection that holds it.
std::map<std::string, IdHolder> ids_registered_before(const CollectionStore& store, std::string_view collection_id) {
  std::map<std::string, IdHolder> ids;
  const auto list = share_collection_list(store);
  for (const CollectionSummary& cached : *list) {
    if (cached.id == collection_id) break;
    for (const SavedRequestItem& request : cached.requests) {
      ids.try_emplace(request.id, IdHolder{cached.id, cached.name});
    }
  }
  return ids;
}

//! Whether a request's sections name a keychain entry (its own id's, or one it inherits).
bool names_secrets(const AuthConfig& auth, const NetworkSettings* network) {
  const auto fields = auth_secret_fields(auth);
  if (std::any_of(fields.begin(), fields.end(), [](const std::string* field) { return is_secret_reference(*field); })) {
    return true;
  }
  if (!network) return false;
  if (is_secret_reference(network->client_cert_passphrase)) return true;
  const auto password = url::url_password(network->proxy_url);
  return password && is_secret_reference(*password);
}

bool names_secrets(const SavedRequestItem& request) {
  return names_secrets(request.auth, request.network_inherit ? nullptr : &request.network);
}

//! Gives the request's file a new id; true when the file was rewritten. Within one
//! collection the new id gets copies of the secrets the old one named. A copy of another
//! collection's request may not use that one's secrets, and emptying its references would
//! lose what the file says: such a file is left as it is.
bool renew_request_id(CollectionStore& store, const CollectionSummary& summary, const SavedRequestItem& request,
                      bool copy_secrets) {
  auto document = read_request_file(summary.id, fs::path(request.file_path));
  if (!document) return false;
  document->id = request.id;
  const std::string new_id = new_request_id(document->name);
  if (copy_secrets && store.vault) {
    if (!copy_request_secrets(*store.vault, *document, summary.id, request.folder_path, new_id)) return false;
  } else {
    if (names_secrets(document->auth, document->network ? &*document->network : nullptr)) return false;
    document->id = new_id;
  }
  mark_self_write(store);
  return static_cast<bool>(
      write_request_file_at(fs::path(request.file_path), *document, folded_extension(request.file_name) == "toml"));
}

//! A file that another collection lists too (their folders overlap) is that collection's
//! as much as this one's: it keeps its id, and both list it.
bool shared_with_another_collection(const CollectionStore& store, std::string_view collection_id,
                                    const SavedRequestItem& request) {
  return other_collection_listing(store, collection_id, fs::path(request.file_path)).has_value();
}

//! The copies of another collection's requests that name secrets and were left as they
//! are: listed among the unreadable files, so that nothing sends the other's secrets.
void leave_out_foreign_copies(const CollectionStore& store, const std::map<std::string, IdHolder>& elsewhere,
                              CollectionSummary& summary) {
  std::vector<SavedRequestItem> kept;
  for (SavedRequestItem& request : summary.requests) {
    const auto holder = elsewhere.find(request.id);
    if (holder == elsewhere.end() || !names_secrets(request) ||
        shared_with_another_collection(store, summary.id, request)) {
      kept.push_back(std::move(request));
      continue;
    }
    summary.unreadable_files.push_back(collection_read_error(
        summary.id, fs::path(request.file_path), request.file_name,
        fmt::format("its id '{}' is the id of a request of the collection '{}' ({}), whose secrets it names; give it "
                    "an id of its own",
                    shortened_for_message(request.id), shortened_for_message(holder->second.collection_name),
                    holder->second.collection_id)));
  }
  summary.requests = std::move(kept);
}

}  // namespace

CollectionRead<CollectionSummary> read_collection_renewing_duplicate_ids(
    CollectionStore& store, std::string_view id, std::string_view workspace_id, std::string_view name,
    const fs::path& directory, CollectionFormat format) {
  auto summary = read_collection_root(id, workspace_id, name, directory, format, store.read_files);
  if (!summary || !store.vault) return summary;
  const std::map<std::string, IdHolder> elsewhere = ids_registered_before(store, id);
  std::set<std::string> seen;
  bool rewritten = false;
  for (const SavedRequestItem& request : summary->requests) {
    const bool taken_elsewhere = elsewhere.contains(request.id);
    const bool taken_here = !seen.insert(request.id).second;
    if (!taken_elsewhere && !taken_here) continue;
    if (shared_with_another_collection(store, id, request)) continue;
    if (taken_elsewhere && names_secrets(request)) continue;
    // Secrets are copied only between files of one collection.
    rewritten = renew_request_id(store, *summary, request, !taken_elsewhere) || rewritten;
  }
  if (rewritten) {
    summary = read_collection_root(id, workspace_id, name, directory, format, store.read_files);
    if (!summary) return summary;
  }
  if (!elsewhere.empty()) leave_out_foreign_copies(store, elsewhere, *summary);
  return summary;
}

}  // namespace corvanite
