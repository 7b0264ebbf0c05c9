#pragma once
// An engine on a fresh data directory with a keychain the tests can watch and hold, and
// the capture proxy's helpers: a proxy as a new process would build it over the same
// database and keychain, a CA load run to its end, the stored CA record.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/platform/memory_credential_store.h"
#include "core/proxy/ca/root_ca.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/root_ca_loading.h"
#include "core/runtime/runtime.h"
#include "tests/core/http/run_sync.h"
#include "tests/support/temp_dir.h"

namespace corvanite::testing {

//! An in-memory keychain that counts what it is asked and can hold its reads until the
//! test lets them go.
class WatchedKeychain final : public CredentialStore {
 public:
  Status write(std::string_view service, std::string_view id, const KeychainOwner& owner,
               std::string_view value) override {
    writes.fetch_add(1);
    return entries.write(service, id, owner, value);
  }
  Result<std::string> read(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    reads.fetch_add(1);
    std::unique_lock lock(mutex_);
    if (holding_) {
      ++held_reads_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    }
    lock.unlock();
    return entries.read(service, id, owner);
  }
  Status remove(std::string_view service, std::string_view id, const KeychainOwner& owner) override {
    return entries.remove(service, id, owner);
  }
  Result<std::vector<KeychainEntry>> list(std::string_view service, const KeychainEntryFilter& filter) override {
    return entries.list(service, filter);
  }
  Status check_available() override { return entries.check_available(); }

  //! Reads from now on wait until release_reads().
  void hold_reads() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release_reads() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  //! True once a read waits at the hold (bounded wait).
  bool wait_for_held_read(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return held_reads_ > 0; });
  }

  MemoryCredentialStore entries;
  std::atomic<int> writes{0};
  std::atomic<int> reads{0};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int held_reads_ = 0;
};

//! 2025-06-15 12:00:00 UTC, the clock of the CAs the tests make unless they set another.
inline std::chrono::system_clock::time_point test_ca_now() {
  using namespace std::chrono;
  return sys_days{year{2025} / June / 15} + hours(12);
}

class ProxyFixture : public ::testing::Test {
 protected:
  //! `proxy_port`: the proxy's port while no settings are stored (0: a free one).
  explicit ProxyFixture(std::size_t io_threads = 0, std::uint16_t proxy_port = kDefaultProxyPort) {
    auto runtime = Runtime::make_shared(io_threads, 0);
    auto started = new_core_engine({.data_dir = dir.path(), .credential_store = keychain, .runtime = runtime,
                                    .debug_server_port = 0, .demo_broker_port = 0, .demo_grpc_port = 0,
                                    .proxy_port = proxy_port});
    if (!started) throw std::runtime_error(started.error().display());
    engine = std::move(*started);
    engine.proxy->ca_clock = test_ca_now;
  }
  ~ProxyFixture() override { keychain->release_reads(); }

  //! The proxy a restarted application would build: same database, keychain and folder.
  std::shared_ptr<ProxyServer> restarted_proxy() {
    auto proxy = new_proxy_server(clone_storage(engine.storage), ca_dir());
    proxy->ca_clock = test_ca_now;
    return proxy;
  }

  std::filesystem::path ca_dir() const { return dir.path() / "proxy"; }
  std::filesystem::path ca_file() const { return ca_dir() / "corvanite-root-ca.pem"; }

  Result<std::shared_ptr<const RootCa>> load(ProxyServer& proxy) {
    return run_sync(*engine.runtime, load_root_ca(proxy, engine.runtime->blocking_pool()));
  }
  Result<std::shared_ptr<const RootCa>> load() { return load(*engine.proxy); }

  //! The stored `proxy.ca` record (the test fails without one).
  StoredCa stored_record() {
    auto record = read_stored_ca(engine.storage);
    EXPECT_TRUE(record && *record) << "no readable proxy.ca record";
    return record && *record ? **record : StoredCa{};
  }
  void store_record_text(const std::string& json_text) {
    auto guard = lock_db(engine.storage).value();
    SQLite::Statement upsert(guard.db(),
                             "INSERT INTO app_settings (key, value_json, updated_at) VALUES ('proxy.ca', ?1, '') "
                             "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
    upsert.bind(1, json_text);
    upsert.exec();
  }
  void store_record(const StoredCa& record) { store_record_text(stored_ca_json(record)); }

  //! The keychain's entry for a CA id, or nothing.
  std::optional<std::string> key_of(const std::string& id) {
    auto text = keychain->entries.read(kVaultService, root_ca_key_slot(id),
                                       KeychainOwner{engine.storage.vault.data_folder, {}, std::string()});
    return text ? std::optional(*text) : std::nullopt;
  }

  void exec_sql(const std::string& sql) {
    auto guard = lock_db(engine.storage).value();
    guard.db().exec(sql);
  }
  long long query_int(const std::string& sql) {
    auto guard = lock_db(engine.storage).value();
    return guard.db().execAndGet(sql).getInt64();
  }

  TempDir dir;
  std::shared_ptr<WatchedKeychain> keychain = std::make_shared<WatchedKeychain>();
  CoreEngine engine;
};

}  // namespace corvanite::testing
