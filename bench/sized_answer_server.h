#pragma once
// A loopback HTTP/1.1 server for large answers, in a process of its own (its buffers are
// nobody's peak): GET /<bytes> answers that many body bytes of JSON-ish text with a
// Content-Length, then closes. One connection at a time.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace corvanite::bench {

//! One JSON-ish line repeated: text a user would fetch, with nothing to scrub in it.
inline std::string body_pattern() {
  std::string line;
  for (int i = 0; i < 64; ++i) line += R"({"id":12345,"name":"customer","status":"active","tags":["a","b"]},)" "\n";
  return line;
}

inline bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

//! The server's loop: writes its port to `port_out`, then serves until killed.
inline int serve_sized_answers(int port_out) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    std::perror("listen");
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  if (::write(port_out, &port, sizeof port) != sizeof port) return 1;
  ::close(port_out);
  std::string pattern = body_pattern();
  while (pattern.size() < 256 * 1024) pattern += pattern;
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const ssize_t n = ::read(client, chunk, sizeof chunk);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t size = 0;
    if (auto slash = head.find(" /"); slash != std::string::npos) size = std::strtoull(head.c_str() + slash + 2, nullptr, 10);
    const std::string answer_head = "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: " +
                                    std::to_string(size) + "\r\nconnection: close\r\n\r\n";
    bool ok = write_all(client, answer_head.data(), answer_head.size());
    for (std::size_t sent = 0; ok && sent < size;) {
      const std::size_t take = std::min(pattern.size(), size - sent);
      ok = write_all(client, pattern.data(), take);
      sent += take;
    }
    ::shutdown(client, SHUT_WR);
    while (::read(client, chunk, sizeof chunk) > 0) {
    }
    ::close(client);
  }
}

//! The server in a forked process; stopped (SIGTERM, then waited for) when this goes.
class SizedAnswerServer {
 public:
  SizedAnswerServer() {
    int port_pipe[2];
    if (::pipe(port_pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(port_pipe[0]);
      std::_Exit(serve_sized_answers(port_pipe[1]));
    }
    ::close(port_pipe[1]);
    if (pid_ < 0 || ::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(port_pipe[0]);
  }
  ~SizedAnswerServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SizedAnswerServer(const SizedAnswerServer&) = delete;
  SizedAnswerServer& operator=(const SizedAnswerServer&) = delete;

  //! 0 when the server did not start.
  int port() const { return port_; }
  std::string url_for(std::size_t bytes) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(bytes);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace corvanite::bench
