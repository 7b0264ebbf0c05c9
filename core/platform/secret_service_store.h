#pragma once
// The desktop keychain through the freedesktop Secret Service (libsecret): entries carry
// the attributes service=<service> and account=<secret id> and, with an owner
// (credential_store.h), data_folder=<data folder id>, collection=<collection id, or
// empty for the data folder's own> and file=<the file below the collection's folder, or
// empty>. The Secret Service finds items by the attributes they include, so every entry is
// reached item by item (keyring_items.h). libsecret is opened on the first call; when it
// cannot be, every call fails with the reason.

#include "core/platform/credential_store.h"

namespace corvanite {

class SecretServiceStore final : public CredentialStore {
 public:
  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override;
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override;
  Status check_available() override;
};

}  // namespace corvanite
