/*
 * Starts a core engine for each test and lets the test replace it midway. The fixture holds the
 * temporary folder and the keychain itself, so both outlive an engine that start_again drops. The
 * SQL helpers go through the current engine's storage and hold the database lock until they
 * return.
 */
#include "tests/support/engine_fixture.h"

#include <filesystem>

#include <SQLiteCpp/Database.h>

#include "core/runtime/runtime.h"

namespace corvanite::testing {

namespace {

Result<CoreEngine> engine_on(const std::filesystem::path& data_dir, std::shared_ptr<MemoryCredentialStore> keychain) {
  return new_core_engine({.data_dir = data_dir, .credential_store = std::move(keychain), .runtime = {},
                          .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0, .proxy_port = 0,
                          .first_mock_port = 0});
}

}  // namespace

EngineFixture::EngineFixture() {
  auto started = engine_on(dir.path(), keychain);
  if (!started) throw std::runtime_error(started.error().display());
  engine = std::move(*started);
}

::testing::AssertionResult EngineFixture::start_again() {
  // Read before the engine is cleared. The fallback serves a call made after a failed restart,
  // which leaves an empty engine.
  const std::filesystem::path data_dir = engine.data_dir.empty() ? dir.path() : engine.data_dir;
  // The old engine is let go first, so that two never share the folder through this fixture.
  engine = CoreEngine{};
  auto started = engine_on(data_dir, keychain);
  if (!started) return ::testing::AssertionFailure() << started.error().display();
  engine = std::move(*started);
  return ::testing::AssertionSuccess();
}

EngineFixture::~EngineFixture() {
  // The runtime is null when the last restart failed.
  if (engine.runtime) engine.runtime->shutdown();
}

void EngineFixture::exec_sql(const std::string& sql) {
  auto guard = lock_db(engine.storage).value();
  guard.db().exec(sql);
}

std::string EngineFixture::query_text(const std::string& sql) {
  auto guard = lock_db(engine.storage).value();
  return guard.db().execAndGet(sql).getString();
}

long long EngineFixture::query_int(const std::string& sql) {
  auto guard = lock_db(engine.storage).value();
  return guard.db().execAndGet(sql).getInt64();
}

}  // namespace corvanite::testing
