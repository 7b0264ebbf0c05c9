/*
 * Keeps in memory which owners have an entry for each id, so that a lookup needs no call to the
 * credential store. A refresh replaces the whole map from a listing, and the other writers change
 * one id at a time. The map and its filled flag are touched only under the mutex, and an id left
 * without owners is erased.
 */
#include "core/storage/keychain_entry_index.h"

#include <algorithm>

namespace corvanite {

Status KeychainEntryIndex::refresh(CredentialStore& store, std::string_view service) {
  // The keychain is asked with no lock held.
  const auto listed = CORV_TRY(store.list(service, {}));
  std::map<std::string, std::vector<KeychainOwner>, std::less<>> owners;
  for (const KeychainEntry& entry : listed) owners[entry.id].push_back(entry.owner);
  std::lock_guard lock(mutex_);
  // The map is built before the lock is taken and moved in whole, so a reader sees the old listing
  // or the new one.
  owners_of_id_ = std::move(owners);
  filled_ = true;
  return {};
}

bool KeychainEntryIndex::filled() const {
  std::lock_guard lock(mutex_);
  return filled_;
}

std::vector<KeychainEntry> KeychainEntryIndex::entries_of(std::string_view id) const {
  std::lock_guard lock(mutex_);
  std::vector<KeychainEntry> out;
  const auto found = owners_of_id_.find(id);
  // Also the answer before the first refresh; filled() tells the two apart.
  if (found == owners_of_id_.end()) return out;
  for (const KeychainOwner& owner : found->second) out.push_back({std::string(id), owner});
  return out;
}

void KeychainEntryIndex::set_entries_of(std::string_view id, const std::vector<KeychainEntry>& entries) {
  std::vector<KeychainOwner> owners;
  for (const KeychainEntry& entry : entries) {
    // Entries of other ids are passed over, so a list with none for this id removes it.
    if (entry.id == id) owners.push_back(entry.owner);
  }
  std::lock_guard lock(mutex_);
  if (owners.empty()) {
    if (auto found = owners_of_id_.find(id); found != owners_of_id_.end()) owners_of_id_.erase(found);
    return;
  }
  owners_of_id_.insert_or_assign(std::string(id), std::move(owners));
}

bool KeychainEntryIndex::add(const KeychainEntry& entry) {
  std::lock_guard lock(mutex_);
  auto& owners = owners_of_id_[entry.id];
  if (std::find(owners.begin(), owners.end(), entry.owner) != owners.end()) return false;
  owners.push_back(entry.owner);
  return true;
}

void KeychainEntryIndex::remove(const KeychainEntry& entry) {
  std::lock_guard lock(mutex_);
  const auto found = owners_of_id_.find(entry.id);
  if (found == owners_of_id_.end()) return;
  std::erase(found->second, entry.owner);
  if (found->second.empty()) owners_of_id_.erase(found);
}

}  // namespace corvanite
