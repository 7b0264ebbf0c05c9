#pragma once
// The rows every HTTP/1 server's check of oversized header fields runs, and a raw client
// for them: a field whose name or value has 65,533 bytes (the longest one a head may
// carry), 65,534, 70,000 or 400,000 bytes (all inside the 408 KiB head limit), each sent
// on a connection of its own, whose answer is read whole (by its Content-Length, or to the
// connection's end) and whose end is then looked for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

namespace corvanite::testing {

struct FieldLimitRow {
  std::size_t bytes = 0;
  bool as_name = false;

  //! Past the longest field a head may carry: the server refuses the head.
  bool refused() const { return bytes > 65533; }
  //! The header line, with its CRLF: a name of `bytes` letters, or X-Big with a value of
  //! `bytes` letters.
  std::string line() const {
    return as_name ? std::string(bytes, 'x') + ": 1\r\n" : "X-Big: " + std::string(bytes, 'a') + "\r\n";
  }
  std::string label() const { return fmt::format("{} bytes as a {}", bytes, as_name ? "name" : "value"); }
};

inline std::vector<FieldLimitRow> field_limit_rows() {
  std::vector<FieldLimitRow> rows;
  for (const std::size_t bytes : {65533u, 65534u, 70000u, 400000u}) {
    for (const bool as_name : {true, false}) rows.push_back(FieldLimitRow{bytes, as_name});
  }
  return rows;
}

//! One answer as a raw client read it.
struct NewConnectionAnswer {
  std::string head;  //!< the status line and the headers, with the blank line
  std::string body;
  bool closed = false;  //!< the server ended the connection after the answer

  std::string status_line() const { return head.substr(0, head.find("\r\n")); }
  //! The first value of a header, by its name in lower case; "" when it is missing.
  std::string header(const std::string& name) const {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      const std::size_t start = at + 2;
      const std::size_t end = head.find("\r\n", start);
      const std::string line = head.substr(start, end - start);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string key = line.substr(0, colon);
        for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (key == name) {
          const std::size_t value = line.find_first_not_of(' ', colon + 1);
          return value == std::string::npos ? std::string() : line.substr(value);
        }
      }
      at = end;
    }
    return {};
  }
};

//! Sends `request` on a new connection to 127.0.0.1:`port` and reads one answer; every
//! read waits at most `read_limit`. With `expect_close`, it then waits for the server to
//! end the connection (`closed`); otherwise it closes its side at once.
inline NewConnectionAnswer send_on_new_connection(std::uint16_t port, const std::string& request, bool expect_close,
                                        std::chrono::milliseconds read_limit = std::chrono::seconds(10)) {
  NewConnectionAnswer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{static_cast<time_t>(read_limit.count() / 1000),
                static_cast<suseconds_t>(read_limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  // A server that refuses the head may close before it has read all of it.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string received;
  bool ended = false;
  auto read_some = [&] {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) ended = true;
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  // Each turn reads a piece of the head, then of the body.
  while (received.find("\r\n\r\n") == std::string::npos && read_some()) {
  }
  const std::size_t head_end = received.find("\r\n\r\n");
  if (head_end == std::string::npos) {
    answer.head = received;
    answer.closed = ended;
    ::close(fd);
    return answer;
  }
  answer.head = received.substr(0, head_end + 4);
  const std::string length = answer.header("content-length");
  if (length.empty()) {
    while (read_some()) {
    }
  } else {
    const std::size_t want = head_end + 4 + std::stoull(length);
    while (received.size() < want && read_some()) {
    }
  }
  answer.body = received.substr(head_end + 4);
  if (expect_close && !ended) {
    // Nothing more should come; the end (or a reset) is what is waited for.
    char extra[4096];
    const ssize_t n = ::recv(fd, extra, sizeof extra, 0);
    ended = n == 0 || (n < 0 && errno == ECONNRESET);
  }
  answer.closed = ended;
  ::close(fd);
  return answer;
}

}  // namespace corvanite::testing
