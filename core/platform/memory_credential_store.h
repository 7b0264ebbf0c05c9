#pragma once
// A credential store in memory, for tests: it records owners as the Secret Service does
// (two engines on different data folders that share one store are two data folders on
// one keychain), and it can be switched to fail its writes or its reads, as a keychain
// that is locked or not running would.

#include <map>
#include <mutex>
#include <tuple>

#include "core/platform/credential_store.h"

namespace corvanite {

class MemoryCredentialStore final : public CredentialStore {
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

  void set_fail_writes(bool fail);
  void set_fail_reads(bool fail);
  //! Entry count, for tests.
  std::size_t size() const;

 private:
  //! service, id, data folder, collection
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  static Key key_of(std::string_view service, std::string_view id, const KeychainOwner& owner);

  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  bool fail_writes_ = false;
  bool fail_reads_ = false;
};

}  // namespace corvanite
