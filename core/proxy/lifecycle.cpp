#include "core/proxy/lifecycle.h"

#include <mutex>
#include <string>

#include "core/proxy/listener.h"
#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_settings.h"
#include "core/runtime/blocking.h"
#include "core/storage/settings.h"
#include "core/storage/store_retry.h"
#include "core/storage/held_refusal.h"

namespace corvanite {

namespace asio = boost::asio;

asio::awaitable<Status> save_proxy_settings(ProxyServer& server, asio::thread_pool& pool, ProxySettings settings) {
  // The one-time load comes first, so that it never overwrites what is saved here.
  (void)co_await proxy_settings(server, pool);
  auto write = [keep = server.shared_from_this(), json = proxy_settings_json(settings)]() -> Status {
    return write_setting_text(keep->storage, kProxySettingsKey, json);
  };
  // Tried as every write that may meet the database held (store_retry.h).
  const std::shared_ptr<DbHandle>& db = server.storage.db;
  auto writing = write_while_held(pool, db, HeldWriteTries::answered_within(*db), std::move(write));
  Status written = refused_while_held(co_await std::move(writing), "the proxy settings were not saved");
  if (!written) co_return written;
  set_proxy_settings(server, std::move(settings));
  co_return Status{};
}

asio::awaitable<Result<ProxyStatus>> start_proxy(ProxyServer& server, asio::thread_pool& pool) {
  ProxySettings settings = co_await proxy_settings(server, pool);
  if (!settings.autostart) {
    settings.autostart = true;
    Status saved = co_await save_proxy_settings(server, pool, std::move(settings));
    if (!saved) co_return std::unexpected(std::move(saved).error());
  }
  auto started = co_await start_proxy_listener(server, pool);
  co_return started;
}

asio::awaitable<Result<ProxyStatus>> stop_proxy(ProxyServer& server, asio::thread_pool& pool) {
  ProxySettings settings = co_await proxy_settings(server, pool);
  if (settings.autostart) {
    settings.autostart = false;
    Status saved = co_await save_proxy_settings(server, pool, std::move(settings));
    if (!saved) co_return std::unexpected(std::move(saved).error());
  }
  co_await stop_proxy_listener(server);
  auto status = co_await proxy_status_off_thread(server, pool);
  if (status) broadcast_proxy_event(server, ProxyStatusEvent{*status});
  co_return status;
}

asio::awaitable<Result<ProxyStatus>> proxy_autostart(ProxyServer& server, asio::thread_pool& pool) {
  const ProxySettings settings = co_await proxy_settings(server, pool);
  if (settings.autostart) (void)co_await start_proxy_listener(server, pool);
  auto status = co_await proxy_status_off_thread(server, pool);
  co_return status;
}

}  // namespace corvanite
