/*
 * Gets at entries without knowing their owners: it lists an id with no owner filter, then reads or
 * removes each entry under the owner the listing gave.
 */
#include "tests/support/keychain_entries.h"

#include <fmt/format.h>

#include <optional>

namespace corvanite::testing {

Result<std::string> any_entry_value(CredentialStore& store, std::string_view id) {
  const auto listed = CORV_TRY(store.list(kVaultService, KeychainEntryFilter{std::string(id), std::nullopt}));
  if (listed.empty()) return make_error(CoreErrorKind::NotFound, "no such entry");
  std::optional<std::string> value;
  for (const KeychainEntry& entry : listed) {
    const std::string one = CORV_TRY(store.read(kVaultService, id, entry.owner));
    // Entries that disagree are an error, so the result never depends on the listing's order.
    if (value && *value != one) {
      return make_error(CoreErrorKind::Internal, fmt::format("{} entries of '{}' hold different values", listed.size(), id));
    }
    value = one;
  }
  return *value;
}

// Succeeds when the id has no entries.
Status remove_every_entry(CredentialStore& store, std::string_view id) {
  const auto listed = CORV_TRY(store.list(kVaultService, KeychainEntryFilter{std::string(id), std::nullopt}));
  for (const KeychainEntry& entry : listed) CORV_TRY(store.remove(kVaultService, id, entry.owner));
  return {};
}

// A default owner stands for the entry that records none.
KeychainOwner data_folder_entry(const SecretVault& vault) {
  if (vault.data_folder.empty()) return {};
  return {vault.data_folder, {}, std::string()};
}

}  // namespace corvanite::testing
