#pragma once
// A running capture proxy on a free port with nginx beside it as the origin, and the
// capture log as the tests read it: the newest exchanges, waited for until they settle.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/proxy/proxy_server.h"
#include "core/proxy/store/exchange_store.h"
#include "tests/core/proxy/origin_peers.h"
#include "tests/core/proxy/proxy_listening_fixture.h"
#include "tests/support/poll_until.h"

namespace corvanite::testing {

class ProxyForwardingFixture : public ProxyListeningFixture {
 protected:
  void SetUp() override {
    auto started = start();
    ASSERT_TRUE(started) << started.error().display();
    port = bound_port();
  }

  //! The stored exchanges, oldest first.
  std::vector<ProxyExchangeSummary> exchanges() {
    auto newest_first = list_exchange_summaries(*engine.proxy, 10000);
    return {newest_first.rbegin(), newest_first.rend()};
  }
  //! Waits until `count` exchanges are stored and none of them is pending any more; the
  //! test fails after the limit. Returns them oldest first.
  std::vector<ProxyExchangeSummary> settled(std::size_t count) {
    const bool done = poll_until([&] {
      const auto all = exchanges();
      if (all.size() < count) return false;
      for (const auto& s : all) {
        if (s.state == ProxyExchangeState::Pending) return false;
      }
      return true;
    });
    EXPECT_TRUE(done) << "the exchanges did not settle";
    return exchanges();
  }
  ProxyExchangeRecord record_of(const std::string& id) {
    auto record = get_exchange_record(*engine.proxy, id);
    EXPECT_TRUE(record) << id;
    return record ? *record : ProxyExchangeRecord{};
  }
  //! The value of the recorded request header (names are recorded in lower case).
  static std::string recorded_header(const ProxyExchangeRecord& record, const std::string& name) {
    for (const auto& row : record.request_headers) {
      if (row.key == name) return row.value;
    }
    return "<none>";
  }

  std::uint16_t port = 0;
  NginxOrigin nginx;
};

}  // namespace corvanite::testing
