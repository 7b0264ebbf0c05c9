#include "core/proxy/proxy_settings.h"

#include "core/proxy/filter/host_patterns.h"
#include "core/proxy/proxy_server.h"
#include "core/storage/settings.h"

namespace corvanite {

namespace {

//! The one-time load: the stored value replaces the defaults when it can be read.
void load_proxy_settings_once(ProxyServer& server) {
  std::call_once(server.settings_once, [&server] {
    const auto text = read_setting_text(server.storage, kProxySettingsKey);
    if (text && *text) {
      if (auto stored = read_stored_proxy_settings(**text)) set_proxy_settings(server, std::move(*stored));
    }
    server.settings_loaded.store(true, std::memory_order_release);
  });
}

ProxySettings copy_proxy_settings(ProxyServer& server) {
  std::lock_guard lock(server.settings_mutex);
  return server.settings;
}

//! Waits for the one-time load when it has not ended yet.
boost::asio::awaitable<void> await_proxy_settings_loaded(ProxyServer& server, boost::asio::thread_pool& pool) {
  if (server.settings_loaded.load(std::memory_order_acquire)) co_return;
  auto load = [keep = server.shared_from_this()]() -> Result<bool> {
    load_proxy_settings_once(*keep);
    return true;
  };
  (void)co_await server.settings_load.join(pool, std::move(load));
}

}  // namespace

boost::asio::awaitable<ProxySettings> proxy_settings(ProxyServer& server, boost::asio::thread_pool& pool) {
  if (!server.settings_loaded.load(std::memory_order_acquire)) {
    auto loading = await_proxy_settings_loaded(server, pool);
    co_await std::move(loading);
  }
  co_return copy_proxy_settings(server);
}

boost::asio::awaitable<ProxyRequestSettings> proxy_request_settings(ProxyServer& server,
                                                                    boost::asio::thread_pool& pool,
                                                                    std::string_view host) {
  if (!server.settings_loaded.load(std::memory_order_acquire)) {
    // Named, not a temporary of the co_await expression: GCC 12 destroys those twice.
    auto loading = await_proxy_settings_loaded(server, pool);
    co_await std::move(loading);
  }
  co_return *loaded_proxy_request_settings(server, host);
}

std::optional<ProxyRequestSettings> loaded_proxy_request_settings(ProxyServer& server, std::string_view host) {
  if (!server.settings_loaded.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(server.settings_mutex);
  const ProxySettings& settings = server.settings;
  return ProxyRequestSettings{proxy_host_filter_allows(server.host_filter, host), settings.https_decrypt,
                              settings.upstream_insecure};
}

void set_proxy_settings(ProxyServer& server, ProxySettings settings) {
  ProxyHostFilter filter = make_proxy_host_filter(settings);
  std::lock_guard lock(server.settings_mutex);
  server.settings = std::move(settings);
  server.host_filter = std::move(filter);
}

ProxySettings proxy_settings_blocking(ProxyServer& server) {
  if (!server.settings_loaded.load(std::memory_order_acquire)) load_proxy_settings_once(server);
  return copy_proxy_settings(server);
}

}  // namespace corvanite
