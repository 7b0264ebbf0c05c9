#pragma once
// The desktop keychain through the freedesktop Secret Service (libsecret): entries
// carry the attributes service=<service> and account=<secret id>, and with an owner
// (credential_store.h) data_folder=<data folder id> and collection=<collection id, or
// empty for the data folder's own>. libsecret is opened on
// the first call; when it cannot be, every call fails with the reason.

#include "core/platform/credential_store.h"

namespace corvanite {

class SecretServiceStore final : public CredentialStore {
 public:
  Status write(std::string_view service, std::string_view id, std::string_view value) override;
  Result<std::string> read(std::string_view service, std::string_view id) override;
  Status remove(std::string_view service, std::string_view id) override;
  Status check_available() override;

  bool records_owners() const override { return true; }
  Status write_owned(std::string_view service, std::string_view id, const KeychainOwner& owner,
                     std::string_view value) override;
  Result<std::string> read_owned(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Status remove_owned(std::string_view service, std::string_view id, const KeychainOwner& owner) override;

 private:
  //! The item of the id that has no owner attribute.
  Result<std::string> read_ownerless(std::string_view service, std::string_view id);
  Status remove_ownerless(std::string_view service, std::string_view id);
};

}  // namespace corvanite
