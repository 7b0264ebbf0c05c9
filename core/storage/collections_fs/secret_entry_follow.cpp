/*
 * Moves keychain entries along when a request's file changes place. followed_request_files
 * compares two listings of one collection and returns the moves with the entry ids concerned,
 * without changing anything; follow_request_entries then carries that list out in the keychain and
 * keeps the index and the listings' marks in step.
 */
#include "core/storage/collections_fs/secret_entry_follow.h"

#include <map>
#include <memory>

#include "core/storage/collections_fs/collection_secret_keepers.h"
#include "core/storage/collections_fs/collection_secret_marks.h"
#include "core/storage/collections_fs/collection_secrets.h"
#include "core/storage/keychain_entry_index.h"
#include "core/storage/secret_vault.h"

namespace corvanite {

std::vector<FollowedRequestFile> followed_request_files(const CollectionSummary& before, const CollectionSummary& after) {
  std::vector<FollowedRequestFile> out;
  if (before.id != after.id) return out;
  std::map<std::string, std::string> before_files;
  for (const SavedRequestItem& request : before.requests) {
    // emplace keeps the first file if an id is listed twice.
    before_files.emplace(request.id, file_below_collection(before, request.file_path));
  }
  // An aliasing pointer with no owner: it points at `after` without copying or ever deleting it,
  // so the keepers must not outlive this call.
  const auto shared_after = std::shared_ptr<const CollectionSummary>(std::shared_ptr<const CollectionSummary>(), &after);
  const ListedSecretKeepers keepers(shared_after);
  for (const SavedRequestItem& request : after.requests) {
    const auto was = before_files.find(request.id);
    if (was == before_files.end()) continue;
    const std::string now = file_below_collection(after, request.file_path);
    if (was->second == now) continue;
    const SecretKeeper keeper = keepers.keeper_of(SecretOwner::request(after.id, request.id));
    // file_is_there may be unset; the request then counts as moved on the listings alone. For a
    // request listed at a.json before and b.json now, a.json still being there means no entry is
    // followed.
    if (keeper.file_is_there && keeper.file_is_there(was->second)) continue;  // not a move: the old file is there
    const std::optional<NetworkSettings> network =
        request.network_inherit ? std::nullopt : std::optional<NetworkSettings>(request.network);
    std::vector<std::string> ids = own_named_secrets(request.auth, network, SecretOwner::request(after.id, request.id));
    if (ids.empty()) continue;
    out.push_back({after.id, was->second, now, std::move(ids)});
  }
  return out;
}

bool follow_request_entries(const SecretVault& vault, CollectionStore& store,
                            const std::vector<FollowedRequestFile>& followed) {
  if (!vault.store || vault.data_folder.empty()) return false;
  bool moved = false;
  for (const FollowedRequestFile& one : followed) {
    const KeychainOwner from{vault.data_folder, one.collection_id, one.from};
    const KeychainOwner to{vault.data_folder, one.collection_id, one.to};
    for (const std::string& id : one.ids) {
      if (vault.store->read(vault.service, id, to)) continue;
      auto value = vault.store->read(vault.service, id, from);
      if (!value) continue;
      // Written for the new file before the old entry is removed, so a refused write leaves the
      // value where it was and the loop goes on with the next id.
      if (!vault.store->write(vault.service, id, to, *value)) continue;
      (void)vault.store->remove(vault.service, id, from);
      moved = true;
      if (vault.index) {
        vault.index->add({id, to});
        vault.index->remove({id, from});
      }
    }
  }
  // Once after the whole loop, since one refresh covers all the moved entries.
  if (moved) refresh_secret_marks(store);
  return moved;
}

}  // namespace corvanite
