#pragma once
// The desktop keychain through the freedesktop Secret Service (libsecret): entries
// carry the attributes service=<service> and account=<secret id>. libsecret is opened on
// the first call; when it cannot be, every call fails with the reason.

#include "core/platform/credential_store.h"

namespace corvanite {

class SecretServiceStore final : public CredentialStore {
 public:
  Status write(std::string_view service, std::string_view id, std::string_view value) override;
  Result<std::string> read(std::string_view service, std::string_view id) override;
  Status remove(std::string_view service, std::string_view id) override;
  Status check_available() override;
};

}  // namespace corvanite
