// An environment save is one unit: whatever happens between the keychain write and the
// row's commit (a pause, a failure, a killed process, another save of the same
// environment), readers see one saved version whole, never the row of one save with the
// secret of another.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/storage/environments.h"
#include "core/storage/secret_slots.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/file_credential_store.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_child.h"

namespace corvanite {
namespace {

EnvironmentVariable env_var(std::string key, std::string value, bool secret = false) {
  return EnvironmentVariable{"v-" + key, key, std::move(value), "", secret, true, ""};
}

//! Version n of the environment: a plain and a secret variable that carry n.
std::vector<EnvironmentVariable> version(int n) {
  return {env_var("PLAIN", "plain-" + std::to_string(n)), env_var("TOKEN", "secret-" + std::to_string(n), true)};
}

//! The version the environment reads as, or -1 when its two variables disagree.
int version_read(const Storage& storage, const std::string& id) {
  auto environment = get_environment_for_diff(storage, id);
  if (!environment || environment->variables.size() != 2) return -1;
  const std::string plain = environment->variables[0].value;
  const std::string secret = environment->variables[1].value;
  if (!plain.starts_with("plain-") || !secret.starts_with("secret-")) return -1;
  if (plain.substr(6) != secret.substr(7)) return -1;
  return std::stoi(plain.substr(6));
}

//! Passes writes on to another store, and can hold a write after it has landed until
//! released, as a save paused between the keychain and the database would be.
class PausingStore final : public CredentialStore {
 public:
  explicit PausingStore(std::shared_ptr<CredentialStore> inner) : inner_(std::move(inner)) {}
  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override {
    auto written = inner_->write(service, id, owner, value);
    std::unique_lock lock(mutex_);
    paused_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
    return written;
  }
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return inner_->read(service, id, owner);
  }
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return inner_->remove(service, id, owner);
  }
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override {
    return inner_->list(service, filter);
  }
  Status check_available() override { return {}; }

  bool wait_until_paused() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return paused_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<CredentialStore> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool released_ = false;
};

struct EnvironmentSaveUnit : testing::EngineFixture {
  Status save(const Storage& storage, int n) {
    auto saved = save_environment(storage, "ws-default", "env-u", "Unit", false, version(n), {});
    if (!saved) return std::unexpected(saved.error());
    return {};
  }
  std::size_t journal_size() { return static_cast<std::size_t>(query_int("SELECT count(*) FROM secret_slot_journal")); }
};

TEST_F(EnvironmentSaveUnit, PausedSaveLeavesTheOldVersionReadableUntilItCommits) {
  ASSERT_TRUE(save(storage(), 1));
  auto pausing = std::make_shared<PausingStore>(keychain);
  Storage paused = storage();
  paused.vault.store = pausing;  // the same data folder's vault, on the pausing keychain
  std::thread saver([&] { EXPECT_TRUE(save(paused, 2)); });
  ASSERT_TRUE(pausing->wait_until_paused());
  // The new secret is in the keychain already; the environment still reads as version 1.
  EXPECT_EQ(version_read(storage(), "env-u"), 1);
  EXPECT_EQ(keychain->size(), 2u);
  pausing->release();
  saver.join();
  EXPECT_EQ(version_read(storage(), "env-u"), 2);
  EXPECT_EQ(keychain->size(), 1u);  // the old slot is gone
  EXPECT_EQ(journal_size(), 0u);
}

TEST_F(EnvironmentSaveUnit, SaveFailingAtTheDatabaseLeavesTheOldVersionAndNoStraySecret) {
  ASSERT_TRUE(save(storage(), 1));
  exec_sql("CREATE TRIGGER refuse_update BEFORE UPDATE ON environments BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto failed = save(storage(), 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(version_read(storage(), "env-u"), 1);
  EXPECT_EQ(keychain->size(), 1u);
  EXPECT_EQ(journal_size(), 0u);
  exec_sql("DROP TRIGGER refuse_update");
  ASSERT_TRUE(save(storage(), 3));
  EXPECT_EQ(version_read(storage(), "env-u"), 3);
}

TEST_F(EnvironmentSaveUnit, ConcurrentSavesEndAsOneOfTheSavedVersions) {
  for (int round = 0; round < 40; ++round) {
    std::vector<std::thread> savers;
    for (int n = 0; n < 6; ++n) {
      savers.emplace_back([&, n] { EXPECT_TRUE(save(storage(), round * 10 + n)); });
    }
    for (auto& saver : savers) saver.join();
    const int read = version_read(storage(), "env-u");
    EXPECT_GE(read, round * 10) << "round " << round;
    EXPECT_LT(read, round * 10 + 6) << "round " << round;
    EXPECT_EQ(keychain->size(), 1u) << "round " << round;
  }
  EXPECT_EQ(journal_size(), 0u);
}

TEST_F(EnvironmentSaveUnit, StartUpSweepRemovesSlotsNoCommittedRowNames) {
  ASSERT_TRUE(save(storage(), 1));
  // A save that wrote its secret and died before its row committed.
  ASSERT_TRUE(begin_secret_slots(storage(), {{"env:env-u:TOKEN#00000000000000aa", "secret-2"}}));
  EXPECT_EQ(keychain->size(), 2u);
  EXPECT_EQ(sweep_secret_slot_journal(storage()).value(), 1u);
  EXPECT_EQ(keychain->size(), 1u);
  EXPECT_EQ(version_read(storage(), "env-u"), 1);
}

//! The saving process's part: opens the engine on `data` with the keychain in `keys`,
//! leaves `ready` once it is open, and saves versions of cycle `cycle` until it is killed.
//! Exits 2 when the engine does not open, 3 when a save fails, 4 when given other arguments.
[[noreturn]] void save_until_killed(const testing::TestChildRole& role) {
  if (role.arguments.size() != 4) ::_exit(4);
  const std::filesystem::path data = role.arguments[0], keys = role.arguments[1], ready = role.arguments[2];
  const int cycle = std::stoi(role.arguments[3]);
  auto store = std::make_shared<testing::FileCredentialStore>(keys);
  auto engine = new_core_engine({.data_dir = data, .credential_store = store, .runtime = {}});
  if (!engine) ::_exit(2);
  { std::ofstream marker(ready); }
  for (int n = 1; n < 1'000'000; ++n) {
    auto saved = save_environment(engine->storage, kDefaultWorkspaceId, "env-u", "Unit", false,
                                  version(cycle * 1'000'000 + n), {});
    if (!saved) ::_exit(3);
  }
  ::_exit(0);
}

// A process saving in a loop is killed at random moments; every restart (which sweeps)
// finds one whole saved version and a keychain holding exactly the slot it names.
TEST(EnvironmentSaveKill, KilledSavesNeverComeBackMixed) {
  if (auto role = testing::test_child_role()) save_until_killed(*role);
  testing::TempDir dir;
  const auto data = dir / "data";
  const auto keys = dir / "keychain";
  const auto ready = dir / "ready";
  std::mt19937 random(20261217);
  int last_seen = 0;
  for (int cycle = 0; cycle < 12; ++cycle) {
    std::filesystem::remove(ready);
    testing::TestChild saver("save-until-killed", {data.string(), keys.string(), ready.string(), std::to_string(cycle)});
    ASSERT_TRUE(saver.started());
    // The kill lands at a random moment of the saving loop.
    const bool opened = testing::poll_until([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(60));
    if (opened) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
    saver.kill(SIGKILL);
    const int status = saver.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended on its own with " << WEXITSTATUS(status);
    ASSERT_TRUE(opened) << "the saving process did not open its engine within 60 s";

    auto store = std::make_shared<testing::FileCredentialStore>(keys);
    auto engine = new_core_engine({.data_dir = data, .credential_store = store, .runtime = {}});
    ASSERT_TRUE(engine) << engine.error().display();
    auto environment = get_environment_for_diff(engine->storage, "env-u");
    if (!environment) continue;  // killed before the first save committed
    const int read = version_read(engine->storage, "env-u");
    ASSERT_GE(read, 0) << "cycle " << cycle << ": a mixed environment came back";
    EXPECT_GE(read, last_seen);
    last_seen = read;
    const std::string slot = environment->variables[1].storage_value.substr(kKeychainPrefix.size());
    std::set<std::string> env_slots;
    for (const auto& id : store->ids()) {
      if (id.starts_with("env:env-u:")) env_slots.insert(id);
    }
    EXPECT_EQ(env_slots, std::set<std::string>{slot}) << "cycle " << cycle;
  }
  EXPECT_GT(last_seen, 0);
}

}  // namespace
}  // namespace corvanite
