// The proxy's settings changed from the interface, on a real listener: refusals, the
// cleaned host lists, the kept start-up choice, a running proxy moved to a new port (or
// stopped when the port is taken), a stopped one only stored, and the Root CA made first
// when decryption is turned on.

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/proxy/proxy_settings.h"
#include "core/proxy/settings_update.h"
#include "tests/core/proxy/proxy_listening_fixture.h"

namespace corvanite {
namespace {

class ProxySettingsUpdate : public testing::ProxyListeningFixture {
 protected:
  Result<ProxyStatus> update(ProxySettings settings) {
    return testing::run_sync(*engine.runtime, proxy_update_settings(*engine.proxy, pool(), std::move(settings)));
  }
  //! A port nothing listens on now.
  static std::uint16_t free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }
};

TEST_F(ProxySettingsUpdate, RefusalsCleanListsAndTheKeptStartUpChoice) {
  ProxySettings zero;
  zero.port = 0;
  auto refused = update(zero);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreErrorKind::InvalidConfig);
  EXPECT_EQ(refused.error().message, "Choose a port between 1 and 65535");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(stored_settings(), "");

  ProxySettings wanted;
  wanted.port = free_port();
  wanted.autostart = true;  // only a start or a stop changes it
  wanted.include_hosts = {"  a.test ", "", "A.TEST", "b", "b"};
  wanted.exclude_hosts = {"   "};
  auto changed = update(wanted);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_FALSE(changed->settings.autostart);
  EXPECT_EQ(changed->settings.include_hosts, (std::vector<std::string>{"a.test", "b"}));
  EXPECT_TRUE(changed->settings.exclude_hosts.empty());
  EXPECT_FALSE(changed->running);  // a stopped proxy only stores
  EXPECT_EQ(changed->proxy_url, fmt::format("http://127.0.0.1:{}", wanted.port));
  EXPECT_EQ(stored_settings(),
            fmt::format(R"({{"port":{},"listen_all":false,"https_decrypt":false,"include_hosts":["a.test","b"],)"
                        R"("exclude_hosts":[],"upstream_insecure":false,"autostart":false}})",
                        wanted.port));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0]["type"], "status");

  // The same port and interface again: one more status event, nothing moves.
  ASSERT_TRUE(update(changed->settings));
  EXPECT_EQ(events().size(), 2u);
}

// What a request reads of the host filter follows every change of the lists at once.
TEST_F(ProxySettingsUpdate, RequestsReadTheHostFilterOfTheNewestLists) {
  struct Step {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::vector<std::pair<std::string, bool>> captured;  // host, recorded
  };
  const std::vector<Step> steps{
      {{}, {}, {{"a.test", true}, {"x.b.test", true}}},
      {{"*.B.test"}, {}, {{"a.test", false}, {"x.b.test", true}, {"B.TEST.:8080", true}}},
      {{"b.test"}, {" x.b.test "}, {{"x.b.test", false}, {"y.b.test", true}, {"b.test", true}}},
      {{"  "}, {"*"}, {{"a.test", false}, {"b.test", false}}},
      {{}, {}, {{"a.test", true}, {"b.test", true}}},
  };
  ProxySettings settings;
  settings.port = free_port();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    settings.include_hosts = steps[i].include;
    settings.exclude_hosts = steps[i].exclude;
    ASSERT_TRUE(update(settings)) << "step " << i;
    for (const auto& [host, recorded] : steps[i].captured) {
      const auto read = loaded_proxy_request_settings(*engine.proxy, host);
      ASSERT_TRUE(read) << "step " << i;
      EXPECT_EQ(read->capture, recorded) << "step " << i << ": " << host;
      EXPECT_EQ(read->capture, proxy_host_filter_allows(settings, host)) << "step " << i << ": " << host;
    }
  }
}

TEST_F(ProxySettingsUpdate, ARunningProxyMovesToTheNewPortOrStopsWhenItIsTaken) {
  ASSERT_TRUE(start());
  const std::uint16_t first = bound_port();
  ProxySettings moved = status().settings;
  moved.port = free_port();
  auto answered = update(moved);
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_TRUE(answered->running);
  EXPECT_EQ(answered->captured, 0u);
  EXPECT_EQ(answered->proxy_url, fmt::format("http://127.0.0.1:{}", moved.port));
  EXPECT_EQ(bound_port(), moved.port);
  EXPECT_TRUE(answered->settings.autostart);  // the start's choice stays
  // The old port is free again.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor reuse(io, {boost::asio::ip::make_address("127.0.0.1"), first});
  reuse.close();

  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  ProxySettings taken = moved;
  taken.port = holder.local_endpoint().port();
  auto failed = update(taken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CoreErrorKind::NetworkError);
  EXPECT_FALSE(proxy_bound_port(*engine.proxy).has_value());
  EXPECT_EQ(status().settings.port, taken.port);
  EXPECT_TRUE(status().error.has_value());
}

TEST_F(ProxySettingsUpdate, DecryptionOnMakesTheRootCaFirstAndAKeychainThatRefusesStopsIt) {
  ProxySettings decrypt;
  decrypt.port = free_port();
  decrypt.https_decrypt = true;
  keychain->entries.set_fail_writes(true);
  auto refused = update(decrypt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(stored_settings(), "");
  EXPECT_FALSE(status().ca.ready);

  keychain->entries.set_fail_writes(false);
  auto made = update(decrypt);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->ca.ready);
  EXPECT_TRUE(made->settings.https_decrypt);
}

}  // namespace
}  // namespace corvanite
