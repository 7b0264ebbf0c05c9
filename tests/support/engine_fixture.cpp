#include "tests/support/engine_fixture.h"

#include <SQLiteCpp/Database.h>

#include "core/runtime/runtime.h"

namespace corvanite::testing {

EngineFixture::EngineFixture() {
  auto started = new_core_engine(
      {.data_dir = dir.path(), .credential_store = keychain, .runtime = {}, .debug_server_port = 0, .demo_broker_port = 0,
       .demo_grpc_port = 0, .proxy_port = 0, .first_mock_port = 0});
  if (!started) throw std::runtime_error(started.error().display());
  engine = std::move(*started);
}

EngineFixture::~EngineFixture() {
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
