#include "core/scripting/script_host_client.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/scripting/script_host_protocol.h"

extern char** environ;

namespace corvanite {

namespace {

using Clock = std::chrono::steady_clock;

//! Time a host may take beyond the script's own limit (start-up, collection, exit) before
//! the watchdog kills it.
constexpr std::chrono::milliseconds kWatchdogGrace{3000};
//! Idle hosts kept for the next runs.
constexpr std::size_t kMaxIdleHosts = 2;

struct HostProcess {
  pid_t pid = -1;
  int fd = -1;  //!< our end of the socket pair
};

std::string errno_text(int err) { return std::strerror(err); }

Result<HostProcess> spawn_host() {
  const std::filesystem::path path = script_host_path();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return make_error(CoreErrorKind::Internal, "could not create the script host's socket: " + errno_text(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The host speaks on its standard input and output; dup2 clears close-on-exec on them.
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  const std::string program = path.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (rc != 0) {
    ::close(pair[0]);
    return make_error(CoreErrorKind::Internal, fmt::format("could not start {}: {}", program, errno_text(rc)));
  }
  return HostProcess{pid, pair[0]};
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
    // The host idle longest: it has had the most time to make its next engine ready.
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

//! Sends the run to an idle host, or to a fresh one when none is idle or the idle one is
//! gone.
Result<HostProcess> start_run(const std::string& payload) {
  auto idle = pool().take_idle();
  // A spare host gets its engine ready while this run goes on, so that the next run
  // need not wait for this host to make its next one.
  if (pool().idle_count() == 0) {
    if (auto spare = spawn_host()) pool().give_back(*spare);
  }
  if (idle) {
    if (write_script_host_frame(idle->fd, ScriptHostMessage::RunScript, payload)) return *idle;
    reap(*idle, true);
  }
  HostProcess host = CORV_TRY(spawn_host());
  if (auto sent = write_script_host_frame(host.fd, ScriptHostMessage::RunScript, payload); !sent) {
    const std::string how = reap(host, true);
    return make_error(CoreErrorKind::Internal, sent.error().message + " (" + how + ")");
  }
  return host;
}

enum class Wait { Readable, Stopped, TimedOut };

Wait wait_readable(int fd, const ScriptRunStop* stop, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::TimedOut;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    const int n = ::poll(fds, stop ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) return Wait::Readable;  // the read reports the fault
    if (stop && stop->requested()) return Wait::Stopped;
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return Wait::Readable;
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

ScriptHostRun run_in_script_host(const ScriptInput& input, const ScriptRunStop* stop) {
  ScriptOutcome fallback = fallback_outcome(input);
  const std::string payload = reader::to_json_text(input);
  auto started = start_run(payload);
  if (!started) return {script_failure_outcome(std::move(fallback), started.error().message), std::nullopt};
  HostProcess host = *started;

  const auto limit = std::chrono::milliseconds(std::max<std::uint64_t>(input.time_limit_ms, 1));
  Clock::time_point deadline = Clock::now() + limit + kWatchdogGrace;
  for (;;) {
    switch (wait_readable(host.fd, stop, deadline)) {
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
      case Wait::Readable: break;
    }
    auto frame = read_script_host_frame(host.fd);
    if (!frame) {
      const std::string how = reap(host, true);
      const std::string why = frame.error().message == "end of stream" ? how : frame.error().message + " (" + how + ")";
      return {script_failure_outcome(std::move(fallback), why), std::nullopt};
    }
    if (frame->type == ScriptHostMessage::HostCall) {
      // No host call is served by the engine yet: every one is answered with an error,
      // and the time it took does not count against the watchdog.
      const auto asked = Clock::now();
      auto call = reader::read_json_text<ScriptHostCall>(frame->payload, reader::ReadMode::Command);
      ScriptHostCallReply reply{call ? call->id : 0, std::nullopt,
                                call ? fmt::format("{} is not available here", call->name) : call.error().message};
      if (!write_script_host_frame(host.fd, ScriptHostMessage::HostReply, reader::to_json_text(reply))) {
        const std::string how = reap(host, true);
        return {script_failure_outcome(std::move(fallback), how), std::nullopt};
      }
      deadline += Clock::now() - asked;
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
    if (reply->host_reusable) {
      pool().give_back(host);
    } else {
      ::close(host.fd);
      host.fd = -1;
      reap(host, false);
    }
    return {std::move(reply->outcome), reply->peak_rss_bytes};
  }
}

void stop_idle_script_hosts() { pool().stop_idle(); }

}  // namespace corvanite
