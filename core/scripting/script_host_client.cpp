#include "core/scripting/script_host_client.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/platform/child_process.h"
#include "core/scripting/script_clock.h"
#include "core/scripting/script_host_protocol.h"
#include "core/util/worker_thread.h"

namespace corvanite {

namespace {

using Clock = std::chrono::steady_clock;

//! Time a host may take beyond the script's own limit (start-up, collection, exit) before
//! the watchdog kills it. A fresh host answers its first run within tens of milliseconds;
//! a sanitizer's build of it takes about a second alone, and four or more when a dozen
//! start at once, so there the grace is five times as long.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kWatchdogGrace{15000};
#else
constexpr std::chrono::milliseconds kWatchdogGrace{3000};
#endif
//! Idle hosts kept for the next runs. A run that ends while this many are idle ends its
//! host, and a later run starts a new one (tens of milliseconds of start-up): so there are
//! as many as the runs that usually go on at once (the mock servers' route scripts run up
//! to four at a time), and one more for the spare that start_run keeps ready.
constexpr std::size_t kMaxIdleHosts = 5;

struct HostProcess {
  pid_t pid = -1;
  int fd = -1;  //!< our end of the socket pair
};

std::string errno_text(int err) { return std::strerror(err); }

Result<HostProcess> spawn_host_now() {
  const std::filesystem::path path = script_host_path();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return make_error(CoreErrorKind::Internal, "could not create the script host's socket: " + errno_text(errno));
  }
  // The host speaks on its standard input and output.
  auto pid = spawn_child(path.string(), {}, ChildStdio{pair[1], pair[1]});
  ::close(pair[1]);
  if (!pid) {
    ::close(pair[0]);
    return make_error(CoreErrorKind::Internal, fmt::format("could not start {}: {}", path.string(), pid.error().message));
  }
  return HostProcess{*pid, pair[0]};
}

//! Starts the host processes from one thread that lives as long as the process. A host
//! is killed when the thread that started it ends (it asks for that, so that it never
//! outlives the engine), and the threads that run scripts (a runtime's blocking workers, a
//! caller's own thread) may end while a host they started still serves other runs.
class HostSpawner {
 public:
  HostSpawner() = default;
  ~HostSpawner() { worker_.stop(); }
  HostSpawner(const HostSpawner&) = delete;
  HostSpawner& operator=(const HostSpawner&) = delete;

  Result<HostProcess> spawn() {
    std::packaged_task<Result<HostProcess>()> task(&spawn_host_now);
    auto started = task.get_future();
    if (!worker_.hand_over([&] { tasks_.push_back(std::move(task)); })) {
      return make_error(CoreErrorKind::Internal, "the script hosts are shutting down");
    }
    return started.get();
  }

 private:
  //! The spawns queued at the stop still run: their callers are waiting for them.
  void serve() {
    auto lock = worker_.lock();
    for (;;) {
      const bool running = worker_.wait(lock, [this] { return !tasks_.empty(); });
      while (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      if (!running) return;
    }
  }

  std::deque<std::packaged_task<Result<HostProcess>()>> tasks_;  //!< guarded by the worker's lock
  WorkerThread worker_{[this] { serve(); }};
};

Result<HostProcess> spawn_host() {
  static HostSpawner spawner;
  return spawner.spawn();
}

//! How a host process ended, once it has ended or been killed.
std::string reap(HostProcess& host, bool kill_first) {
  std::string how = "it ended";
  if (host.pid > 0) {
    if (kill_first) ::kill(host.pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(host.pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == host.pid) {
      if (WIFSIGNALED(status)) {
        how = fmt::format("the script host was killed by signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
      } else if (WIFEXITED(status)) {
        how = fmt::format("the script host exited with status {}", WEXITSTATUS(status));
      }
    }
  }
  if (host.fd >= 0) ::close(host.fd);
  host = HostProcess{};
  return how;
}

class HostPool {
 public:
  ~HostPool() { stop_idle(); }

  std::optional<HostProcess> take_idle() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::nullopt;
    // The host idle longest: it has had the most time to make its next run's global ready.
    HostProcess host = idle_.front();
    idle_.erase(idle_.begin());
    return host;
  }

  std::size_t idle_count() {
    std::lock_guard lock(mutex_);
    return idle_.size();
  }

  void give_back(HostProcess host) {
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kMaxIdleHosts) {
        idle_.push_back(host);
        return;
      }
    }
    ::close(host.fd);  // the host exits at the end of its input
    host.fd = -1;
    reap(host, false);
  }

  void stop_idle() {
    std::vector<HostProcess> hosts;
    {
      std::lock_guard lock(mutex_);
      hosts.swap(idle_);
    }
    for (auto& host : hosts) reap(host, true);
  }

 private:
  std::mutex mutex_;
  std::vector<HostProcess> idle_;
};

HostPool& pool() {
  static HostPool instance;
  return instance;
}

//! Sends a run (its frame written by `write_frame`) to an idle host, or to a fresh one
//! when none is idle or the idle one is gone.
template <class WriteFrame>
Result<HostProcess> start_run(WriteFrame write_frame) {
  auto idle = pool().take_idle();
  // A spare host gets ready while this run goes on, so that the next run need not wait
  // for this host to make its next global (or, after a run that left it unfit, to start
  // again).
  if (pool().idle_count() == 0) {
    if (auto spare = spawn_host()) pool().give_back(*spare);
  }
  if (idle) {
    if (write_frame(idle->fd)) return *idle;
    reap(*idle, true);
  }
  HostProcess host = CORV_TRY(spawn_host());
  if (auto sent = write_frame(host.fd); !sent) {
    const std::string how = reap(host, true);
    return make_error(CoreErrorKind::Internal, sent.error().message + " (" + how + ")");
  }
  return host;
}

Result<HostProcess> start_run(const ScriptInput& input) {
  return start_run([&input](int fd) { return write_run_script_frame(fd, input); });
}

//! The answers to one run's host calls: filled from the engine's runtime threads as the
//! sends end, written to the host by the run. Once the run has ended they are dropped.
class CallAnswers {
 public:
  CallAnswers() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~CallAnswers() {
    if (fd_ >= 0) ::close(fd_);
  }
  CallAnswers(const CallAnswers&) = delete;
  CallAnswers& operator=(const CallAnswers&) = delete;

  int fd() const { return fd_; }  //!< readable while answers wait

  void post(ScriptHostCallReply reply) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    ready_.push_back(std::move(reply));
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }

  std::vector<ScriptHostCallReply> take() {
    std::lock_guard lock(mutex_);
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    return std::exchange(ready_, {});
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.clear();
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::vector<ScriptHostCallReply> ready_;
  bool closed_ = false;
};

//! The engine's side of one run's host calls: a call is handed on (a send to the request
//! sender, anything else answered at once), its answer queued and written to the host
//! without ever blocking on the host, so that a host busy writing a call of its own never
//! waits on us while we wait on it.
class HostCalls {
 public:
  explicit HostCalls(ScriptSendFunction sender)
      : sender_(std::move(sender)), answers_(std::make_shared<CallAnswers>()) {}
  ~HostCalls() { answers_->close(); }
  HostCalls(const HostCalls&) = delete;
  HostCalls& operator=(const HostCalls&) = delete;

  int answers_fd() const { return answers_->fd(); }
  bool has_output() const { return !outbox_.empty(); }
  //! Sends are in flight: the host waits on us, so its watchdog does not run.
  bool waiting() const { return sends_.waiting(); }
  //! The time during which sends were in flight, up to `now`.
  Clock::duration waited(Clock::time_point now) const { return sends_.waited(now); }
  //! The host may still read an answer of ours: it must not serve another run.
  bool unfinished() const { return sends_.waiting() || !outbox_.empty(); }

  void serve(const ScriptHostCall& call) {
    if (call.name != "sendRequest") {
      queue({call.id, std::nullopt, fmt::format("{} is not available here", call.name)});
      return;
    }
    sends_.begin();
    if (!sender_) {
      answers_->post({call.id, script_send_error_answer(kScriptSendUnavailable), std::nullopt});
      return;
    }
    sender_(call.arguments, [answers = answers_, id = call.id](std::string answer) {
      answers->post({id, std::move(answer), std::nullopt});
    });
  }

  //! Queues the answers of the sends that ended.
  void collect() {
    for (auto& reply : answers_->take()) {
      sends_.end();
      queue(std::move(reply));
    }
  }

  //! Writes what the host socket takes now; false when the host is gone.
  bool flush(int fd) {
    while (!outbox_.empty()) {
      const ssize_t n = ::send(fd, outbox_.data(), outbox_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      outbox_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  void queue(const ScriptHostCallReply& reply) {
    if (auto frame = script_host_frame_bytes(ScriptHostMessage::HostReply, reader::to_json_text(reply))) {
      outbox_ += *frame;
    } else {
      ScriptHostCallReply refused{reply.id, std::nullopt, frame.error().message};
      outbox_ += *script_host_frame_bytes(ScriptHostMessage::HostReply, reader::to_json_text(refused));
    }
  }

  ScriptSendFunction sender_;
  std::shared_ptr<CallAnswers> answers_;
  std::string outbox_;
  SendWaits sends_;
};

enum class Wait { Readable, Stopped, TimedOut, OverRunBound, HostGone };

//! Waits until the host has written something, serving host calls meanwhile. The
//! deadline does not run while sends are in flight: it moves on by the time they took.
//! The run's bound is wall time and does not move.
Wait wait_readable(int fd, const ScriptRunStop* stop, Clock::time_point deadline, Clock::time_point run_bound,
                   HostCalls& calls) {
  for (;;) {
    const auto now = Clock::now();
    const auto to_bound = std::chrono::ceil<std::chrono::milliseconds>(run_bound - now).count();
    if (to_bound <= 0) return Wait::OverRunBound;
    const auto to_deadline = std::chrono::ceil<std::chrono::milliseconds>(deadline + calls.waited(now) - now).count();
    if (to_deadline <= 0 && !calls.waiting()) return Wait::TimedOut;
    const long long left = calls.waiting() ? to_bound : std::min(to_deadline, to_bound);
    const short host_events = static_cast<short>(POLLIN | (calls.has_output() ? POLLOUT : 0));
    pollfd fds[3] = {{fd, host_events, 0}, {calls.answers_fd(), POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    const int n = ::poll(fds, stop ? 3 : 2, static_cast<int>(std::clamp<long long>(left, 1, 1000)));
    if (n < 0 && errno != EINTR) return Wait::Readable;  // the read reports the fault
    if (stop && stop->requested()) return Wait::Stopped;
    if (n <= 0) continue;
    if (fds[1].revents & POLLIN) calls.collect();
    if (calls.has_output() && !calls.flush(fd)) return Wait::HostGone;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Wait::Readable;
  }
}

}  // namespace

ScriptRunStop::ScriptRunStop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
ScriptRunStop::~ScriptRunStop() {
  if (fd_ >= 0) ::close(fd_);
}
void ScriptRunStop::request() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}
bool ScriptRunStop::requested() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

std::filesystem::path script_host_path() {
  if (const char* over = std::getenv("CORVANITE_SCRIPT_HOST"); over != nullptr && *over != '\0') return over;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "corvanite-script-host";
  return self.parent_path() / "corvanite-script-host";
}

ScriptHostRun run_in_script_host(const ScriptInput& input, const ScriptRunStop* stop, ScriptSendFunction sender,
                                 std::chrono::milliseconds run_bound) {
  const Clock::time_point started_at = Clock::now();
  ScriptOutcome fallback = fallback_outcome(input);
  auto started = start_run(input);
  if (!started) return {script_failure_outcome(std::move(fallback), started.error().message), std::nullopt};
  HostProcess host = *started;

  const auto limit = std::chrono::milliseconds(std::max<std::uint64_t>(input.time_limit_ms, 1));
  const Clock::time_point deadline = Clock::now() + limit + kWatchdogGrace;
  const Clock::time_point bound = started_at + run_bound;
  HostCalls calls(std::move(sender));
  for (;;) {
    switch (wait_readable(host.fd, stop, deadline, bound, calls)) {
      case Wait::Stopped:
        reap(host, true);
        return {script_failure_outcome(std::move(fallback), "the run was stopped because its caller stopped waiting"),
                std::nullopt};
      case Wait::TimedOut: {
        // The host overran its own limit by the whole grace: it is stuck outside script
        // code. The run counts as timed out.
        reap(host, true);
        fallback.timed_out = true;
        fallback.error = ScriptErrorInfo{script_timeout_message(static_cast<std::uint64_t>(limit.count())), std::nullopt};
        return {std::move(fallback), std::nullopt};
      }
      case Wait::OverRunBound: {
        // The script keeps waiting on sends (or sending) past the run's bound.
        reap(host, true);
        fallback.timed_out = true;
        fallback.error =
            ScriptErrorInfo{script_run_bound_message(static_cast<std::uint64_t>(run_bound.count())), std::nullopt};
        fallback.duration_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_at).count(), UINT32_MAX));
        return {std::move(fallback), std::nullopt};
      }
      case Wait::HostGone: {
        const std::string how = reap(host, true);
        return {script_failure_outcome(std::move(fallback), how), std::nullopt};
      }
      case Wait::Readable: break;
    }
    auto frame = read_script_host_frame(host.fd);
    if (!frame) {
      const std::string how = reap(host, true);
      const std::string why = frame.error().message == "end of stream" ? how : frame.error().message + " (" + how + ")";
      return {script_failure_outcome(std::move(fallback), why), std::nullopt};
    }
    if (frame->type == ScriptHostMessage::HostCall) {
      auto call = reader::read_json_text<ScriptHostCall>(frame->payload, reader::ReadMode::Command);
      if (!call) {
        reap(host, true);
        return {script_failure_outcome(std::move(fallback), "the script host's call did not read: " + call.error().message),
                std::nullopt};
      }
      calls.serve(*call);
      continue;
    }
    if (frame->type != ScriptHostMessage::ScriptDone) {
      reap(host, true);
      return {script_failure_outcome(std::move(fallback),
                                     fmt::format("the script host sent message type {}", static_cast<int>(frame->type))),
              std::nullopt};
    }
    auto reply = reader::read_json_text<ScriptHostReply>(frame->payload, reader::ReadMode::Command);
    if (!reply) {
      reap(host, true);
      return {script_failure_outcome(std::move(fallback), "the script host's answer did not read: " + reply.error().message),
              std::nullopt};
    }
    // A host that may still read an answer of ours is not given another run.
    if (reply->host_reusable && !calls.unfinished()) {
      pool().give_back(host);
    } else {
      ::close(host.fd);
      host.fd = -1;
      reap(host, false);
    }
    return {std::move(reply->outcome), reply->peak_rss_bytes};
  }
}

RouteScriptHostRun run_route_script_in_host(const RouteScriptRun& run, const ScriptRunStop* stop) {
  auto failed = [](std::string why) {
    RouteScriptHostRun out;
    out.reply.host_reusable = false;
    out.reply.error = ScriptErrorInfo{std::string(kScriptEngineStoppedPrefix) + why, std::nullopt};
    return out;
  };
  const std::string payload = reader::to_json_text(run);
  auto started = start_run(
      [&payload](int fd) { return write_script_host_frame(fd, ScriptHostMessage::RunRouteScript, payload); });
  if (!started) return failed(started.error().message);
  HostProcess host = *started;

  const auto limit = std::chrono::milliseconds(std::max<std::uint64_t>(run.time_limit_ms, 1));
  const Clock::time_point deadline = Clock::now() + limit + kWatchdogGrace;
  HostCalls calls{ScriptSendFunction{}};
  // A route script makes no calls, so its deadline alone bounds it.
  switch (wait_readable(host.fd, stop, deadline, Clock::time_point::max(), calls)) {
    case Wait::Stopped:
      reap(host, true);
      return failed("the run was stopped because its caller stopped waiting");
    case Wait::TimedOut:
    case Wait::OverRunBound:
      // Stuck outside script code for the whole grace: the watchdog ends the host.
      reap(host, true);
      return failed(fmt::format("the script host did not answer within {} ms", (limit + kWatchdogGrace).count()));
    case Wait::HostGone: return failed(reap(host, true));
    case Wait::Readable: break;
  }
  auto frame = read_script_host_frame(host.fd);
  if (!frame) {
    const std::string how = reap(host, true);
    return failed(frame.error().message == "end of stream" ? how : frame.error().message + " (" + how + ")");
  }
  if (frame->type != ScriptHostMessage::RouteScriptDone) {
    reap(host, true);
    return failed(fmt::format("the script host sent message type {}", static_cast<int>(frame->type)));
  }
  auto reply = reader::read_json_text<RouteScriptHostReply>(frame->payload, reader::ReadMode::Command);
  if (!reply) {
    reap(host, true);
    return failed("the script host's answer did not read: " + reply.error().message);
  }
  if (reply->host_reusable) {
    pool().give_back(host);
  } else {
    ::close(host.fd);
    host.fd = -1;
    reap(host, false);
  }
  RouteScriptHostRun out;
  out.host_peak_rss_bytes = reply->peak_rss_bytes;
  out.reply = std::move(*reply);
  return out;
}

void stop_idle_script_hosts() { pool().stop_idle(); }

}  // namespace corvanite
