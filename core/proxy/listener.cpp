#include "core/proxy/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/proxy/proxy_server.h"
#include "core/proxy/proxy_service.h"
#include "core/proxy/proxy_settings.h"
#include "core/proxy/root_ca_loading.h"
#include "core/proxy/stop_signal.h"
#include "core/runtime/blocking.h"
#include "core/runtime/runtime.h"
#include "core/servers/http1/http1_connection.h"
#include "core/servers/local_server.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! Told to a connection beyond the cap when none can make room, before it is closed.
constexpr std::string_view kProxyBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "content-type: text/plain; charset=utf-8\r\n"
    "x-corvanite-proxy: error\r\n"
    "content-length: 53\r\n"
    "connection: close\r\n"
    "\r\n"
    "Corvanite proxy: too many client connections are open";
static_assert(kProxyBusyAnswer.size() - kProxyBusyAnswer.find("\r\n\r\n") - 4 == 53);

//! A second descriptor of a client connection's socket, for the stop signal: shutting it
//! down ends every wait on the socket at once, from the stopping thread, wherever the
//! socket object has gone; the number stays ours until the connection has ended.
class ProxyConnectionStop {
 public:
  explicit ProxyConnectionStop(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {}
  ~ProxyConnectionStop() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProxyConnectionStop(const ProxyConnectionStop&) = delete;
  ProxyConnectionStop& operator=(const ProxyConnectionStop&) = delete;
  void shutdown() const {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
};

//! One client connection: HTTP/1.1 until either side ends it, or until the run's stop
//! signal is raised.
asio::awaitable<void> serve_proxy_connection(tcp::socket socket, ServerConnection connection,
                                             std::shared_ptr<ProxyServer> server, Runtime& runtime,
                                             std::shared_ptr<ProxyStopSignal> stop, Http1Options options) {
  ProxyConnectionCount counted(server->active_connections);
  auto service = new_proxy_http_service(server, runtime, stop, options, counted);
  const ProxyConnectionStop ends(socket.native_handle());
  // Declared after `ends`, so that it is dropped first: no raise touches the descriptor
  // once it is closed.
  const ProxyStopSignal::Registration registered = stop->on_raise([&ends] { ends.shutdown(); });
  co_await serve_http1_connection(std::move(socket), connection, std::move(service), options);
}

//! The stop signal of a run that is starting: a fresh one, which the next stop raises.
std::shared_ptr<ProxyStopSignal> new_run_stop_signal(ProxyServer& server) {
  auto stop = std::make_shared<ProxyStopSignal>();
  std::lock_guard lock(server.run_state_mutex);
  server.stop_signal = stop;
  return stop;
}

LocalServerSpec proxy_listener_spec(std::weak_ptr<ProxyServer> weak_server) {
  LocalServerSpec spec;
  spec.id = std::string(kProxyServerId);
  spec.name = "Capture Proxy";
  spec.limits = kProxyServerLimits;
  spec.accept_pause = std::chrono::milliseconds(20);
  spec.bind_failure.address_in_use = "Port {port} is already in use by another program. Pick another proxy port.";
  spec.bind_failure.other = "Could not listen on {addr}: {err}";
  spec.refusal_answer = std::string(kProxyBusyAnswer);
  spec.make_service = [weak_server](const ServerStart& start) -> Result<ConnectionHandler> {
    auto server = weak_server.lock();
    if (!server) return make_error(CoreErrorKind::Internal, "The capture proxy is gone");
    auto stop = new_run_stop_signal(*server);
    const Http1Options options = proxy_http1_options(start.limits);
    Runtime* runtime = start.runtime;
    return ConnectionHandler([server, runtime, stop, options](tcp::socket socket, ServerConnection connection) {
      return serve_proxy_connection(std::move(socket), connection, server, *runtime, stop, options);
    });
  };
  return spec;
}

void broadcast_status(ProxyServer& server, const ProxyStatus& status) {
  broadcast_proxy_event(server, ProxyStatusEvent{status});
}

}  // namespace

std::shared_ptr<LocalServer> new_proxy_listener_slot(std::shared_ptr<Runtime> runtime,
                                                     const std::shared_ptr<ProxyServer>& server) {
  return std::make_shared<LocalServer>(std::move(runtime), proxy_listener_spec(server));
}

asio::awaitable<Result<ProxyStatus>> proxy_status_off_thread(ProxyServer& server, asio::thread_pool& pool) {
  auto build = [keep = server.shared_from_this()]() -> Result<ProxyStatus> { return build_proxy_status(*keep); };
  co_return co_await spawn_blocking(pool, std::move(build));
}

asio::awaitable<Result<ProxyStatus>> start_proxy_listener(ProxyServer& server, asio::thread_pool& pool) {
  const ProxySettings settings = co_await proxy_settings(server, pool);
  AsyncLock::Guard guard = co_await server.listener_lock.lock();
  const auto slot = server.listener.lock();
  if (!slot) co_return make_error(CoreErrorKind::Internal, "The capture proxy has no listener in this engine");
  if (slot->running()) {
    guard.release();
    auto status = co_await proxy_status_off_thread(server, pool);
    co_return status;
  }
  // The CA every CONNECT will need is made now; a failure shows per CONNECT instead.
  if (settings.https_decrypt) (void)co_await load_root_ca(server, pool);
  slot->set_port(settings.port);
  slot->set_listen_all(settings.listen_all);
  // The slot's service makes the run's stop signal once the port is bound.
  Result<LocalServerAddress> bound = slot->start();
  if (!bound) {
    const bool bind_failed = bound.error().kind == CoreErrorKind::NetworkError;
    if (bind_failed) {
      std::lock_guard lock(server.run_state_mutex);
      server.last_error = bound.error().message;
    }
    guard.release();
    if (bind_failed) {
      auto status = co_await proxy_status_off_thread(server, pool);
      if (status) broadcast_status(server, *status);
    }
    co_return std::unexpected(std::move(bound).error());
  }
  {
    std::lock_guard lock(server.run_state_mutex);
    server.bound_port = bound->port;
    server.last_error.reset();
  }
  server.captured.store(0);
  guard.release();
  auto status = co_await proxy_status_off_thread(server, pool);
  if (status) broadcast_status(server, *status);
  co_return status;
}

asio::awaitable<void> stop_proxy_listener(ProxyServer& server) {
  AsyncLock::Guard guard = co_await server.listener_lock.lock();
  std::shared_ptr<ProxyStopSignal> stop;
  {
    std::lock_guard lock(server.run_state_mutex);
    stop = std::move(server.stop_signal);
  }
  if (stop) stop->raise();
  if (const auto slot = server.listener.lock()) {
    // Shuts the listener and every connection down at once; the wait below holds no
    // thread.
    slot->stop(std::chrono::milliseconds(0));
    co_await slot->until_stopped();
  }
  std::lock_guard lock(server.run_state_mutex);
  server.bound_port.reset();
}

}  // namespace corvanite
