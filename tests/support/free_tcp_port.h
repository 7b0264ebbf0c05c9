#pragma once
// A free TCP port for a peer a test starts on its own (the peer binds it next).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <set>

namespace corvanite::testing {

//! A port that was free a moment ago on `address` (the kernel's pick for port 0), and never
//! one this process was given before: the kernel may pick a just-closed port again, and two
//! peers started one after the other would then be given the same port. 0 when none is found.
inline std::uint16_t free_tcp_port(const char* address = "127.0.0.1") {
  static std::mutex mutex;
  static std::set<std::uint16_t> given;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    socklen_t len = sizeof sa;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
      port = ntohs(sa.sin_port);
    }
    ::close(fd);
    if (port == 0) return 0;
    const std::lock_guard lock(mutex);
    if (given.insert(port).second) return port;
  }
  return 0;
}

}  // namespace corvanite::testing
