#include "core/storage/collections_fs/request_secret_entries.h"

#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/collections_fs/secret_owner_ledger.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

Status copy_request_secrets(const SecretVault& vault, DiskRequestDocument& document, std::string_view collection_id,
                            const std::optional<std::string>& folder_path, std::string_view new_id,
                            std::string_view to_collection_id) {
  const SecretOwner from = SecretOwner::request(std::string(collection_id), document.id, folder_path);
  const SecretOwner to = SecretOwner::request(std::string(to_collection_id), std::string(new_id), folder_path);
  if (document.network) CORV_TRY(copy_network_secrets(vault, *document.network, from, to));
  CORV_TRY(copy_keychain_refs(vault, document.auth, from, to));
  document.id = std::string(new_id);
  return {};
}

void move_request_secret_records(const SecretVault& vault, std::string_view from_collection_id,
                                 std::string_view to_collection_id, std::string_view request_id) {
  if (!vault.owners || from_collection_id == to_collection_id) return;
  const LedgerOwner from = ledger_owner(SecretOwner::request(std::string(from_collection_id), std::string(request_id)));
  const LedgerOwner to = ledger_owner(SecretOwner::request(std::string(to_collection_id), std::string(request_id)));
  for (const std::string& id : vault.owners->secrets_of(from)) vault.owners->record(id, to);
}

void delete_request_secrets(const SecretVault& vault, const CollectionStore& store, std::string_view collection_id,
                            std::string_view request_id, const std::set<std::string>& deleted_files) {
  if (vault.owners) {
    const SecretOwner owner = SecretOwner::request(std::string(collection_id), std::string(request_id));
    delete_network_secrets(vault, owner);
    delete_auth_secrets(vault, owner);
    return;
  }
  for (const auto& collection : clone_collection_list(store)) {
    for (const auto& request : collection.requests) {
      if (request.id == request_id && !deleted_files.contains(request.file_path)) return;
    }
  }
  const SecretOwner owner = SecretOwner::request(std::string(), std::string(request_id));
  delete_network_secrets(vault, owner);
  delete_auth_secrets(vault, owner);
}

}  // namespace corvanite
