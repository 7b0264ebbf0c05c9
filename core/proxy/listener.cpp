#include "core/proxy/listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/proxy/lifecycle.h"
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
  // Told to a connection beyond the cap when none can make room, before it is closed.
  spec.refusal_answer =
      busy_answer_text("text/plain; charset=utf-8", "Corvanite proxy: too many client connections are open",
                       BusyAnswerNames::LowerCase, {{"x-corvanite-proxy", "error"}});
  spec.make_service = [weak_server](const ServerStart& start) -> Result<ConnectionHandler> {
    auto server = weak_server.lock();
    if (!server) return make_error(CoreErrorKind::Internal, "The capture proxy is gone");
    auto stop = new_run_stop_signal(*server);
    server->captured.store(0);
    const Http1Options options = proxy_http1_options(start.limits);
    Runtime* runtime = start.runtime;
    return ConnectionHandler([server, runtime, stop, options](tcp::socket socket, ServerConnection connection) {
      return serve_proxy_connection(std::move(socket), connection, server, *runtime, stop, options);
    });
  };
  // The proxy's own stop signal ends the tunnels and intercepted connections of the run
  // (see stop_signal.h for why it is a callback list and not the task group's
  // cancellation).
  spec.on_stop = [weak_server] {
    auto server = weak_server.lock();
    if (!server) return;
    std::shared_ptr<ProxyStopSignal> stop;
    {
      std::lock_guard lock(server->run_state_mutex);
      stop = std::move(server->stop_signal);
    }
    if (stop) stop->raise();
  };
  spec.on_status = [weak_server](Runtime& runtime) -> asio::awaitable<void> {
    auto server = weak_server.lock();
    if (!server) co_return;
    auto status = co_await proxy_status_off_thread(*server, runtime.blocking_pool());
    if (status) broadcast_proxy_event(*server, ProxyStatusEvent{*status});
  };
  spec.toggle = owned_toggle(
      "proxy", weak_server, "The capture proxy is gone",
      [](ProxyServer& server, Runtime& runtime) { return start_proxy(server, runtime.blocking_pool()); },
      [](ProxyServer& server, Runtime& runtime) { return stop_proxy(server, runtime.blocking_pool()); });
  return spec;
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
  const auto slot = server.listener.lock();
  if (!slot) co_return make_error(CoreErrorKind::Internal, "The capture proxy has no listener in this engine");
  // The CA every CONNECT will need is made now; a failure shows per CONNECT instead.
  if (settings.https_decrypt && !slot->running()) (void)co_await load_root_ca(server, pool);
  // The slot's service makes the run's stop signal and sets the counters to 0 once the
  // port is bound; the slot tells the subscribers.
  auto started = co_await slot->start_on(settings.port, settings.listen_all);
  if (!started) co_return std::unexpected(std::move(started).error());
  auto status = co_await proxy_status_off_thread(server, pool);
  co_return status;
}

asio::awaitable<void> stop_proxy_listener(ProxyServer& server) {
  if (const auto slot = server.listener.lock()) co_await slot->stop_and_wait();
}

}  // namespace corvanite
