/*
 * Runs one engine at a time on a shared data folder, swapping the credential store between runs. A
 * test saves an environment on the first store, reopens on either one, then lists the environment
 * and picks variables out of it. Helpers that return a value throw on failure, because gtest's
 * ASSERT macros work only in functions returning void.
 */
#include "tests/support/two_keychains.h"

#include <algorithm>
#include <stdexcept>

#include "core/demo_servers/test_server/test_server.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server_registry.h"
#include "core/storage/environments.h"

namespace corvanite::testing {

TwoKeychains::~TwoKeychains() { close(); }

CoreEngine& TwoKeychains::open(const std::shared_ptr<MemoryCredentialStore>& keychain) {
  // The old engine is gone before the new one starts on the same folder. The returned reference is
  // to the fixture's member, so after a later open it means the newer engine.
  close();
  auto started = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = {},
                                  .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                  .proxy_port = 0, .first_mock_port = 0});
  if (!started) throw std::runtime_error(started.error().display());
  engine = std::move(*started);
  return engine;
}

void TwoKeychains::close() {
  // An engine not yet opened, or already closed, has no runtime, which lets open and the
  // destructor call this at any point.
  if (engine.runtime) engine.runtime->shutdown();
  engine = CoreEngine{};
}

EnvironmentVariable TwoKeychains::variable(std::string id, std::string key, std::string value, bool secret) {
  return EnvironmentVariable{std::move(id), std::move(key), std::move(value), "", secret, true, ""};
}

void TwoKeychains::save_on_a() {
  open(a);
  auto saved = insert_environment_record(engine.storage, std::string("env-1"), "Env", true,
                                         {variable("v-sd", "sd", "s3cret-value", true), variable("v-p", "p", "one", false)},
                                         std::nullopt);
  ASSERT_TRUE(saved) << saved.error().display();
  // The secret must read back on the store that wrote it, or a failure on the other store would
  // prove nothing.
  EXPECT_TRUE(saved->unreadable_secrets.empty());
}

EnvironmentDetail TwoKeychains::listed() {
  auto environments = list_environments(engine.storage);
  if (!environments) throw std::runtime_error(environments.error().display());
  auto found = std::ranges::find(*environments, "env-1", &EnvironmentDetail::id);
  if (found == environments->end()) throw std::runtime_error("env-1 is not listed");
  // Returned as a copy, since the list it was found in ends with this call.
  return *found;
}

// The result refers into `environment`, so keep that object in a variable: a reference taken from
// named(listed(), "p") dangles after the statement.
const EnvironmentVariable& TwoKeychains::named(const EnvironmentDetail& environment, std::string_view key) {
  auto found = std::ranges::find(environment.variables, key, &EnvironmentVariable::key);
  if (found == environment.variables.end()) throw std::runtime_error("no variable " + std::string(key));
  return *found;
}

std::string TwoKeychains::fast_ok_url() {
  // Checked on each call because open replaces the engine together with its server registry.
  if (!local_server(engine, kTestServerId)) engine.servers->add(new_debug_server_slot(engine.runtime, 0));
  auto started = ensure_debug_server(*local_server(engine, kTestServerId));
  if (!started) throw std::runtime_error(started.error().display());
  return "http://127.0.0.1:" + std::to_string(started->port) + "/__debug/fast-ok";
}

}  // namespace corvanite::testing
