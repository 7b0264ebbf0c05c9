// The capture proxy's state: its settings read once from `proxy.server` by the stored
// form's rules, its status and CA facts with their JSON forms, and its events fanned out
// to subscribers.

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core/proxy/proxy_settings.h"
#include "core/runtime/runtime.h"
#include "core/servers/local_server.h"
#include "tests/core/proxy/proxy_fixture.h"

namespace corvanite {
namespace {

using testing::ProxyFixture;

class ProxyState : public ProxyFixture {
 protected:
  void store_settings_text(const std::string& json_text) {
    auto guard = lock_db(engine.storage).value();
    SQLite::Statement upsert(guard.db(),
                             "INSERT INTO app_settings (key, value_json, updated_at) VALUES ('proxy.server', ?1, '') "
                             "ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json");
    upsert.bind(1, json_text);
    upsert.exec();
  }
};

constexpr std::string_view kDefaultSettingsJson =
    R"({"port":8888,"listen_all":false,"https_decrypt":false,"include_hosts":[],"exclude_hosts":[],)"
    R"("upstream_insecure":false,"autostart":false})";

TEST_F(ProxyState, StoredSettingsAreReadByTheStoredFormsRulesOrLeaveTheDefaults) {
  struct Case {
    std::optional<std::string> stored;  //!< nothing: no row
    std::string expected;               //!< the settings' JSON afterwards
  };
  const std::string defaults(kDefaultSettingsJson);
  const std::vector<Case> cases{
      {std::nullopt, defaults},
      {R"({"port":9090})",
       R"({"port":9090,"listen_all":false,"https_decrypt":false,"include_hosts":[],"exclude_hosts":[],)"
       R"("upstream_insecure":false,"autostart":false})"},
      {R"({"port":9091,"listen_all":true,"https_decrypt":true,"include_hosts":["*.example.com","api.local"],)"
       R"("exclude_hosts":["*.apple.com"],"upstream_insecure":true,"autostart":true})",
       R"({"port":9091,"listen_all":true,"https_decrypt":true,"include_hosts":["*.example.com","api.local"],)"
       R"("exclude_hosts":["*.apple.com"],"upstream_insecure":true,"autostart":true})"},
      // Keys other than the seven are ignored.
      {R"({"port":9092,"theme":"dark","listen_all":true})",
       R"({"port":9092,"listen_all":true,"https_decrypt":false,"include_hosts":[],"exclude_hosts":[],)"
       R"("upstream_insecure":false,"autostart":false})"},
      {R"({"port":0})",
       R"({"port":0,"listen_all":false,"https_decrypt":false,"include_hosts":[],"exclude_hosts":[],)"
       R"("upstream_insecure":false,"autostart":false})"},
      // Unreadable as a whole: the defaults stay.
      {R"({"listen_all":true})", defaults},
      {R"({"port":70000})", defaults},
      {R"({"port":-1})", defaults},
      {R"({"port":"8080"})", defaults},
      {R"({"port":9093,"listen_all":"yes"})", defaults},
      {R"({"port":9093,"listen_all":null})", defaults},
      {R"({"port":9093,"include_hosts":"a.com"})", defaults},
      {R"({"port":9093,"include_hosts":[1]})", defaults},
      {R"({"port":9093,"port":9094})", defaults},
      {R"({"port":9093)", defaults},
      {"not json", defaults},
      {"", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)"));
    if (c.stored) store_settings_text(*c.stored);
    else exec_sql("DELETE FROM app_settings WHERE key = 'proxy.server'");
    auto proxy = restarted_proxy();
    EXPECT_EQ(proxy_settings_json(proxy_settings_blocking(*proxy)), c.expected);
  }
}

TEST_F(ProxyState, TheStoredSettingsAreReadOnceAndOnTheBlockingPoolForTasks) {
  store_settings_text(R"({"port":9095})");
  // Tasks on the io threads: many first callers at once, all given the stored value.
  std::vector<std::future<ProxySettings>> readers;
  for (int i = 0; i < 16; ++i) {
    readers.push_back(boost::asio::co_spawn(engine.runtime->io(),
                                            proxy_settings(*engine.proxy, engine.runtime->blocking_pool()),
                                            boost::asio::use_future));
  }
  for (auto& reader : readers) EXPECT_EQ(testing::finish(reader).port, 9095);
  // A value changed behind the proxy's back is seen only by the next process.
  store_settings_text(R"({"port":9096})");
  EXPECT_EQ(proxy_settings_blocking(*engine.proxy).port, 9095);
  EXPECT_EQ(testing::run_sync(*engine.runtime, proxy_settings(*engine.proxy, engine.runtime->blocking_pool())).port,
            9095);
  EXPECT_EQ(proxy_settings_blocking(*restarted_proxy()).port, 9096);
}

TEST_F(ProxyState, BuildingTheEngineTouchesNeitherTheProxyFolderNorItsSettings) {
  EXPECT_FALSE(std::filesystem::exists(ca_dir()));
  EXPECT_FALSE(engine.proxy->settings_loaded.load());
  EXPECT_EQ(engine.proxy->ca_dir, ca_dir());
  EXPECT_EQ(keychain->reads.load(), 0);
}

TEST_F(ProxyState, AStoppedProxyWithoutCaReportsTheDefaultsAndANotReadyCa) {
  const ProxyStatus status = build_proxy_status(*engine.proxy);
  EXPECT_EQ(proxy_status_json(status),
            std::string(R"({"running":false,"settings":)") + std::string(kDefaultSettingsJson) +
                R"(,"proxy_url":"http://127.0.0.1:8888","error":null,"captured":0,"active_connections":0,)"
                R"("ca":{"ready":false,"common_name":"","fingerprint_sha256":"","not_before":"","not_after":"",)"
                R"("cert_path":""}})");
  // Reading the facts made no CA and asked no keychain.
  EXPECT_EQ(keychain->reads.load(), 0);
  EXPECT_EQ(keychain->writes.load(), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'proxy.ca'"), 0);
}

TEST_F(ProxyState, TheStatusNamesTheBoundPortAndTheLastError) {
  const auto slot = engine.proxy->listener.lock();
  ASSERT_NE(slot, nullptr);
  // A port another listener holds: the slot keeps the bind's error for the status.
  boost::asio::ip::tcp::acceptor taken(engine.runtime->io(), {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t taken_port = taken.local_endpoint().port();
  const auto refused = testing::run_sync(*engine.runtime, slot->start_on(taken_port, false));
  ASSERT_FALSE(refused.has_value());
  const ProxyStatus failed = build_proxy_status(*engine.proxy);
  EXPECT_FALSE(failed.running);
  EXPECT_EQ(failed.proxy_url, "http://127.0.0.1:8888");
  EXPECT_EQ(failed.error, "Port " + std::to_string(taken_port) +
                              " is already in use by another program. Pick another proxy port.");

  const auto started = testing::run_sync(*engine.runtime, slot->start_on(0, false));
  ASSERT_TRUE(started.has_value()) << started.error().message;
  engine.proxy->captured = 3;
  engine.proxy->active_connections = 2;
  const ProxyStatus status = build_proxy_status(*engine.proxy);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.proxy_url, "http://127.0.0.1:" + std::to_string(started->view.port));
  EXPECT_EQ(status.settings.port, 8888);
  EXPECT_EQ(status.error, std::nullopt);
  EXPECT_EQ(status.captured, 3u);
  EXPECT_EQ(status.active_connections, 2u);
  engine.proxy->active_connections = 0;
  testing::run_sync(*engine.runtime, slot->stop_and_wait());
  EXPECT_EQ(proxy_bound_port(*engine.proxy), std::nullopt);
}

TEST_F(ProxyState, TwoSubscribersOfWhichOneRefusesBothHearTheFirstEventOnlyOneTheNext) {
  std::vector<std::string> heard;
  engine.proxy->subscribers.add([&heard](ProxyEvent event) {
    heard.push_back("keeps " + proxy_event_json(event));
    return true;
  });
  const auto refusing = engine.proxy->subscribers.add([&heard](ProxyEvent event) {
    heard.push_back("refuses " + proxy_event_json(event));
    return false;
  });
  ProxyStatus first = build_proxy_status(*engine.proxy);
  broadcast_proxy_event(*engine.proxy, ProxyStatusEvent{first});
  ProxyStatus second = first;
  second.captured = 1;
  broadcast_proxy_event(*engine.proxy, ProxyStatusEvent{second});
  const std::string first_json = R"({"type":"status","status":)" + proxy_status_json(first) + "}";
  const std::string second_json = R"({"type":"status","status":)" + proxy_status_json(second) + "}";
  EXPECT_EQ(heard, (std::vector<std::string>{"keeps " + first_json, "refuses " + first_json, "keeps " + second_json}));
  EXPECT_EQ(engine.proxy->subscribers.ids(), (std::vector<std::uint64_t>{refusing - 1}));
}

TEST(ProxyEventType, TheEventIsAUnionTaggedByType) {
  const reader::TypeInfo type = reader::type_info<ProxyEvent>();
  EXPECT_EQ(type.kind, reader::TypeKind::Union);
  EXPECT_EQ(type.tag, "type");
  ASSERT_EQ(type.variants.size(), 3u);
  EXPECT_EQ(type.variants[0], "status");
  EXPECT_EQ(type.variants[1], "exchanges");
  EXPECT_EQ(type.variants[2], "cleared");
  EXPECT_EQ(type.doc, "Pushed to subscribers.");
  // The variant `cleared` is the tag alone.
  EXPECT_EQ(proxy_event_json(ProxyClearedEvent{}), R"({"type":"cleared"})");
  EXPECT_EQ(proxy_event_json(ProxyExchangesEvent{}), R"({"type":"exchanges","exchanges":[]})");
}

}  // namespace
}  // namespace corvanite
