#pragma once
// One local server's slot: the test server, a demo server, the MQTT broker, the headless
// bridge, and every server that follows. A slot binds its listener on `start`, runs one
// accept loop that admits each connection through its limiter, serves each connection
// with the handler its kind gives, and on `stop` closes the listener and every connection
// and waits for them to end. Slots are kept by id in the engine's registry
// (local_server_registry.h); a kind is its spec plus its handler.
//
// Everything a running server does is a task of the slot's group: the accept loop, each
// connection, and what a connection starts (tickers, producers, write loops). Stopping
// cancels the group, so nothing outlives the server.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/error.h"
#include "core/runtime/async_lock.h"
#include "core/runtime/task_group.h"
#include "core/servers/limits/connection_limiter.h"
#include "core/servers/local_server_address.h"

namespace corvanite {

class Runtime;
struct LocalServerRun;

//! What one connection's handler gets beside its socket.
struct ServerConnection {
  //! The connection's place under the cap: mark it waiting while it waits for a request
  //! (or a first packet), so that a flood makes room by closing the oldest waiting one.
  ConnectionLimiter::Ticket& ticket;
  //! The server's tasks: anything the connection starts runs here, so that it ends with
  //! the server.
  TaskGroup& tasks;
  //! Counts one request (or message) served, for the status.
  std::atomic<std::uint64_t>& requests_handled;
  //! The port the listener is bound to.
  std::uint16_t port;
};

//! Serves one admitted connection until it ends. Runs on the connection's own strand. An
//! exception that escapes it ends that connection alone and is logged once.
using ConnectionHandler =
    std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket, ServerConnection)>;

//! What a start gives the server kind: the bound port, the task group of this run and
//! the limits it runs with.
struct ServerStart {
  std::uint16_t port = 0;
  std::shared_ptr<TaskGroup> tasks;
  Runtime* runtime = nullptr;
  ServerLimits limits;
};

//! Called once per start, after the bind: builds what the connections of this run share
//! and returns their handler. It may start tasks of its own (a publisher) in `tasks`. A
//! failure stops the start, and the listener is closed again.
using ServiceFactory = std::function<Result<ConnectionHandler>(const ServerStart&)>;

//! The texts of a failed bind, as fmt patterns with the named arguments {addr}
//! ("127.0.0.1:45123"), {port} and {err} (the operating system's text).
struct BindFailureTexts {
  std::string_view address_in_use;
  std::string_view other;
};

//! What the status bar's toggle does with the slot of a server the user runs (the capture
//! proxy, the webhook receiver, each mock server): the kind's own start and stop commands,
//! which keep its settings and tell its subscribers. Slots without one (the test server,
//! the demo servers, the bridge) are not toggled.
struct LocalServerToggle {
  std::string kind;  //!< "proxy", "webhook" or "mock"
  std::function<boost::asio::awaitable<Status>(Runtime&)> start;
  std::function<boost::asio::awaitable<Status>(Runtime&)> stop;
};

//! A toggle that runs the kind's commands on `owner` while it lives: `start(Owner&,
//! Runtime&)` and `stop(Owner&, Runtime&)`, each an awaitable Result. Once the owner is gone
//! a start fails with Internal `gone` and a stop does nothing.
template <class Owner, class Start, class Stop>
LocalServerToggle owned_toggle(std::string kind, std::weak_ptr<Owner> owner, std::string gone, Start start,
                               Stop stop) {
  LocalServerToggle toggle;
  toggle.kind = std::move(kind);
  toggle.start = [owner, gone = std::move(gone), start](Runtime& runtime) -> boost::asio::awaitable<Status> {
    auto held = owner.lock();
    if (!held) co_return make_error(CoreErrorKind::Internal, gone);
    auto started = co_await start(*held, runtime);
    if (!started) co_return std::unexpected(std::move(started).error());
    co_return Status{};
  };
  toggle.stop = [owner, stop](Runtime& runtime) -> boost::asio::awaitable<Status> {
    auto held = owner.lock();
    if (!held) co_return Status{};
    auto stopped = co_await stop(*held, runtime);
    if (!stopped) co_return std::unexpected(std::move(stopped).error());
    co_return Status{};
  };
  return toggle;
}

struct LocalServerSpec {
  std::string id;                      //!< the registry key, such as "test-server"
  std::string name;                    //!< shown in the status, such as "Test Server"
  std::uint16_t port = 0;              //!< asked for at each start; 0: a free one
  bool listen_all = false;             //!< every IPv4 interface instead of 127.0.0.1
  bool reuse_address = true;           //!< SO_REUSEADDR on the listener
  //! The connection cap (beyond it the limiter's policy applies) and the read deadlines
  //! the kind's handler applies.
  ServerLimits limits;
  //! After a failed accept (out of descriptors, say), so that the loop never spins.
  std::chrono::milliseconds accept_pause{50};
  BindFailureTexts bind_failure;
  //! Written (best effort, without waiting) to a connection the cap refuses, before it is
  //! closed: an HTTP server's 503, say. Empty: the connection is just closed.
  std::string refusal_answer;
  ServiceFactory make_service;
  //! Run by a stop of a running server before its sockets are shut down (the capture
  //! proxy raises its run's stop signal here). Keep it to system calls.
  std::function<void()> on_stop;
  //! Awaited after an asynchronous start that bound, and after one whose bind failed, once
  //! the slot's lifecycle lock is let go: tells the kind's subscribers the new status.
  std::function<boost::asio::awaitable<void>(Runtime&)> on_status;
  LocalServerToggle toggle;
};

//! How a busy answer writes its three fixed names.
enum class BusyAnswerNames { LowerCase, Capitalised };

//! The 503 answer a slot writes to a connection its cap refuses (the spec's
//! `refusal_answer`): "HTTP/1.1 503 Service Unavailable", the content type, the `rows` as
//! given, the body's length, "connection: close" (the three names in lower case or
//! capitalised), an empty line and the body.
std::string busy_answer_text(std::string_view content_type, std::string_view body, BusyAnswerNames names,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> rows = {});

//! A snapshot of a slot, for the health report and the server's own status.
struct LocalServerView {
  bool running = false;
  //! The bound port while running, else the port the next start asks for.
  std::uint16_t port = 0;
  std::optional<LocalServerAddress> address;
  std::size_t active_connections = 0;
  std::uint64_t requests_handled = 0;  //!< since the last successful start
  std::optional<std::string> last_error;  //!< why the last start failed; cleared by a start
};

class LocalServer {
 public:
  LocalServer(std::shared_ptr<Runtime> runtime, LocalServerSpec spec);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  const std::string& id() const { return spec_.id; }
  const std::string& name() const { return spec_.name; }
  Runtime& runtime() const { return *runtime_; }

  //! Starts the server unless it runs, and returns its address. Concurrent calls bind
  //! once. A failed bind is NetworkError with the kind's text (and becomes `last_error`);
  //! a failure to read the bound address is Internal with the system's text. A failed
  //! start leaves the slot stopped, so a later call tries again. Binding does not block.
  Result<LocalServerAddress> start();

  //! The same on `port` and `listen_all` (the kind's settings) for a coroutine, under the
  //! slot's lifecycle lock, which `stop_and_wait` takes too: a start and a stop run one
  //! after the other and neither holds a thread while it waits for the other. A running
  //! server is left as it is (even on another port) and `started` is false. After a start
  //! that bound, or whose bind failed, the spec's `on_status` is awaited.
  struct Started {
    LocalServerView view;
    bool started = false;
  };
  boost::asio::awaitable<Result<Started>> start_on(std::uint16_t port, bool listen_all);

  //! `stop(0ms)` and `until_stopped` under the lifecycle lock: once it returns the port
  //! is free and every connection has ended. Never from one of the server's own tasks.
  boost::asio::awaitable<void> stop_and_wait();

  //! Closes the listener and every connection, cancels every task of the server, and
  //! waits up to `wait` for them to end. Once it returns the port can be bound again.
  //! True when everything ended in time. Stopping a stopped server does nothing. Never
  //! call it with a wait from one of the server's own tasks.
  bool stop(std::chrono::milliseconds wait = std::chrono::seconds(1));

  //! Waits up to `wait` for what the last stop ended to be gone; true when it is (or
  //! when nothing was stopped).
  bool wait_stopped(std::chrono::milliseconds wait);

  //! The same without blocking a thread and without a limit: after a `stop(0ms)`, a
  //! coroutine waits here until the listener is closed and every connection has ended.
  //! Never from one of the server's own tasks.
  boost::asio::awaitable<void> until_stopped();

  LocalServerView view() const;
  //! The bound port while running, else the port the next start asks for.
  std::uint16_t port() const;
  bool running() const;

  //! Change the port, the interface and the limits of later starts (tests, settings).
  void set_port(std::uint16_t port);
  void set_listen_all(bool listen_all);
  void set_limits(const ServerLimits& limits);
  //! What the toggle does with this slot (set once by whoever builds it).
  void set_toggle(LocalServerToggle toggle);
  LocalServerToggle toggle() const;

 private:
  std::shared_ptr<Runtime> runtime_;
  //! Held by `start_on` and `stop_and_wait` across their waits.
  AsyncLock lifecycle_lock_;
  //! Held through a whole start or stop (a stop's wait included), so that a start after a
  //! stop finds the port free.
  std::mutex start_stop_mutex_;
  //! Held while reading or replacing the members below; never while serving.
  mutable std::mutex mutex_;
  LocalServerSpec spec_;
  std::shared_ptr<LocalServerRun> run_;  //!< the running server, or none
  //! The tasks of the run stopped last, until a start has seen them end.
  std::shared_ptr<TaskGroup> stopped_tasks_;
  //! The last run's counters stay readable after its stop, until the next start.
  std::shared_ptr<std::atomic<std::uint64_t>> requests_handled_;
  std::optional<std::string> last_error_;
};

//! The bind failure's text for `spec` (its kind's patterns filled in).
std::string bind_failure_message(const LocalServerSpec& spec, std::string_view address, std::uint16_t port,
                                 const boost::system::error_code& ec);

}  // namespace corvanite
