#include "core/proxy/settings_update.h"

#include <utility>

#include "core/proxy/filter/host_patterns.h"
#include "core/proxy/lifecycle.h"
#include "core/proxy/listener.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_settings.h"
#include "core/proxy/root_ca_loading.h"

namespace corvanite {

boost::asio::awaitable<Result<ProxyStatus>> proxy_update_settings(ProxyServer& server, boost::asio::thread_pool& pool,
                                                                  ProxySettings settings) {
  if (settings.port == 0) co_return make_error(CoreErrorKind::InvalidConfig, "Choose a port between 1 and 65535");
  const ProxySettings old = co_await proxy_settings(server, pool);
  ProxySettings kept = settings;
  kept.include_hosts = clean_host_patterns(settings.include_hosts);
  kept.exclude_hosts = clean_host_patterns(settings.exclude_hosts);
  kept.autostart = old.autostart;
  const bool moves = kept.port != old.port || kept.listen_all != old.listen_all;
  if (kept.https_decrypt) {
    auto ca = co_await load_root_ca(server, pool);
    if (!ca) co_return std::unexpected(std::move(ca).error());
  }
  Status saved = co_await save_proxy_settings(server, pool, std::move(kept));
  if (!saved) co_return std::unexpected(std::move(saved).error());
  if (moves && proxy_bound_port(server)) {
    co_await stop_proxy_listener(server);
    auto started = co_await start_proxy_listener(server, pool);
    co_return started;
  }
  auto status = co_await proxy_status_off_thread(server, pool);
  if (status) broadcast_proxy_event(server, ProxyStatusEvent{*status});
  co_return status;
}

}  // namespace corvanite
