#pragma once
// One data folder opened on two keychains: a secret written on keychain A does not read
// on keychain B (another machine, a keyring that did not unlock). Tests open the engine
// on one, then the other, and check back on A what B did.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/storage/environment_records.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

class TwoKeychains : public ::testing::Test {
 protected:
  ~TwoKeychains() override;

  //! The engine on the data folder with `keychain`, the one before it shut down first.
  CoreEngine& open(const std::shared_ptr<MemoryCredentialStore>& keychain);
  void close();

  static EnvironmentVariable variable(std::string id, std::string key, std::string value, bool secret);
  //! On keychain A: the active environment `env-1` "Env" with the secret `sd`
  //! ("s3cret-value") and the plain `p` ("one").
  void save_on_a();
  //! `env-1` as listed now.
  EnvironmentDetail listed();
  static const EnvironmentVariable& named(const EnvironmentDetail& environment, std::string_view key);
  //! The built-in test server's fast-ok URL (the server started on first use).
  std::string fast_ok_url();

  TempDir dir;
  std::shared_ptr<MemoryCredentialStore> a = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<MemoryCredentialStore> b = std::make_shared<MemoryCredentialStore>();
  CoreEngine engine;
};

}  // namespace corvanite::testing
