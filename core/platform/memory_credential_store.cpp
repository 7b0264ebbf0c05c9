#include "core/platform/memory_credential_store.h"

namespace corvanite {

Status MemoryCredentialStore::write(std::string_view service, std::string_view id, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain refuses writes");
  entries_[{std::string(service), std::string(id)}] = std::string(value);
  return {};
}

Result<std::string> MemoryCredentialStore::read(std::string_view service, std::string_view id) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return make_error(CoreErrorKind::SecretVaultError, "the in-memory keychain refuses reads");
  auto it = entries_.find({std::string(service), std::string(id)});
  if (it == entries_.end()) return make_error(CoreErrorKind::NotFound, "no such entry");
  return it->second;
}

Status MemoryCredentialStore::remove(std::string_view service, std::string_view id) {
  std::lock_guard lock(mutex_);
  entries_.erase({std::string(service), std::string(id)});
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
