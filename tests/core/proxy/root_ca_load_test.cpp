// Obtaining the root CA: the stored one is assembled once per process and kept; only an
// unusable one is replaced, silently; a keychain or database that fails keeps the CA that
// devices trust; the public file follows the record; concurrent first loads make one CA and
// hold no io thread.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/proxy/ca/ca_keys.h"
#include "core/proxy/proxy_settings.h"
#include "tests/core/proxy/proxy_fixture.h"

namespace corvanite {
namespace {

using testing::ProxyFixture;

//! Every slot of the keychain that holds a root CA key.
std::size_t root_ca_keys(testing::WatchedKeychain& keychain) { return keychain.entries.size(); }

class RootCaLoading : public ProxyFixture {
 protected:
  //! A CA made and stored by an earlier run.
  StoredCa earlier_ca() {
    auto ca = load(*restarted_proxy());
    EXPECT_TRUE(ca) << ca.error().display();
    return stored_record();
  }
  //! A new CA made by an earlier run in place of the one stored (whose key it retires).
  StoredCa replacing_ca() {
    auto ca = testing::run_sync(*engine.runtime, regenerate_root_ca(*restarted_proxy(), engine.runtime->blocking_pool()));
    EXPECT_TRUE(ca) << ca.error().display();
    return stored_record();
  }
};

TEST_F(RootCaLoading, ASecondLoadReadsNeitherTheDatabaseNorTheKeychain) {
  auto first = load();
  ASSERT_TRUE(first) << first.error().display();
  // Were either asked again, the missing record would make a new CA and the refusing
  // keychain an error.
  exec_sql("DELETE FROM app_settings WHERE key = 'proxy.ca'");
  keychain->entries.set_fail_reads(true);
  const int reads = keychain->reads.load();
  auto second = load();
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(keychain->reads.load(), reads);
  // The facts come from the CA in memory now.
  EXPECT_EQ(proxy_ca_info(*engine.proxy), (*first)->info);
}

TEST_F(RootCaLoading, TheStoredCaIsAssembledAgainAfterARestartWithANewLeafKey) {
  const StoredCa record = earlier_ca();
  auto ca = load();
  ASSERT_TRUE(ca) << ca.error().display();
  EXPECT_EQ(stored_record(), record);
  EXPECT_EQ((*ca)->cert_pem, record.cert_pem);
  EXPECT_EQ((*ca)->signer.params.common_name, "Corvanite Local Root CA " + record.id);
  // The facts of the stored record equal those of the CA assembled from it.
  EXPECT_EQ(proxy_ca_info(*restarted_proxy()), (*ca)->info);
  auto other = load(*restarted_proxy());
  ASSERT_TRUE(other);
  EXPECT_NE((*ca)->leaf_key_der, (*other)->leaf_key_der);
  EXPECT_EQ(root_ca_keys(*keychain), 1u);
}

TEST_F(RootCaLoading, ConcurrentFirstLoadsMakeOneCaAndWriteOneKey) {
  constexpr int kLoads = 32;
  std::vector<std::future<Result<std::shared_ptr<const RootCa>>>> loads;
  for (int i = 0; i < kLoads; ++i) {
    loads.push_back(boost::asio::co_spawn(engine.runtime->io(),
                                          load_root_ca(*engine.proxy, engine.runtime->blocking_pool()),
                                          boost::asio::use_future));
  }
  const RootCa* made = nullptr;
  for (auto& future : loads) {
    auto ca = testing::finish(future);
    ASSERT_TRUE(ca) << ca.error().display();
    if (!made) made = ca->get();
    EXPECT_EQ(ca->get(), made);
  }
  EXPECT_EQ(keychain->writes.load(), 1);
  EXPECT_EQ(root_ca_keys(*keychain), 1u);
}

// A stored CA that cannot be used is replaced by a new one without an error, and the
// replaced key leaves the keychain.
TEST_F(RootCaLoading, AnUnusableStoredCaIsReplacedSilently) {
  struct Case {
    std::string what;
    std::function<void(testing::WatchedKeychain&, StoredCa&)> spoil;
    bool facts_ready;  //!< whether the spoilt record still shows as ready
  };
  const KeychainOwner own{engine.storage.vault.data_folder, {}, std::string()};
  const std::vector<Case> cases{
      {"the key is gone",
       [own](testing::WatchedKeychain& k, StoredCa& r) {
         ASSERT_TRUE(k.entries.remove(kVaultService, root_ca_key_slot(r.id), own));
       },
       true},
      {"the key is another CA's",
       [own](testing::WatchedKeychain& k, StoredCa& r) {
         auto other = generate_p256_key();
         ASSERT_TRUE(other);
         ASSERT_TRUE(k.entries.write(kVaultService, root_ca_key_slot(r.id), own,
                                     private_key_pkcs8_pem(other->get()).value()));
       },
       true},
      {"the key is no PEM",
       [own](testing::WatchedKeychain& k, StoredCa& r) {
         ASSERT_TRUE(k.entries.write(kVaultService, root_ca_key_slot(r.id), own, "not a key"));
       },
       true},
      {"not_before has a time", [](testing::WatchedKeychain&, StoredCa& r) { r.not_before += "T10:00"; }, true},
      {"not_after's month is 13", [](testing::WatchedKeychain&, StoredCa& r) { r.not_after = "2035-13-14"; }, true},
      {"the markers are indented",
       [](testing::WatchedKeychain&, StoredCa& r) {
         r.cert_pem = "  " + r.cert_pem;
         r.cert_pem.replace(r.cert_pem.find("-----END"), 0, "  ");
       },
       false},
      {"the certificate does not parse",
       [](testing::WatchedKeychain&, StoredCa& r) { r.cert_pem = "-----BEGIN CERTIFICATE-----\r\nAAEC\r\n-----END CERTIFICATE-----\r\n"; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoredCa record = replacing_ca();
    ASSERT_EQ(root_ca_keys(*keychain), 1u);
    c.spoil(*keychain, record);
    store_record(record);
    EXPECT_EQ(proxy_ca_info(*restarted_proxy()).ready, c.facts_ready);

    auto proxy = restarted_proxy();
    auto ca = load(*proxy);
    ASSERT_TRUE(ca) << ca.error().display();
    const StoredCa replaced = stored_record();
    EXPECT_NE(replaced.id, record.id);
    EXPECT_EQ((*ca)->info.common_name, "Corvanite Local Root CA " + replaced.id);
    EXPECT_FALSE(key_of(record.id));
    EXPECT_TRUE(key_of(replaced.id));
    EXPECT_EQ(root_ca_keys(*keychain), 1u);
    EXPECT_EQ(testing::read_file_bytes(ca_file()), replaced.cert_pem);
  }
}

TEST_F(RootCaLoading, CrlfAndLfCertificatesLoadAlike) {
  StoredCa record = earlier_ca();
  const std::string fingerprint = proxy_ca_info(*restarted_proxy()).fingerprint_sha256;
  for (std::size_t at = record.cert_pem.find("\r\n"); at != std::string::npos; at = record.cert_pem.find("\r\n", at)) {
    record.cert_pem.erase(at, 1);
  }
  store_record(record);
  EXPECT_EQ(proxy_ca_info(*restarted_proxy()).fingerprint_sha256, fingerprint);
  auto ca = load();
  ASSERT_TRUE(ca) << ca.error().display();
  EXPECT_EQ(stored_record().id, record.id);
  EXPECT_EQ((*ca)->info.fingerprint_sha256, fingerprint);
  // The public file holds the stored text exactly.
  EXPECT_EQ(testing::read_file_bytes(ca_file()), record.cert_pem);
}

TEST_F(RootCaLoading, ThePublicFileReturnsAtTheNextAssemblyAndAnEqualOneIsLeftAlone) {
  const StoredCa record = earlier_ca();
  // Deleted while the application runs: it comes back at the next assembly only.
  std::filesystem::remove(ca_file());
  ASSERT_TRUE(load());
  EXPECT_EQ(testing::read_file_bytes(ca_file()), record.cert_pem);
  ASSERT_TRUE(load());
  std::filesystem::remove(ca_file());
  ASSERT_TRUE(load());
  EXPECT_FALSE(std::filesystem::exists(ca_file()));

  ASSERT_TRUE(load(*restarted_proxy()));
  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(ca_file(), long_ago);
  ASSERT_TRUE(load(*restarted_proxy()));
  EXPECT_EQ(std::filesystem::last_write_time(ca_file()), long_ago);

  // An edited file is put right.
  {
    std::ofstream edited(ca_file(), std::ios::app);
    edited << "# edited\n";
  }
  ASSERT_TRUE(load(*restarted_proxy()));
  EXPECT_EQ(testing::read_file_bytes(ca_file()), record.cert_pem);
}

TEST_F(RootCaLoading, AFolderThatCannotBeWrittenLeavesTheCaWorking) {
  const StoredCa record = earlier_ca();
  // The proxy's folder lies under a plain file, so it can never be made.
  const auto blocked = dir.path() / "blocked";
  { std::ofstream(blocked) << "a file"; }
  auto proxy = new_proxy_server(clone_storage(engine.storage), blocked / "proxy");
  auto ca = load(*proxy);
  ASSERT_TRUE(ca) << ca.error().display();
  EXPECT_EQ(stored_record().id, record.id);
  EXPECT_EQ((*ca)->info.cert_path, (blocked / "proxy" / "corvanite-root-ca.pem").string());
}

TEST_F(RootCaLoading, AKeychainThatFailsToReadKeepsTheCaAndItsKey) {
  const StoredCa record = earlier_ca();
  const std::string fingerprint = proxy_ca_info(*restarted_proxy()).fingerprint_sha256;
  keychain->entries.set_fail_reads(true);
  auto failed = load();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::SecretVaultError);
  EXPECT_EQ(failed.error().message, "The Root CA key 'proxy:root-ca-key:" + record.id +
                                        "' could not be read from the OS keychain: the in-memory keychain refuses reads");
  EXPECT_EQ(stored_record(), record);
  EXPECT_EQ(build_proxy_status(*engine.proxy).ca.fingerprint_sha256, fingerprint);

  // Once the keychain answers again, the same CA comes back: its key was kept.
  keychain->entries.set_fail_reads(false);
  EXPECT_TRUE(key_of(record.id));
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ((*loaded)->info.fingerprint_sha256, fingerprint);
  EXPECT_EQ(root_ca_keys(*keychain), 1u);
}

TEST_F(RootCaLoading, ADatabaseThatCannotBeReadMakesNoNewCa) {
  const StoredCa record = earlier_ca();
  exec_sql("ALTER TABLE app_settings RENAME TO app_settings_away");
  auto failed = load();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(keychain->writes.load(), 1);
  exec_sql("ALTER TABLE app_settings_away RENAME TO app_settings");
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(stored_record().id, record.id);
}

TEST_F(RootCaLoading, AFailedRecordWriteLeavesNoNewKey) {
  const StoredCa record = earlier_ca();
  exec_sql("DELETE FROM app_settings WHERE key = 'proxy.ca'");
  exec_sql("CREATE TRIGGER refuse_ca_insert BEFORE INSERT ON app_settings WHEN NEW.key = 'proxy.ca' "
           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  // The old record is gone, so a new CA is due; its record cannot be written.
  auto failed = load();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::StorageError);
  EXPECT_EQ(root_ca_keys(*keychain), 1u);
  EXPECT_TRUE(key_of(record.id));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM secret_slot_journal"), 0);
  // The slot stays empty, so the next call tries again.
  exec_sql("DROP TRIGGER refuse_ca_insert");
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().display();
}

TEST_F(RootCaLoading, ARegenerationLeavesOnlyTheNewKey) {
  auto first = load();
  ASSERT_TRUE(first);
  const StoredCa old_record = stored_record();
  auto regenerated = testing::run_sync(*engine.runtime, regenerate_root_ca(*engine.proxy, engine.runtime->blocking_pool()));
  ASSERT_TRUE(regenerated) << regenerated.error().display();
  const StoredCa new_record = stored_record();
  EXPECT_NE(new_record.id, old_record.id);
  EXPECT_EQ((*regenerated)->info.common_name, "Corvanite Local Root CA " + new_record.id);
  EXPECT_FALSE(key_of(old_record.id));
  EXPECT_TRUE(key_of(new_record.id));
  EXPECT_EQ(root_ca_keys(*keychain), 1u);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM secret_slot_journal"), 0);
  auto now = load();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->get(), regenerated->get());
  EXPECT_EQ(proxy_ca_info(*engine.proxy).fingerprint_sha256, (*regenerated)->info.fingerprint_sha256);
}

class OneIoThreadRootCaLoading : public ProxyFixture {
 protected:
  OneIoThreadRootCaLoading() : ProxyFixture(1) {}
};

// The keychain may take its time (a prompt, a slow daemon): the load waits on the blocking
// pool while the only io thread goes on with other work.
TEST_F(OneIoThreadRootCaLoading, AHeldKeychainReadLeavesTheIoThreadFree) {
  auto made = load(*restarted_proxy());
  ASSERT_TRUE(made) << made.error().display();
  keychain->hold_reads();
  auto pending = boost::asio::co_spawn(engine.runtime->io(), load_root_ca(*engine.proxy, engine.runtime->blocking_pool()),
                                       boost::asio::use_future);
  ASSERT_TRUE(keychain->wait_for_held_read());
  std::promise<void> other_ran;
  boost::asio::post(engine.runtime->io(), [&other_ran] { other_ran.set_value(); });
  EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // A task that reads the settings also runs meanwhile.
  EXPECT_EQ(testing::run_sync(*engine.runtime, proxy_settings(*engine.proxy, engine.runtime->blocking_pool())).port,
            8888);
  EXPECT_NE(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  keychain->release_reads();
  auto ca = testing::finish(pending);
  ASSERT_TRUE(ca) << ca.error().display();
  EXPECT_EQ((*ca)->info.fingerprint_sha256, (*made)->info.fingerprint_sha256);
}

}  // namespace
}  // namespace corvanite
