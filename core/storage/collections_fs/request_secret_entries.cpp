/*
 * Copies, moves and deletes the keychain entries that belong to saved requests, each function
 * describing whose entries it means with a SecretOwner. A move between collections takes two
 * calls: move_request_secrets stores the entries for the target and leaves the source's alone,
 * then forget_moved_request_secrets deletes those of the side that lost the request. The ids to
 * handle come from the request's own sections through own_named_secrets, not from a search of the
 * keychain.
 */
#include "core/storage/collections_fs/request_secret_entries.h"

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

Status copy_request_secrets(const SecretVault& vault, DiskRequestDocument& document, std::string_view collection_id,
                            const std::optional<std::string>& folder_path, std::string_view new_id,
                            std::string_view to_collection_id, std::string_view to_file) {
  // Built before document.id changes, since the source entries are found under the old id.
  const SecretOwner from = SecretOwner::request(std::string(collection_id), document.id, folder_path);
  const SecretOwner to = SecretOwner::request(std::string(to_collection_id), std::string(new_id), folder_path)
                             .written_to(std::string(to_file));
  if (document.network) CORV_TRY(copy_network_secrets(vault, *document.network, from, to));
  CORV_TRY(copy_keychain_refs(vault, document.auth, from, to));
  // Set last, so an error from either copy above returns with the old id still in the document.
  document.id = std::string(new_id);
  return {};
}

Status move_request_secrets(const SecretVault& vault, const DiskRequestDocument& document,
                            std::string_view from_collection_id, std::string_view to_collection_id,
                            std::string_view to_file) {
  if (from_collection_id == to_collection_id) return {};
  const SecretOwner from = SecretOwner::request(std::string(from_collection_id), document.id);
  const SecretOwner to =
      SecretOwner::request(std::string(to_collection_id), document.id).written_to(std::string(to_file));
  const SecretVault source = owner_vault(vault, from);
  const SecretVault target = owner_vault(vault, to);
  // The request keeps its id in a move, so the ids worked out for the source serve for the target
  // too.
  const std::vector<std::string> ids = own_named_secrets(document.auth, document.network, from);
  std::vector<std::string> stored;
  for (const std::string& id : ids) {
    auto value = get_secret(source, id);
    if (!value) continue;  // nothing of it reads here: the reference stays as it was
    if (auto written = store_secret_value(target, id, *value); !written) {
      // A move the keychain refuses leaves the target collection no entry of it.
      for (const std::string& done : stored) delete_secret(target, done);
      return std::unexpected(std::move(written).error());
    }
    // Noted only after a successful store, so the rollback covers just what this call wrote. With
    // three ids and the second refused, the first is deleted again and the third is never tried.
    stored.push_back(id);
  }
  return {};
}

void forget_moved_request_secrets(const SecretVault& vault, const DiskRequestDocument& document,
                                  std::string_view collection_id, std::optional<std::string> file) {
  SecretOwner owner = SecretOwner::request(std::string(collection_id), document.id);
  owner.file = std::move(file);
  const SecretVault own = owner_vault(vault, owner);
  for (const std::string& id : own_named_secrets(document.auth, document.network, owner)) delete_secret(own, id);
}

// Works in two modes. With a data folder the entries are the collection's own and go without a
// look at other collections; without one the request id alone decides, so a request elsewhere with
// the same id keeps them.
void delete_request_secrets(const SecretVault& vault, const CollectionStore& store, std::string_view collection_id,
                            std::string_view request_id, const std::set<std::string>& deleted_files) {
  if (!vault.data_folder.empty()) {
    const SecretOwner owner = SecretOwner::request(std::string(collection_id), std::string(request_id));
    delete_network_secrets(vault, owner);
    delete_auth_secrets(vault, owner);
    // And the free ids "<id>#<16 hex digits>" its listed sections name, which an earlier
    // save stored under.
    for (const auto& collection : clone_collection_list(store)) {
      // The free ids are found only while the store still lists the request, so this has to run
      // before the list drops it.
      if (collection.id != collection_id) continue;
      for (const auto& request : collection.requests) {
        if (request.id != request_id) continue;
        const std::optional<NetworkSettings> network =
            request.network_inherit ? std::nullopt : std::optional<NetworkSettings>(request.network);
        for (const std::string& id : own_named_secrets(request.auth, network, owner)) {
          delete_secret(owner_vault(vault, owner), id);
        }
      }
    }
    return;
  }
  for (const auto& collection : clone_collection_list(store)) {
    for (const auto& request : collection.requests) {
      // The request being deleted may still be cached, so its own file must not count as a holder.
      // If r1 is cached at a/x and b/x and only a/x is deleted, b/x ends the call here with
      // nothing removed.
      if (request.id == request_id && !deleted_files.contains(request.file_path)) return;
    }
  }
  const SecretOwner owner = SecretOwner::request(std::string(), std::string(request_id));
  delete_network_secrets(vault, owner);
  delete_auth_secrets(vault, owner);
}

}  // namespace corvanite
