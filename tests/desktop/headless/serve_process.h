#pragma once
// `corvanite --serve` as the tests run it: the built binary in a data directory of the
// test's, its output collected, and the browser's side of its bridge (one /ipc WebSocket
// with the launch token), driven from coroutines as a page drives it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace corvanite::testing {

namespace serve_bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

//! Where a serving process said it listens: its bridge (the page's address, with the
//! launch token) and the built-in test server.
struct ServeAddress {
  std::uint16_t port = 0;  //!< the bridge's
  std::string token;       //!< the launch token the page's /ipc connection carries
  std::uint16_t test_server_port = 0;
};

//! `corvanite --serve` with a data directory of its own, its output (stdout and stderr on
//! one pipe) collected by a reader thread so that the process never blocks on writing it.
class ServeProcess {
 public:
  explicit ServeProcess(const std::filesystem::path& data_dir) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> args{CORVANITE_BINARY, "--serve", "--port", "0", "--data-dir", data_dir.string(),
                                  "--test-server-port", "0"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, CORVANITE_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      throw std::runtime_error(fmt::format("posix_spawn {}: {}", CORVANITE_BINARY, std::strerror(spawned)));
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    reader_ = std::thread([this, fd = fds[0]] { collect_output(fd); });
  }

  ~ServeProcess() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The pipe's write ends close with the process (and any child of it): the reader
    // sees the end of its output.
    reader_.join();
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  pid_t pid() const { return pid_; }

  //! Waits until the output so far matches `pattern` (true) or `deadline` passes or the
  //! output ends without it (false).
  bool wait_for_output(const std::regex& pattern, std::smatch& match, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return grew_.wait_until(lock, deadline, [&] {
      snapshot_ = output_;
      return std::regex_search(snapshot_, match, pattern) || output_ended_;
    }) && !match.empty();
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

  //! The addresses the process announces once it serves, read from its output within
  //! `within`; nothing, and a failure of the running test that shows the output so far,
  //! when the output ends or the time passes first.
  std::optional<ServeAddress> announced_address(Clock::duration within = std::chrono::seconds(20)) {
    static const std::regex announced(
        R"(Built-in test server at http://127\.0\.0\.1:(\d+)\n[\s\S]*?http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    std::smatch match;
    if (!wait_for_output(announced, match, Clock::now() + within)) {
      ADD_FAILURE() << fmt::format("no address printed within {:.0f} s; output:\n",
                                   std::chrono::duration<double>(within).count())
                    << output();
      return std::nullopt;
    }
    return ServeAddress{static_cast<std::uint16_t>(std::stoi(match[2].str())), match[3].str(),
                        static_cast<std::uint16_t>(std::stoi(match[1].str()))};
  }

  //! How the process ended after a signal: its wait status (none when it still ran at the
  //! end of the watch) and how long after the signal it was seen gone, or watched.
  struct SignalledExit {
    std::optional<int> status;
    Clock::duration took{};
    //! Exited by itself with status 0.
    bool clean() const { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }
    //! Ended by the signal `signal` itself.
    bool killed_by(int signal) const { return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal; }
    double seconds() const { return std::chrono::duration<double>(took).count(); }
    //! "exited (wait status 0) 0.21 s after the signal", or "still ran 40 s after the signal".
    std::string describe() const {
      if (!status) return fmt::format("still ran {:.0f} s after the signal", seconds());
      return fmt::format("exited (wait status {}) {:.2f} s after the signal", *status, seconds());
    }
  };

  //! Sends `signal` and waits, at most `watch`, for the process to end. How long it took is
  //! recorded as the running test's `exit_after_signal_ms` property (a figure to read, not
  //! a limit: how fast a shutdown is belongs to the benchmarks).
  SignalledExit signal_and_wait(int signal, Clock::duration watch = std::chrono::seconds(40)) {
    const auto signalled = Clock::now();
    SignalledExit exit;
    if (::kill(pid_, signal) != 0) return exit;
    exit.status = wait_exit(signalled + watch);
    exit.took = Clock::now() - signalled;
    ::testing::Test::RecordProperty(
        "exit_after_signal_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(exit.took).count()));
    return exit;
  }

  //! The wait status once the process has exited, or nothing when it still runs at
  //! `deadline`.
  std::optional<int> wait_exit(Clock::time_point deadline) {
    if (reaped_) return status_;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd exited{pidfd_, POLLIN, 0};
    if (::poll(&exited, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) != 1) return std::nullopt;
    if (::waitpid(pid_, &status_, 0) != pid_) return std::nullopt;
    reaped_ = true;
    return status_;
  }

 private:
  void collect_output(int fd) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        output_ended_ = true;
        grew_.notify_all();
        break;
      }
      output_.append(chunk, static_cast<std::size_t>(n));
      grew_.notify_all();
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string output_;
  std::string snapshot_;  //!< what the last match ran on (a match points into it)
  bool output_ended_ = false;
};

//! The browser's side of the bridge: one /ipc WebSocket with the launch token, calls
//! answered in turn (a reply that comes while another call is awaited is kept for
//! reply_to), and the channel frames counted by channel.
class BridgeClient {
 public:
  BridgeClient(asio::io_context& io, std::uint16_t port, std::string token)
      : ws_(io), port_(port), token_(std::move(token)) {}
  BridgeClient(asio::io_context& io, const ServeAddress& address) : BridgeClient(io, address.port, address.token) {}

  //! Connects; every read and write until `deadline` fails with a time-out after it.
  asio::awaitable<void> open(Clock::time_point deadline) {
    auto& socket = beast::get_lowest_layer(ws_);
    socket.expires_at(deadline);
    co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), asio::use_awaitable);
    const std::string host = fmt::format("127.0.0.1:{}", port_);
    ws_.set_option(websocket::stream_base::decorator([this, host](websocket::request_type& req) {
      req.set(http::field::origin, "http://" + host);
      req.set(http::field::sec_websocket_protocol, "corvanite." + token_);
    }));
    co_await ws_.async_handshake(host, "/ipc", asio::use_awaitable);
    ws_.text(true);
  }

  //! A new channel id, given to a command as "__CHANNEL__:<id>".
  int channel() { return next_channel_++; }
  static std::string channel_arg(int id) { return fmt::format("__CHANNEL__:{}", id); }

  //! Sends a call and returns its `value`, reading the frames that come before its reply;
  //! a reply other than `ok` fails the scenario.
  asio::awaitable<json> call(const std::string& cmd, json args = json::object()) {
    const int id = send(cmd, std::move(args));
    co_await ws_.async_write(asio::buffer(pending_write_), asio::use_awaitable);
    json frame = co_await reply_to(id);
    if (frame["t"] != "ok") throw std::runtime_error(fmt::format("{} answered {}", cmd, frame.dump()));
    co_return frame["value"];
  }

  //! Sends a call and returns its whole reply frame (`ok` or `err`), reading the frames
  //! that come before it.
  asio::awaitable<json> reply(const std::string& cmd, json args = json::object()) {
    const int id = send(cmd, std::move(args));
    co_await ws_.async_write(asio::buffer(pending_write_), asio::use_awaitable);
    co_return co_await reply_to(id);
  }

  //! Sends a call whose reply comes only when it ends (a stream that never ends, a send
  //! that is cancelled later); returns its id for reply_to.
  asio::awaitable<int> call_without_waiting(const std::string& cmd, json args) {
    const int id = send(cmd, std::move(args));
    co_await ws_.async_write(asio::buffer(pending_write_), asio::use_awaitable);
    co_return id;
  }

  //! The whole reply frame (`ok` or `err`) of the call `id`, read now or kept from before.
  asio::awaitable<json> reply_to(int id) {
    for (;;) {
      if (auto kept = replies_.find(id); kept != replies_.end()) {
        json frame = std::move(kept->second);
        replies_.erase(kept);
        co_return frame;
      }
      json frame = co_await read_frame();
      if (frame.value("t", "") == "ch" || !frame.contains("id")) continue;
      const int replied = frame.value("id", -1);
      replies_[replied] = std::move(frame);
    }
  }

  //! Reads until every channel of `channels` has carried a frame.
  asio::awaitable<void> until_frames_on(const std::vector<int>& channels) {
    auto missing = [&] {
      for (int ch : channels) {
        if (frames_by_channel_[ch] == 0) return true;
      }
      return false;
    };
    while (missing()) (void)co_await read_frame();
  }

  //! Keeps reading, as a page does, until the connection ends.
  asio::awaitable<void> drain() {
    beast::get_lowest_layer(ws_).expires_never();
    for (;;) {
      auto [ec, n] = co_await ws_.async_read(buffer_, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      buffer_.consume(n);
    }
  }

  //! Keeps the frames of channel `ch` from now on, for frames_of.
  void keep_frames_of(int ch) { kept_frames_[ch]; }
  const std::vector<json>& frames_of(int ch) { return kept_frames_[ch]; }

  //! Reads frames, as a page does, until the connection ends (the frames of the channels
  //! asked for are kept).
  asio::awaitable<void> read_until_closed() {
    beast::get_lowest_layer(ws_).expires_never();
    for (;;) {
      try {
        (void)co_await read_frame();
      } catch (const std::exception&) {
        co_return;
      }
    }
  }

  std::string channel_summary() const {
    std::string text;
    for (const auto& [ch, count] : frames_by_channel_) text += fmt::format(" {}:{}", ch, count);
    return text;
  }

 private:
  int send(const std::string& cmd, json args) {
    const int id = next_call_++;
    pending_write_ = json{{"t", "call"}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
    return id;
  }

  //! The next frame the host sent: a message carries one, or an array of channel frames
  //! that are handed out one by one in their order.
  asio::awaitable<json> read_frame() {
    if (unread_.empty()) {
      const std::size_t n = co_await ws_.async_read(buffer_, asio::use_awaitable);
      json message = json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false);
      buffer_.consume(n);
      if (message.is_discarded()) co_return json::object();  // a raw-bytes frame
      if (message.is_array()) {
        for (auto& frame : message) unread_.push_back(std::move(frame));
        if (unread_.empty()) co_return json::object();
      } else {
        unread_.push_back(std::move(message));
      }
    }
    json frame = std::move(unread_.front());
    unread_.pop_front();
    if (frame.value("t", "") == "ch") {
      const int ch = frame.value("ch", 0);
      ++frames_by_channel_[ch];
      if (auto kept = kept_frames_.find(ch); kept != kept_frames_.end()) kept->second.push_back(frame["frame"]);
    }
    co_return frame;
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::uint16_t port_;
  std::string token_;
  beast::flat_buffer buffer_;
  std::string pending_write_;
  int next_call_ = 1;
  int next_channel_ = 1;
  std::map<int, int> frames_by_channel_;
  std::map<int, json> replies_;  //!< replies read while another call was awaited
  std::map<int, std::vector<json>> kept_frames_;  //!< the frames of the channels asked for
  std::deque<json> unread_;      //!< frames of the last message not handed out yet
};

//! A bridge client on an io context that a thread of its own runs, kept running (the
//! page's reads go on after a scenario) until it goes: the context is then stopped and the
//! thread joined, before the client and the context go.
struct RunningBridge {
  explicit RunningBridge(const ServeAddress& address) : bridge(io, address), runner([this] { io.run(); }) {}
  ~RunningBridge() {
    io.stop();
    runner.join();
  }
  RunningBridge(const RunningBridge&) = delete;
  RunningBridge& operator=(const RunningBridge&) = delete;

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
  BridgeClient bridge;
  std::thread runner;
};

}  // namespace serve_bridge

using serve_bridge::BridgeClient;
using serve_bridge::RunningBridge;
using serve_bridge::ServeAddress;
using serve_bridge::ServeProcess;

}  // namespace corvanite::testing
