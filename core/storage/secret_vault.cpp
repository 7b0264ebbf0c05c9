#include "core/storage/secret_vault.h"

#include <fmt/core.h>

#include "core/util/text.h"

namespace corvanite {

bool is_secret_reference(std::string_view value) { return value.starts_with(kKeychainPrefix); }

std::string secret_reference(std::string_view id) {
  std::string out(kKeychainPrefix);
  out += id;
  return out;
}

SecretVault new_secret_vault(std::shared_ptr<CredentialStore> store) {
  SecretVault vault;
  vault.store = std::move(store);
  return vault;
}

Result<std::string> get_secret(const SecretVault& vault, std::string_view id) {
  if (vault.store) {
    auto from_store = vault.store->read(vault.service, id);
    if (from_store) {
      std::lock_guard lock(vault.cache->mutex);
      vault.cache->values.insert_or_assign(std::string(id), *from_store);
      return from_store;
    }
  }
  {
    std::lock_guard lock(vault.cache->mutex);
    auto it = vault.cache->values.find(std::string(id));
    if (it != vault.cache->values.end()) return it->second;
  }
  return make_error(CoreErrorKind::NotFound,
                    fmt::format("Secret '{}' not found in OS Keychain ({})", id, vault.service));
}

Result<std::string> set_secret(const SecretVault& vault, std::string_view id, std::string_view value) {
  if (trim_unicode_whitespace(id).empty()) {
    return make_error(CoreErrorKind::SecretVaultError, "Secret ID cannot be empty");
  }
  if (is_secret_reference(value)) return std::string(value);
  return store_secret_value(vault, id, value);
}

Result<std::string> store_secret_value(const SecretVault& vault, std::string_view id, std::string_view value) {
  if (trim_unicode_whitespace(id).empty()) {
    return make_error(CoreErrorKind::SecretVaultError, "Secret ID cannot be empty");
  }
  if (!vault.store) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("Secret '{}' was not saved: no OS keychain is configured.", id));
  }
  if (auto written = vault.store->write(vault.service, id, value); !written) {
    return std::unexpected(written.error());
  }
  {
    std::lock_guard lock(vault.cache->mutex);
    vault.cache->values.insert_or_assign(std::string(id), std::string(value));
  }
  return secret_reference(id);
}

void delete_secret(const SecretVault& vault, std::string_view id) {
  {
    std::lock_guard lock(vault.cache->mutex);
    vault.cache->values.erase(std::string(id));
  }
  if (vault.store) (void)vault.store->remove(vault.service, id);
}

}  // namespace corvanite
