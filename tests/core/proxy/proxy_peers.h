#pragma once
// Programs the capture proxy's tests run beside it: a process whose standard input the
// test holds (closing it ends the input) and whose output lines it reads with a limit,
// and the plain peers built on it (python3 holding a port, an idle nc); curl through the
// proxy, with its answer split into status, headers and body.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/child_process.h"
#include "core/util/text.h"
#include "tests/support/shell_output.h"

namespace corvanite::testing {

class PeerProcess {
 public:
  PeerProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes for " << program;
      return;
    }
    auto pid = spawn_child(program, args, ChildStdio{in[0], out[1]});
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (!pid) {
      ADD_FAILURE() << "cannot run " << program << ": " << pid.error().message;
      return;
    }
    pid_ = *pid;
  }
  ~PeerProcess() {
    close_input();
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  //! The next line the program prints, without its newline; empty after `limit`.
  std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  //! True once the program has ended, checked every 5 ms for at most `limit`.
  bool exited_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reaped_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ::usleep(5000);
    }
    return true;
  }

  //! Writes `bytes` to the program's standard input; false when it does not take them.
  bool write_input(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(input_, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

//! python3 listening on a free loopback port until the test lets it go.
class PortHolder {
 public:
  PortHolder()
      : process_("python3", {"-c",
                             "import socket, sys\n"
                             "s = socket.socket()\n"
                             "s.bind(('127.0.0.1', 0))\n"
                             "s.listen()\n"
                             "print(s.getsockname()[1], flush=True)\n"
                             "sys.stdin.read()\n"}) {
    const std::string line = process_.read_line();
    port_ = line.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(line));
    EXPECT_NE(port_, 0) << "python3 did not report its port";
  }
  std::uint16_t port() const { return port_; }
  //! Closes python's input: it ends and its port is free.
  void release() {
    process_.close_input();
    EXPECT_TRUE(process_.exited_within(std::chrono::seconds(10)));
  }

 private:
  PeerProcess process_;
  std::uint16_t port_ = 0;
};

//! An HTTP answer as curl -i or nc prints it: "HTTP/1.1 200 OK", lower-case header
//! names, the body.
struct CurlAnswer {
  std::string status_line;
  std::map<std::string, std::string> headers;
  std::string body;
  int status() const { return status_line.size() >= 12 ? std::stoi(status_line.substr(9, 3)) : 0; }
  //! The header's value; empty when the answer has none.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

//! Splits the first answer of `raw`; the test fails when it holds no whole head.
inline CurlAnswer parse_http_answer(const std::string& raw) {
  CurlAnswer answer;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) {
    ADD_FAILURE() << "no answer head in:\n" << raw;
    return answer;
  }
  answer.body = raw.substr(head_end + 4);
  std::string_view head(raw.data(), head_end);
  bool first = true;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    if (first) {
      answer.status_line = std::string(line);
      first = false;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      answer.headers[ascii_lower(line.substr(0, colon))] = std::string(trim_ascii_whitespace(line.substr(colon + 1)));
    }
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
  }
  return answer;
}

//! curl with `args` (already shell words), told to ignore every proxy setting of the
//! environment; `-i` keeps the answer's head.
inline CurlAnswer curl_answer(const std::string& args) {
  return parse_http_answer(shell_output("env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy "
                                        "-u ALL_PROXY -u no_proxy -u NO_PROXY curl -s -i --max-time 20 " +
                                        args));
}

//! curl through the proxy at `proxy_port` (`--noproxy ''`: no host is exempt).
inline CurlAnswer curl_through_proxy(std::uint16_t proxy_port, const std::string& url, const std::string& more = {}) {
  return curl_answer("--noproxy '' -x http://127.0.0.1:" + std::to_string(proxy_port) + " " + more + " " +
                     shell_quote(url));
}

}  // namespace corvanite::testing
