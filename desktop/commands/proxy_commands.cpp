#include "desktop/commands/proxy_commands.h"

#include "core/proxy/lifecycle.h"
#include "core/proxy/proxy_server.h"
#include "core/runtime/runtime.h"
#include "desktop/bridge/binder.h"
#include "desktop/commands/on_blocking_pool.h"

namespace corvanite::desktop {

namespace {

//! The status reads the stored settings and CA facts: it runs on the blocking pool.
Result<ProxyStatus> proxy_status_now(const CoreEngine& engine) { return build_proxy_status(*engine.proxy); }

boost::asio::awaitable<Result<ProxyStatus>> proxy_start_now(CoreEngine engine) {
  co_return co_await start_proxy(*engine.proxy, engine.runtime->blocking_pool());
}

boost::asio::awaitable<Result<ProxyStatus>> proxy_stop_now(CoreEngine engine) {
  co_return co_await stop_proxy(*engine.proxy, engine.runtime->blocking_pool());
}

boost::asio::awaitable<Result<ProxyStatus>> proxy_autostart_now(CoreEngine engine) {
  co_return co_await proxy_autostart(*engine.proxy, engine.runtime->blocking_pool());
}

}  // namespace

std::vector<CommandRow> proxy_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<on_blocking_pool<&proxy_status_now>>(
      "proxy_status", {}, "Proxy state (running, settings, Root CA, last error)."));
  rows.push_back(bind_command<&proxy_start_now>(
      "proxy_start", {}, "Start the proxy (it also starts with Corvanite from now on)."));
  rows.push_back(bind_command<&proxy_stop_now>("proxy_stop", {}, "Stop the proxy and close its connections."));
  rows.push_back(bind_command<&proxy_autostart_now>(
      "proxy_autostart", {}, "Start the proxy when it was running the last time Corvanite closed."));
  return rows;
}

}  // namespace corvanite::desktop
