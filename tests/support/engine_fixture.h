#pragma once
// An engine on a fresh temporary data directory with an in-memory keychain.

#include <memory>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture();
  //! Shuts the runtime down as the application does on leaving: tasks still armed (a
  //! flow's schedule timer holds the runners' context, and with it the runtime) end
  //! there, and the runtime's threads are joined before the next test.
  ~EngineFixture() override;

  //! Drops the engine and starts a new one on the same data folder and keychain, as the
  //! next launch does (`ASSERT_TRUE(start_again())`).
  ::testing::AssertionResult start_again();

  //! Runs a statement under the database lock (test set-up only).
  void exec_sql(const std::string& sql);
  //! First column of the first row as text.
  std::string query_text(const std::string& sql);
  long long query_int(const std::string& sql);

  TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  CoreEngine engine;
  const Storage& storage() const { return engine.storage; }
  //! The owner of the engine's own data folder entries, as the keychain records it.
  KeychainOwner own_entry() const { return {engine.storage.vault.data_folder, {}, std::string()}; }
};

}  // namespace corvanite::testing
