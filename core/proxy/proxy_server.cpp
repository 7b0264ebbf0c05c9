#include "core/proxy/proxy_server.h"

#include "core/proxy/ca/root_ca.h"
#include "core/proxy/ca/stored_ca.h"
#include "core/proxy/proxy_settings.h"
#include "core/servers/local_server.h"

namespace corvanite {

ProxyServer::ProxyServer(Storage storage_copy, std::filesystem::path folder, std::uint16_t default_port)
    : storage(std::move(storage_copy)), ca_dir(std::move(folder)) {
  settings.port = default_port;
}

std::shared_ptr<ProxyServer> new_proxy_server(Storage storage, std::filesystem::path ca_dir,
                                              std::uint16_t default_port) {
  return std::make_shared<ProxyServer>(std::move(storage), std::move(ca_dir), default_port);
}

void attach_chaos_to_proxy(ProxyServer& server, std::shared_ptr<ChaosEngine> chaos) {
  std::shared_ptr<ChaosEngine> none;
  server.chaos.compare_exchange_strong(none, std::move(chaos));
}

std::optional<std::uint16_t> proxy_bound_port(ProxyServer& server) {
  const auto slot = server.listener.lock();
  if (!slot) return std::nullopt;
  const LocalServerView view = slot->view();
  if (!view.running) return std::nullopt;
  return view.port;
}

ProxyCaInfo proxy_ca_info(ProxyServer& server) {
  {
    std::lock_guard lock(server.ca_mutex);
    if (server.ca) return server.ca->info;
  }
  const auto record = load_stored_ca(server.storage);
  if (!record) return {};
  return ca_info_from_stored(*record, server.ca_dir).value_or(ProxyCaInfo{});
}

ProxyStatus build_proxy_status(ProxyServer& server) {
  ProxyStatus status;
  status.settings = proxy_settings_blocking(server);
  LocalServerView view;
  if (const auto slot = server.listener.lock()) view = slot->view();
  status.running = view.running;
  status.proxy_url = "http://127.0.0.1:" + std::to_string(view.running ? view.port : status.settings.port);
  status.error = std::move(view.last_error);
  status.captured = server.captured.load(std::memory_order_relaxed);
  status.active_connections = server.active_connections.load(std::memory_order_relaxed);
  status.ca = proxy_ca_info(server);
  return status;
}

void broadcast_proxy_event(ProxyServer& server, ProxyEvent event) { server.subscribers.broadcast(std::move(event)); }

}  // namespace corvanite
