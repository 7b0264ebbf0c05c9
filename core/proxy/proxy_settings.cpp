#include "core/proxy/proxy_settings.h"

#include "core/proxy/proxy_server.h"
#include "core/storage/settings.h"

namespace corvanite {

namespace {

//! The one-time load: the stored value replaces the defaults when it can be read.
void load_proxy_settings_once(ProxyServer& server) {
  std::call_once(server.settings_once, [&server] {
    const auto text = read_setting_text(server.storage, kProxySettingsKey);
    if (text && *text) {
      if (auto stored = read_stored_proxy_settings(**text)) {
        std::lock_guard lock(server.settings_mutex);
        server.settings = std::move(*stored);
      }
    }
    server.settings_loaded.store(true, std::memory_order_release);
  });
}

ProxySettings copy_proxy_settings(ProxyServer& server) {
  std::lock_guard lock(server.settings_mutex);
  return server.settings;
}

}  // namespace

boost::asio::awaitable<ProxySettings> proxy_settings(ProxyServer& server, boost::asio::thread_pool& pool) {
  if (!server.settings_loaded.load(std::memory_order_acquire)) {
    auto load = [keep = server.shared_from_this()]() -> Result<bool> {
      load_proxy_settings_once(*keep);
      return true;
    };
    (void)co_await server.settings_load.join(pool, std::move(load));
  }
  co_return copy_proxy_settings(server);
}

ProxySettings proxy_settings_blocking(ProxyServer& server) {
  if (!server.settings_loaded.load(std::memory_order_acquire)) load_proxy_settings_once(server);
  return copy_proxy_settings(server);
}

}  // namespace corvanite
