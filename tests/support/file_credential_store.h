#pragma once
// A credential store kept as files in a folder (one file per entry, replaced by rename),
// for tests in which the keychain must outlive a killed process, as the real one does.
// Each entry is its id and its owner exactly (credential_store.h).

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/credential_store.h"

namespace corvanite::testing {

class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::filesystem::path folder);
  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override;
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override;
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override;
  Status check_available() override { return {}; }

  //! The ids of every entry, in no particular order.
  std::vector<std::string> ids() const;

 private:
  std::filesystem::path path_of(std::string_view id, const KeychainOwner& owner) const;
  std::vector<KeychainEntry> entries() const;
  std::filesystem::path folder_;
};

}  // namespace corvanite::testing
