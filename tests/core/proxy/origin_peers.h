#pragma once
// The origins and clients the forwarding tests put on either side of the proxy: nginx
// from a config of the test's own (one process, free loopback ports, the echo module
// printing each request head as it arrived), a self-signed certificate made by openssl,
// a blocking raw socket client with bounded reads, and this machine's first address that
// is not loopback (for a client that looks like another device).

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "tests/core/proxy/proxy_peers.h"
#include "tests/support/free_tcp_port.h"
#include "tests/support/poll_until.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_server.h"

namespace corvanite::testing {

//! Whether something accepts TCP connections on address:port now.
inline bool accepts_connections(const char* address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  sa.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

//! This machine's first IPv4 address that is neither loopback nor link-local; none on a
//! machine without one.
inline std::optional<std::string> first_lan_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    const std::uint32_t host = ntohl(in->sin_addr.s_addr);
    if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    found = text;
  }
  ::freeifaddrs(list);
  return found;
}

//! A blocking TCP client whose every read waits at most `read_limit`.
class RawClient {
 public:
  //! Connects to address:port, from `from` (any local address when empty).
  RawClient(const std::string& address, std::uint16_t port, const std::string& from = {},
            std::chrono::milliseconds read_limit = std::chrono::seconds(20)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{static_cast<time_t>(read_limit.count() / 1000), static_cast<suseconds_t>(read_limit.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ADD_FAILURE() << "cannot bind " << from;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    sa.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    EXPECT_TRUE(connected_) << "cannot connect to " << address << ":" << port;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
  //! Closes with a reset (RST) instead of an orderly end.
  void reset() {
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    close();
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  //! Reads until `received` holds `marker`; false when the peer ended or a read waited
  //! too long first.
  bool read_until(std::string_view marker) {
    while (received.find(marker) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }
  //! Reads until `received` holds at least `count` bytes.
  bool read_at_least(std::size_t count) {
    while (received.size() < count) {
      if (!read_some()) return false;
    }
    return true;
  }
  //! Reads until the peer ends its stream; false when a read waited too long.
  bool read_to_end() {
    for (;;) {
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }

  std::string received;

 private:
  bool read_some() {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
};

//! A self-signed P-256 certificate for 127.0.0.1 and localhost, made by openssl.
struct SelfSignedCertificate {
  explicit SelfSignedCertificate(const std::filesystem::path& dir)
      : cert(dir / "origin-cert.pem"), key(dir / "origin-key.pem") {
    const std::string made = shell_output(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        shell_quote(key.string()) + " -out " + shell_quote(cert.string()) + " 2>&1; echo rc=$?");
    EXPECT_NE(made.find("rc=0"), std::string::npos) << made;
  }
  std::filesystem::path cert;
  std::filesystem::path key;
};

//! nginx as the origin, one process without workers, on free loopback ports:
//! - `port`: plain HTTP. /echo answers the request head exactly as nginx received it,
//!   then the request body; /files/ serves `files_dir()`; /no-content is 204; /refuse-upgrade
//!   is 426 with an Upgrade header.
//! - `tls_port`: `listen ssl http2` with a self-signed certificate; /echo and /files/ as above, and each
//!   request logged to `tls_log()` as "$ssl_alpn_protocol $server_protocol", and to
//!   `tls_session_log()` as "r" when its connection resumed a TLS session, "." when not.
class NginxOrigin {
 public:
  NginxOrigin() : certificate_(dir_.path()) {
    std::filesystem::create_directories(files_dir());
    ::chmod(dir_.path().c_str(), 0755);
    port = free_tcp_port();
    tls_port = free_tcp_port();
    const std::string root = dir_.path().string();
    std::ofstream(dir_.path() / "nginx.conf") << "master_process off;\n"
        "daemon off;\n"
        "user root;\n"
        "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;\n"
        "pid " << root << "/nginx.pid;\n"
        "error_log " << root << "/error.log;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path " << root << "/body;\n"
        "  proxy_temp_path " << root << "/proxy;\n"
        "  fastcgi_temp_path " << root << "/fastcgi;\n"
        "  uwsgi_temp_path " << root << "/uwsgi;\n"
        "  scgi_temp_path " << root << "/scgi;\n"
        "  client_max_body_size 64m;\n"
        "  client_body_buffer_size 64m;\n"
        "  log_format alpn '$ssl_alpn_protocol $server_protocol';\n"
        "  log_format resumed '$ssl_session_reused';\n"
        "  server {\n"
        "    listen 127.0.0.1:" << port << ";\n"
        "    location = /echo { echo_read_request_body; echo -n $echo_client_request_headers; echo_request_body; }\n"
        "    location /files/ { root " << root << "; }\n"
        "    location = /no-content { return 204; }\n"
        "    location = /refuse-upgrade { add_header Upgrade websocket always; return 426 'upgrade refused'; }\n"
        "  }\n"
        "  server {\n"
        "    listen 127.0.0.1:" << tls_port << " ssl http2;\n"
        "    ssl_certificate " << certificate_.cert.string() << ";\n"
        "    ssl_certificate_key " << certificate_.key.string() << ";\n"
        "    access_log " << root << "/tls.log alpn;\n"
        "    access_log " << root << "/tls_sessions.log resumed;\n"
        "    location = /echo { echo_read_request_body; echo -n $echo_client_request_headers; echo_request_body; }\n"
        "    location /files/ { root " << root << "; }\n"
        "  }\n"
        "}\n";
    process_ = std::make_unique<PeerProcess>("nginx", std::vector<std::string>{"-c", root + "/nginx.conf", "-e",
                                                                               root + "/error.log"});
    const bool up = poll_until([this] {
      return accepts_connections("127.0.0.1", port) && accepts_connections("127.0.0.1", tls_port);
    });
    EXPECT_TRUE(up) << "nginx did not start: " << read_file_bytes(dir_.path() / "error.log");
  }

  std::filesystem::path files_dir() const { return dir_.path() / "files"; }
  std::filesystem::path tls_log() const { return dir_.path() / "tls.log"; }
  std::filesystem::path tls_session_log() const { return dir_.path() / "tls_sessions.log"; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string tls_url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tls_port) + path;
  }

  std::uint16_t port = 0;
  std::uint16_t tls_port = 0;

 private:
  TempDir dir_;
  SelfSignedCertificate certificate_;
  std::unique_ptr<PeerProcess> process_;
};

//! A raw origin that keeps each request as it arrived (its head, names as sent, and its
//! body with the framing removed) and answers every one with an empty 200, closing the
//! connection.
class RecordingOrigin : public ThreadServer {
 public:
  struct Received {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunked = false;
  };

  explicit RecordingOrigin(const char* address = "127.0.0.1") : ThreadServer(address) {
    start([this] { serve(); });
  }
  ~RecordingOrigin() { stop(); }

  //! Waits until `count` requests have come; false after the limit.
  bool wait_for(std::size_t count) {
    return wait_until([&] { return received_.size() >= count; });
  }
  std::vector<Received> received() {
    std::vector<Received> copy;
    update([&] { copy = received_; });
    return copy;
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    using boost::asio::ip::tcp;
    // One connection per turn; the server's stop ends the loop with its own connection.
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request_parser<http::string_body> parser;
      parser.body_limit(64u << 20);
      http::read(socket, buffer, parser, ec);
      if (ec) continue;
      const auto& request = parser.get();
      Received got;
      got.method = std::string(request.method_string());
      got.target = std::string(request.target());
      for (const auto& field : request) {
        got.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      got.body = request.body();
      got.chunked = request.chunked();
      update([&] { received_.push_back(std::move(got)); });
      const std::string_view answer = "HTTP/1.1 200 OK\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
      boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }
  }

  std::vector<Received> received_;
};

//! A raw origin that reads one request head a connection and answers it with "ok" only
//! once the test lets it: the proxy is then still waiting for the answer's head.
class GatedOrigin : public ThreadServer {
 public:
  GatedOrigin() : ThreadServer("127.0.0.1") {
    start([this] { serve(); });
  }
  ~GatedOrigin() {
    open_gate();
    stop();
  }

  //! Waits until `count` request heads have come; false after the limit.
  bool wait_for(std::size_t count) {
    return wait_until([&] { return heads_ >= count; });
  }
  void open_gate() {
    update([&] { open_ = true; });
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    using boost::asio::ip::tcp;
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      if (!accept(socket, ec)) return;
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request_parser<http::empty_body> parser;
      http::read_header(socket, buffer, parser, ec);
      if (ec) continue;
      update([&] { ++heads_; });
      wait_until([&] { return open_; });
      const std::string_view answer = "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok";
      boost::asio::write(socket, boost::asio::buffer(answer), ec);
    }
  }

  std::size_t heads_ = 0;
  bool open_ = false;
};

}  // namespace corvanite::testing
