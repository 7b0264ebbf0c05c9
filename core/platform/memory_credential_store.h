#pragma once
// A credential store in memory, for tests: it can be switched to fail its writes
// or its reads, as a keychain that is locked or not running would.

#include <map>
#include <mutex>

#include "core/platform/credential_store.h"

namespace corvanite {

class MemoryCredentialStore final : public CredentialStore {
 public:
  Status write(std::string_view service, std::string_view id, std::string_view value) override;
  Result<std::string> read(std::string_view service, std::string_view id) override;
  Status remove(std::string_view service, std::string_view id) override;
  Status check_available() override;

  void set_fail_writes(bool fail);
  void set_fail_reads(bool fail);
  //! Entry count, for tests.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  bool fail_writes_ = false;
  bool fail_reads_ = false;
};

}  // namespace corvanite
