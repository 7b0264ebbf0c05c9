#pragma once
// A proxy fixture for the tests of the proxy's listener: its lifecycle run to the end
// on the engine's runtime, the status events its subscribers hear, and what `sqlite3`
// shows of its stored settings.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/proxy/lifecycle.h"
#include "core/proxy/listener.h"
#include "core/proxy/proxy_settings.h"
#include "core/servers/local_server.h"
#include "tests/core/proxy/proxy_fixture.h"
#include "tests/core/proxy/proxy_peers.h"

namespace corvanite::testing {

class ProxyListeningFixture : public ProxyFixture {
 protected:
  //! No stored settings: the proxy takes a free port.
  ProxyListeningFixture() : ProxyFixture(0, 0) {
    engine.proxy->subscribers.add([this](ProxyEvent event) {
      std::lock_guard lock(events_mutex_);
      events_.push_back(nlohmann::json::parse(proxy_event_json(event)));
      return true;
    });
  }
  ~ProxyListeningFixture() override { stop_local_servers(engine, std::chrono::seconds(5)); }

  boost::asio::thread_pool& pool() { return engine.runtime->blocking_pool(); }
  Result<ProxyStatus> start() { return run_sync(*engine.runtime, start_proxy(*engine.proxy, pool())); }
  Result<ProxyStatus> stop() { return run_sync(*engine.runtime, stop_proxy(*engine.proxy, pool())); }
  Result<ProxyStatus> autostart() { return run_sync(*engine.runtime, proxy_autostart(*engine.proxy, pool())); }
  Status save(ProxySettings settings) {
    return run_sync(*engine.runtime, save_proxy_settings(*engine.proxy, pool(), std::move(settings)));
  }
  ProxyStatus status() { return build_proxy_status(*engine.proxy); }
  //! The bound port; the test fails when the proxy does not listen.
  std::uint16_t bound_port() {
    const auto port = proxy_bound_port(*engine.proxy);
    EXPECT_TRUE(port.has_value()) << "the proxy does not listen";
    return port.value_or(0);
  }
  std::shared_ptr<LocalServer> listener_slot() { return local_server(engine, kProxyServerId); }

  //! The status events heard so far, as their JSON.
  std::vector<nlohmann::json> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  //! What the sqlite3 command prints for a query on the engine's database.
  std::string sqlite3(const std::string& query) {
    return shell_output("sqlite3 " + shell_quote((dir.path() / "corvanite.db").string()) + " " + shell_quote(query));
  }
  //! The stored settings as sqlite3 prints them, without the newline.
  std::string stored_settings() {
    std::string text = sqlite3("SELECT value_json FROM app_settings WHERE key = 'proxy.server'");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string stored_settings_time() {
    std::string text = sqlite3("SELECT updated_at FROM app_settings WHERE key = 'proxy.server'");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  std::mutex events_mutex_;
  std::vector<nlohmann::json> events_;
};

//! The settings of a proxy on a free port, `autostart` as given.
inline ProxySettings free_port_settings(bool autostart = false) {
  ProxySettings settings;
  settings.port = 0;
  settings.autostart = autostart;
  return settings;
}

}  // namespace corvanite::testing
