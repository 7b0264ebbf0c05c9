#include "core/storage/secret_vault.h"

#include <fmt/core.h>

#include <array>

#include "core/storage/collection_secret_namers.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! Whose the vault's entry under an id is.
struct EntryOwner {
  KeychainOwner owner;
  //! The entry that records no owner is read when the owner's own is missing.
  bool reads_unowned = false;
  //! That entry is the owner's old value: replaced when the owner's own is written.
  bool replaces_unowned = false;
  //! That entry is deleted with the owner's own.
  bool deletes_unowned = false;
};

//! A collection's secret through a vault that does not say which collection's: the one
//! collection that names it; the entry that records no owner where none does (what tools
//! and callers without an owner store); none where two do.
std::optional<EntryOwner> entry_owner(const SecretVault& vault, std::string_view id) {
  if (!vault.store || !vault.store->records_owners() || vault.data_folder.empty()) return EntryOwner{};
  if (!is_collection_secret_id(id)) return EntryOwner{{vault.data_folder, {}}, true, false, true};
  const std::vector<std::string> naming =
      vault.namers ? vault.namers->collections_naming(id) : std::vector<std::string>{};
  std::string collection = vault.collection;
  if (collection.empty()) {
    if (naming.empty()) return EntryOwner{};
    if (naming.size() != 1) return std::nullopt;
    collection = naming.front();
  }
  // Taken by the one collection that names it; read too where no collection names it (an
  // owner that names it by its own id before its file says so: a tab not saved yet), but
  // then no more than read.
  const bool takes = naming.size() == 1 && naming.front() == collection;
  return EntryOwner{{vault.data_folder, std::move(collection)}, takes || naming.empty(), takes, takes};
}

std::string cache_key(const EntryOwner& owner, std::string_view id) {
  return fmt::format("{}\n{}", owner.owner.collection, id);
}

CoreError not_found(const SecretVault& vault, std::string_view id) {
  return CoreError{CoreErrorKind::NotFound, fmt::format("Secret '{}' not found in OS Keychain ({})", id, vault.service)};
}

}  // namespace

bool is_secret_reference(std::string_view value) { return value.starts_with(kKeychainPrefix); }

std::string secret_reference(std::string_view id) {
  std::string out(kKeychainPrefix);
  out += id;
  return out;
}

bool is_collection_secret_id(std::string_view id) {
  static constexpr std::array<std::string_view, 9> kPrefixes{
      "auth:req:",       "auth:folder:",       "auth:collection:",      "reqcert:",           "reqproxy:",
      "netcert:folder:", "netcert:collection:", "netproxy:folder:", "netproxy:collection:"};
  for (std::string_view prefix : kPrefixes) {
    if (id.starts_with(prefix)) return true;
  }
  return false;
}

SecretVault new_secret_vault(std::shared_ptr<CredentialStore> store) {
  SecretVault vault;
  vault.store = std::move(store);
  return vault;
}

SecretVault collection_vault(const SecretVault& vault, std::string_view collection_id) {
  SecretVault out = vault;
  if (!collection_id.empty()) out.collection = std::string(collection_id);
  return out;
}

Result<std::string> read_keychain_entry(const SecretVault& vault, std::string_view id) {
  if (!vault.store) {
    return make_error(CoreErrorKind::SecretVaultError, "No OS keychain is configured.");
  }
  const auto owner = entry_owner(vault, id);
  if (!owner) return make_error(CoreErrorKind::NotFound, "two collections of this data folder name the entry");
  auto own = vault.store->read_owned(vault.service, id, owner->owner);
  if (own || own.error().kind != CoreErrorKind::NotFound || !owner->reads_unowned) return own;
  return vault.store->read_owned(vault.service, id, KeychainOwner{});
}

bool held_for_another_owner(const SecretVault& vault, std::string_view id) {
  if (!vault.store || !vault.store->records_owners() || vault.data_folder.empty()) return false;
  auto own = read_keychain_entry(vault, id);
  if (own || own.error().kind != CoreErrorKind::NotFound) return false;
  return vault.store->read(vault.service, id).has_value();
}

Result<std::string> get_secret(const SecretVault& vault, std::string_view id) {
  const auto owner = entry_owner(vault, id);
  if (!owner) return std::unexpected(not_found(vault, id));
  const std::string key = cache_key(*owner, id);
  if (vault.store) {
    auto from_store = read_keychain_entry(vault, id);
    if (from_store) {
      std::lock_guard lock(vault.cache->mutex);
      vault.cache->values.insert_or_assign(key, *from_store);
      return from_store;
    }
  }
  {
    std::lock_guard lock(vault.cache->mutex);
    auto it = vault.cache->values.find(key);
    if (it != vault.cache->values.end()) return it->second;
  }
  return std::unexpected(not_found(vault, id));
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
  const auto owner = entry_owner(vault, id);
  if (!owner) {
    return make_error(CoreErrorKind::SecretVaultError,
                      fmt::format("Secret '{}' was not saved: two collections of this data folder name it.", id));
  }
  if (auto written = vault.store->write_owned(vault.service, id, owner->owner, value); !written) {
    return std::unexpected(written.error());
  }
  // The entry from before owners were recorded that this owner took is its old value.
  if (owner->replaces_unowned) (void)vault.store->remove_owned(vault.service, id, KeychainOwner{});
  {
    std::lock_guard lock(vault.cache->mutex);
    vault.cache->values.insert_or_assign(cache_key(*owner, id), std::string(value));
  }
  return secret_reference(id);
}

void delete_secret(const SecretVault& vault, std::string_view id) {
  const auto owner = entry_owner(vault, id);
  if (!owner) return;
  {
    std::lock_guard lock(vault.cache->mutex);
    vault.cache->values.erase(cache_key(*owner, id));
  }
  if (!vault.store) return;
  (void)vault.store->remove_owned(vault.service, id, owner->owner);
  if (owner->deletes_unowned && !owner->owner.records_none()) {
    (void)vault.store->remove_owned(vault.service, id, KeychainOwner{});
  }
}

}  // namespace corvanite
