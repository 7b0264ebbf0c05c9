#include "desktop/commands/proxy_commands.h"

#include "core/proxy/lifecycle.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/root_ca_commands.h"
#include "core/proxy/settings_update.h"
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

boost::asio::awaitable<Result<ProxyStatus>> update_proxy_settings(ProxySettings settings, CoreEngine engine) {
  co_return co_await proxy_update_settings(*engine.proxy, engine.runtime->blocking_pool(), std::move(settings));
}

boost::asio::awaitable<Result<std::string>> export_proxy_ca(std::string path, CoreEngine engine) {
  co_return co_await proxy_export_ca(*engine.proxy, engine.runtime->blocking_pool(), std::move(path));
}

boost::asio::awaitable<Result<ProxyStatus>> regenerate_proxy_ca(CoreEngine engine) {
  co_return co_await proxy_regenerate_ca(*engine.proxy, engine.runtime->blocking_pool());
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
  rows.push_back(bind_command<&update_proxy_settings>(
      "proxy_update_settings", {"settings"}, "Port, interface, HTTPS decryption and include / exclude hosts."));
  return rows;
}

std::vector<CommandRow> proxy_ca_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&export_proxy_ca>(
      "proxy_export_ca", {"path"},
      "Save the Corvanite Root CA certificate (`.pem` / `.crt` as PEM, `.cer` / `.der` as DER)."));
  rows.push_back(bind_command<&regenerate_proxy_ca>(
      "proxy_regenerate_ca", {}, "Replace the Root CA with a new one (devices must trust the new certificate)."));
  return rows;
}

}  // namespace corvanite::desktop
