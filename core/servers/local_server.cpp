#include "core/servers/local_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/runtime/runtime.h"
#include "core/servers/listener.h"

namespace corvanite {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

//! A second descriptor of a socket: shutting it down ends every wait on the socket at
//! once, from any thread, wherever the socket object has been moved to; and since the
//! number stays ours until this closes it, it never names another socket.
struct SocketShutdownHandle {
  explicit SocketShutdownHandle(int fd) : fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {}
  ~SocketShutdownHandle() {
    if (fd >= 0) ::close(fd);
  }
  SocketShutdownHandle(const SocketShutdownHandle&) = delete;
  SocketShutdownHandle& operator=(const SocketShutdownHandle&) = delete;
  void shutdown() const {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  int fd;
};

}  // namespace

//! One run of a server, from a successful start to its stop.
struct LocalServerRun {
  std::string name;  //!< the server's, for the log
  LocalServerAddress address;
  std::shared_ptr<TaskGroup> tasks = TaskGroup::create();
  std::shared_ptr<ConnectionLimiter> limiter;
  std::shared_ptr<std::atomic<std::uint64_t>> requests_handled;
  ConnectionHandler handler;
  std::string refusal_answer;
  std::chrono::milliseconds accept_pause{50};
  std::function<void()> on_stop;
  std::atomic<bool> stopping{false};
  //! The listener's, for the stop; the accept loop owns and closes the listener itself.
  std::unique_ptr<SocketShutdownHandle> listener;
};

namespace {

asio::awaitable<void> serve_admitted(tcp::socket socket, std::unique_ptr<ConnectionLimiter::Ticket> ticket,
                                     std::shared_ptr<const LocalServerRun> run);

}  // namespace

std::string LocalServerAddress::text() const { return fmt::format("{}:{}", ip, port); }

std::string bind_failure_message(const LocalServerSpec& spec, std::string_view address, std::uint16_t port,
                                 const boost::system::error_code& ec) {
  const std::string_view pattern =
      ec == asio::error::address_in_use ? spec.bind_failure.address_in_use : spec.bind_failure.other;
  return fmt::format(fmt::runtime(pattern), fmt::arg("addr", address), fmt::arg("port", port),
                     fmt::arg("err", ec.message()));
}

std::string busy_answer_text(std::string_view content_type, std::string_view body, BusyAnswerNames names,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
  const bool capitalised = names == BusyAnswerNames::Capitalised;
  std::string text = "HTTP/1.1 503 Service Unavailable\r\n";
  text += capitalised ? "Content-Type: " : "content-type: ";
  text += content_type;
  text += "\r\n";
  for (const auto& [name, value] : rows) {
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  text += fmt::format("{}: {}\r\n", capitalised ? "Content-Length" : "content-length", body.size());
  text += capitalised ? "Connection: close\r\n\r\n" : "connection: close\r\n\r\n";
  text += body;
  return text;
}

LocalServer::LocalServer(std::shared_ptr<Runtime> runtime, LocalServerSpec spec)
    : runtime_(std::move(runtime)), spec_(std::move(spec)),
      requests_handled_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

LocalServer::~LocalServer() { stop(); }

namespace {

//! Writes `answer` if the socket takes it at once, then closes the socket.
void refuse_connection(tcp::socket& socket, const std::string& answer) {
  if (!answer.empty()) {
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(answer), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }
  boost::system::error_code ignored;
  socket.close(ignored);
}

//! The text of an exception that escaped a server's task.
std::string escaped_error_text(const std::exception_ptr& escaped) {
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

//! Admits one accepted connection and starts its task, or refuses it at the cap.
void admit_connection(tcp::socket socket, const std::shared_ptr<LocalServerRun>& run) {
  // The limiter closes a connection by shutting its socket down, which ends whatever
  // the connection waits for on it; the second descriptor goes with the ticket.
  auto handle = std::make_shared<SocketShutdownHandle>(socket.native_handle());
  // The second descriptor is the newer: it tells best how near the process is to its limit.
  auto ticket = run->limiter->admit(std::max(handle->fd, socket.native_handle()), [handle] { handle->shutdown(); });
  if (!ticket) {
    refuse_connection(socket, run->refusal_answer);
    return;
  }
  const auto executor = socket.get_executor();
  run->tasks->spawn(executor, serve_admitted(std::move(socket), std::move(ticket), run));
}

asio::awaitable<void> accept_connections(tcp::acceptor acceptor, std::shared_ptr<LocalServerRun> run,
                                         asio::io_context& io) {
  for (;;) {
    // A failed accept pauses inside; the loop ends only when the server stops.
    auto socket = co_await accept_with_pause(acceptor, io, run->accept_pause);
    if (run->stopping) break;
    if (!socket) continue;
    // What one connection's admission throws (out of memory, say) drops that connection
    // only; the pause keeps a lasting failure from spinning.
    std::exception_ptr escaped;
    try {
      admit_connection(std::move(*socket), run);
    } catch (...) {
      escaped = std::current_exception();
    }
    if (!escaped) continue;
    spdlog::error("{}: a connection was dropped on an unexpected error: {}", run->name, escaped_error_text(escaped));
    asio::steady_timer pause(acceptor.get_executor(), run->accept_pause);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

//! Runs the kind's handler; an exception that escapes it ends this connection alone (its
//! socket goes with the handler's frames) and is logged here, once.
asio::awaitable<void> serve_admitted(tcp::socket socket, std::unique_ptr<ConnectionLimiter::Ticket> ticket,
                                     std::shared_ptr<const LocalServerRun> run) {
  std::exception_ptr escaped;
  try {
    co_await run->handler(std::move(socket),
                          ServerConnection{*ticket, *run->tasks, *run->requests_handled, run->address.port});
  } catch (...) {
    escaped = std::current_exception();
  }
  if (escaped) {
    spdlog::error("{}: a connection ended on an unexpected error: {}", run->name, escaped_error_text(escaped));
  }
}

}  // namespace

Result<LocalServerAddress> LocalServer::start() {
  std::lock_guard start_stop(start_stop_mutex_);
  LocalServerSpec spec;
  std::shared_ptr<TaskGroup> stopped;
  {
    std::lock_guard lock(mutex_);
    if (run_) return run_->address;
    spec = spec_;
    stopped = std::move(stopped_tasks_);
  }
  // A stop that did not wait: its listener must be closed before the port is bound again.
  if (stopped) stopped->wait_empty(std::chrono::seconds(1));
  const std::string host = spec.listen_all ? "0.0.0.0" : "127.0.0.1";
  tcp::acceptor acceptor(asio::make_strand(runtime_->io()));
  boost::system::error_code ec =
      listen_on(acceptor, ListenAddress{.all_interfaces = spec.listen_all, .port = spec.port,
                                        .reuse_address = spec.reuse_address});
  if (ec) {
    std::string message = bind_failure_message(spec, fmt::format("{}:{}", host, spec.port), spec.port, ec);
    std::lock_guard lock(mutex_);
    last_error_ = message;
    return make_error(CoreErrorKind::NetworkError, std::move(message));
  }
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  if (ec) return make_error(CoreErrorKind::Internal, ec.message());

  auto run = std::make_shared<LocalServerRun>();
  run->name = spec.name;
  run->address = LocalServerAddress{host, local.port()};
  run->limiter = std::make_shared<ConnectionLimiter>(spec.limits.max_connections);
  run->requests_handled = std::make_shared<std::atomic<std::uint64_t>>(0);
  run->refusal_answer = spec.refusal_answer;
  run->accept_pause = spec.accept_pause;
  run->on_stop = spec.on_stop;
  auto handler = spec.make_service(ServerStart{local.port(), run->tasks, runtime_.get(), spec.limits});
  if (!handler) {
    run->tasks->stop();
    run->tasks->wait_empty(std::chrono::seconds(1));
    return std::unexpected(std::move(handler).error());
  }
  run->handler = std::move(*handler);
  run->listener = std::make_unique<SocketShutdownHandle>(acceptor.native_handle());
  const auto executor = acceptor.get_executor();
  run->tasks->spawn(executor, accept_connections(std::move(acceptor), run, runtime_->io()));

  std::lock_guard lock(mutex_);
  run_ = run;
  requests_handled_ = run->requests_handled;
  last_error_.reset();
  return run->address;
}

boost::asio::awaitable<Result<LocalServer::Started>> LocalServer::start_on(std::uint16_t port, bool listen_all) {
  AsyncLock::Guard guard = co_await lifecycle_lock_.lock();
  if (running()) co_return Started{view(), false};
  // What an earlier stop ended is gone before the port is bound again, so that the
  // start's own wait for it never holds a thread.
  co_await until_stopped();
  std::function<boost::asio::awaitable<void>(Runtime&)> on_status;
  {
    std::lock_guard lock(mutex_);
    spec_.port = port;
    spec_.listen_all = listen_all;
    on_status = spec_.on_status;
  }
  Result<LocalServerAddress> bound = start();
  const bool told = bound || bound.error().kind == CoreErrorKind::NetworkError;
  guard.release();
  if (told && on_status) co_await on_status(*runtime_);
  if (!bound) co_return std::unexpected(std::move(bound).error());
  co_return Started{view(), true};
}

boost::asio::awaitable<void> LocalServer::stop_and_wait() {
  AsyncLock::Guard guard = co_await lifecycle_lock_.lock();
  // Shuts the listener and every connection down at once; the wait holds no thread.
  stop(std::chrono::milliseconds(0));
  co_await until_stopped();
}

bool LocalServer::stop(std::chrono::milliseconds wait) {
  std::lock_guard start_stop(start_stop_mutex_);
  std::shared_ptr<LocalServerRun> run;
  {
    std::lock_guard lock(mutex_);
    run = std::move(run_);
    if (run) stopped_tasks_ = run->tasks;
  }
  if (!run) return true;
  if (run->on_stop) run->on_stop();
  // New connections are refused from here on: shutting the listening socket down is a
  // kernel call that is safe beside the pending accept, and the accept loop closes the
  // listener as it ends. Every connection's socket is shut down, which ends what waits
  // on it, and every task is cancelled, which ends what waits on anything else.
  run->stopping = true;
  run->listener->shutdown();
  run->limiter->close_all();
  run->tasks->stop();
  return wait.count() == 0 || run->tasks->wait_empty(wait);
}

bool LocalServer::wait_stopped(std::chrono::milliseconds wait) {
  std::shared_ptr<TaskGroup> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = stopped_tasks_;
  }
  return !stopped || stopped->wait_empty(wait);
}

boost::asio::awaitable<void> LocalServer::until_stopped() {
  std::shared_ptr<TaskGroup> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = stopped_tasks_;
  }
  if (stopped) co_await stopped->until_empty();
}

LocalServerView LocalServer::view() const {
  std::lock_guard lock(mutex_);
  LocalServerView view;
  view.running = run_ != nullptr;
  view.port = run_ ? run_->address.port : spec_.port;
  if (run_) {
    view.address = run_->address;
    view.active_connections = run_->limiter->open_connections();
  }
  view.requests_handled = requests_handled_->load();
  view.last_error = last_error_;
  return view;
}

std::uint16_t LocalServer::port() const {
  std::lock_guard lock(mutex_);
  return run_ ? run_->address.port : spec_.port;
}

bool LocalServer::running() const {
  std::lock_guard lock(mutex_);
  return run_ != nullptr;
}

void LocalServer::set_port(std::uint16_t port) {
  std::lock_guard lock(mutex_);
  spec_.port = port;
}

void LocalServer::set_listen_all(bool listen_all) {
  std::lock_guard lock(mutex_);
  spec_.listen_all = listen_all;
}

void LocalServer::set_limits(const ServerLimits& limits) {
  std::lock_guard lock(mutex_);
  spec_.limits = limits;
}

void LocalServer::set_toggle(LocalServerToggle toggle) {
  std::lock_guard lock(mutex_);
  spec_.toggle = std::move(toggle);
}

LocalServerToggle LocalServer::toggle() const {
  std::lock_guard lock(mutex_);
  return spec_.toggle;
}

}  // namespace corvanite
