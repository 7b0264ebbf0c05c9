#include "core/platform/memory_credential_store.h"

namespace corvanite {

MemoryCredentialStore::Key MemoryCredentialStore::key_of(std::string_view service, std::string_view id,
                                                         const KeychainOwner& owner) {
  return {std::string(service), std::string(id), owner.data_folder, owner.collection};
}

Status MemoryCredentialStore::write(std::string_view service, std::string_view id, std::string_view value) {
  return write_owned(service, id, KeychainOwner{}, value);
}

Result<std::string> MemoryCredentialStore::read(std::string_view service, std::string_view id) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain refuses reads");
  // An owner's entry before the one that records none: the newer form of a value.
  const std::string* found = nullptr;
  for (const auto& [key, value] : entries_) {
    if (std::get<0>(key) != service || std::get<1>(key) != id) continue;
    found = &value;
    if (!std::get<2>(key).empty() || !std::get<3>(key).empty()) break;
  }
  if (!found) return make_error(CoreErrorKind::NotFound, "no such entry");
  return *found;
}

Status MemoryCredentialStore::remove(std::string_view service, std::string_view id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) {
    return std::get<0>(entry.first) == service && std::get<1>(entry.first) == id;
  });
  return {};
}

Status MemoryCredentialStore::write_owned(std::string_view service, std::string_view id, const KeychainOwner& owner,
                                          std::string_view value) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain refuses writes");
  entries_[key_of(service, id, owner)] = std::string(value);
  return {};
}

Result<std::string> MemoryCredentialStore::read_owned(std::string_view service, std::string_view id,
                                                      const KeychainOwner& owner) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain refuses reads");
  auto it = entries_.find(key_of(service, id, owner));
  if (it == entries_.end()) return make_error(CoreErrorKind::NotFound, "no such entry");
  return it->second;
}

Status MemoryCredentialStore::remove_owned(std::string_view service, std::string_view id, const KeychainOwner& owner) {
  std::lock_guard lock(mutex_);
  entries_.erase(key_of(service, id, owner));
  return {};
}

Status MemoryCredentialStore::check_available() {
  std::lock_guard lock(mutex_);
  if (fail_reads_ || fail_writes_) return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain is switched off");
  return {};
}

void MemoryCredentialStore::set_fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

void MemoryCredentialStore::set_fail_reads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = fail;
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace corvanite
