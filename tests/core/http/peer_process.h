#pragma once
// Real peer programs for transport tests (openssl s_server, dnsmasq, tinyproxy,
// microsocks): started as child processes, stopped by their own pid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/free_tcp_port.h"
#include "tests/support/poll_until.h"

extern char** environ;

namespace corvanite::testing {

//! The program's full path, or empty when it is not installed.
inline std::string find_program(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/local/bin"}) {
    const auto path = std::filesystem::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path.string();
  }
  return {};
}

//! A loopback address of this run's own (127.53.x.y), for peers that must sit on a fixed
//! port such as a name server's 53: runs side by side then never share the port.
inline std::string private_loopback_address() {
  std::mt19937 random(std::random_device{}());
  return "127.53." + std::to_string(random() % 250 + 1) + "." + std::to_string(random() % 250 + 1);
}

//! The port a peer writes to the file at `path` once it listens; 0 when none is there
//! within `limit`.
inline std::uint16_t wait_for_port_file(const std::filesystem::path& path,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::uint16_t port = 0;
  poll_until([&] { return static_cast<bool>(std::ifstream(path) >> port) && port != 0; }, limit,
             std::chrono::milliseconds(25));
  return port;
}

//! Runs a shell command to its end; true on exit status 0.
inline bool run_shell(const std::string& command) { return std::system(command.c_str()) == 0; }

class PeerProcess {
 public:
  //! Output goes to `log_path` (empty: /dev/null).
  PeerProcess(std::vector<std::string> argv, const std::string& log_path = {},
              const std::filesystem::path& cwd = {}) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = log_path.empty() ? "/dev/null" : log_path;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // At most 5 s, then SIGKILL.
    if (poll_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
      pid_ = -1;
      return;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  //! Waits (at most 10 s) until the TCP port accepts.
  static bool wait_for_tcp(std::uint16_t port, const char* address = "127.0.0.1") {
    const auto accepts = [&] {
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({boost::asio::ip::make_address(address), port}, ec);
      return !ec;
    };
    return poll_until(accepts, std::chrono::seconds(10), std::chrono::milliseconds(100));
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace corvanite::testing
