#include "core/http/outbound_proxy/proxy_tunnel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>
#include <charconv>

#include "core/http/dns.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

//! The CONNECT answer head may hold this many bytes, its empty line included.
constexpr std::size_t kMaxConnectHeadBytes = 16'385;

std::optional<std::uint16_t> status_code(std::string_view status_line) {
  auto next_word = [&](std::string_view& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    std::size_t n = 0;
    while (n < s.size() && !std::isspace(static_cast<unsigned char>(s[n]))) ++n;
    std::string_view word = s.substr(0, n);
    s.remove_prefix(n);
    return word;
  };
  std::string_view rest = status_line;
  next_word(rest);
  std::string_view word = next_word(rest);
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint16_t code = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), code);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return code;
}

std::string_view socks_reply_text(std::uint8_t rep) {
  switch (rep) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unknown reply code";
  }
}

// The exchange itself; the error is the client's own reason text.
asio::awaitable<Result<void>> socks5_exchange(tcp::socket& socket, const ProxyTarget& proxy, const std::string& target,
                                              std::uint16_t port) {
  auto io_error = [](std::string_view what, const boost::system::error_code& ec) {
    return make_error(CoreErrorKind::NetworkError, fmt::format("{}: {}", what, ec.message()));
  };
  const bool with_auth = proxy.username.has_value();
  if (with_auth && (proxy.username->size() > 255 || proxy.password.size() > 255)) {
    co_return make_error(CoreErrorKind::NetworkError, "user name or password longer than 255 bytes");
  }
  std::string greeting = with_auth ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3);
  if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(greeting), asio::as_tuple(asio::use_awaitable)); ec) {
    co_return io_error("greeting write failed", ec);
  }
  std::array<std::uint8_t, 2> choice{};
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(choice), asio::as_tuple(asio::use_awaitable)); ec) {
    co_return io_error("greeting read failed", ec);
  }
  if (choice[0] != 5) co_return make_error(CoreErrorKind::NetworkError, "proxy is not a SOCKS5 server");
  if (choice[1] == 0xFF) co_return make_error(CoreErrorKind::NetworkError, "no acceptable authentication method");
  if (choice[1] == 2) {
    if (!with_auth) co_return make_error(CoreErrorKind::NetworkError, "proxy asks for credentials and none are set");
    std::string auth;
    auth.push_back('\x01');
    auth.push_back(static_cast<char>(proxy.username->size()));
    auth += *proxy.username;
    auth.push_back(static_cast<char>(proxy.password.size()));
    auth += proxy.password;
    if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(auth), asio::as_tuple(asio::use_awaitable)); ec) {
      co_return io_error("authentication write failed", ec);
    }
    std::array<std::uint8_t, 2> status{};
    if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(status), asio::as_tuple(asio::use_awaitable)); ec) {
      co_return io_error("authentication read failed", ec);
    }
    if (status[1] != 0) co_return make_error(CoreErrorKind::NetworkError, "authentication failed");
  } else if (choice[1] != 0) {
    co_return make_error(CoreErrorKind::NetworkError, "proxy chose an unsupported authentication method");
  }

  std::string request("\x05\x01\x00", 3);
  if (auto ip = parse_ip_literal(target)) {
    if (ip->is_v4()) {
      request.push_back('\x01');
      const auto bytes = ip->to_v4().to_bytes();
      request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
      request.push_back('\x04');
      const auto bytes = ip->to_v6().to_bytes();
      request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  } else {
    if (target.size() > 255) co_return make_error(CoreErrorKind::NetworkError, "host name longer than 255 bytes");
    request.push_back('\x03');
    request.push_back(static_cast<char>(target.size()));
    request += target;
  }
  request.push_back(static_cast<char>(port >> 8));
  request.push_back(static_cast<char>(port & 0xFF));
  if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), asio::as_tuple(asio::use_awaitable)); ec) {
    co_return io_error("connect write failed", ec);
  }
  std::array<std::uint8_t, 4> reply{};
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(reply), asio::as_tuple(asio::use_awaitable)); ec) {
    co_return io_error("connect read failed", ec);
  }
  if (reply[0] != 5) co_return make_error(CoreErrorKind::NetworkError, "malformed SOCKS5 reply");
  if (reply[1] != 0) co_return make_error(CoreErrorKind::NetworkError, std::string(socks_reply_text(reply[1])));
  // The bound address is read by its type and dropped, so the tunnel starts clean.
  std::size_t rest = 0;
  if (reply[3] == 1) rest = 4 + 2;
  else if (reply[3] == 4) rest = 16 + 2;
  else if (reply[3] == 3) {
    std::array<std::uint8_t, 1> len{};
    if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(len), asio::as_tuple(asio::use_awaitable)); ec) {
      co_return io_error("connect read failed", ec);
    }
    rest = len[0] + 2u;
  } else {
    co_return make_error(CoreErrorKind::NetworkError, "malformed SOCKS5 reply");
  }
  std::string bound(rest, '\0');
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(bound), asio::as_tuple(asio::use_awaitable)); ec) {
    co_return io_error("connect read failed", ec);
  }
  co_return Result<void>{};
}

}  // namespace

std::string connect_authority(std::string_view host, std::uint16_t port) {
  return host.find(':') != std::string_view::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

asio::awaitable<Result<void>> http_connect_tunnel(tcp::socket& socket, const ProxyTarget& proxy, std::string target_host,
                                                  std::uint16_t target_port) {
  const std::string authority = connect_authority(target_host, target_port);
  std::string request = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n", authority);
  if (auto auth = proxy_basic_auth_value(proxy)) request += fmt::format("Proxy-Authorization: {}\r\n", *auth);
  request += "\r\n";
  if (auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), asio::as_tuple(asio::use_awaitable)); ec) {
    co_return make_error(CoreErrorKind::NetworkError, fmt::format("Proxy CONNECT write failed: {}", ec.message()));
  }
  // One byte per read, so no byte of the tunnel behind the head is taken.
  std::string head;
  char byte = 0;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof) {
      co_return make_error(CoreErrorKind::NetworkError, "Proxy closed the connection during CONNECT");
    }
    if (ec) co_return make_error(CoreErrorKind::NetworkError, fmt::format("Proxy CONNECT read failed: {}", ec.message()));
    if (n == 0) continue;
    head.push_back(byte);
    if (head.size() >= 4 && head.ends_with("\r\n\r\n")) break;
    if (head.size() >= kMaxConnectHeadBytes) {
      co_return make_error(CoreErrorKind::NetworkError, "Proxy CONNECT response is too large");
    }
  }
  const std::string text = utf8_lossy(head);
  std::string status_line = text.substr(0, text.find('\n'));
  if (status_line.ends_with('\r')) status_line.pop_back();
  const auto code = status_code(status_line);
  if (!code || *code < 200 || *code > 299) {
    co_return make_error(CoreErrorKind::NetworkError, fmt::format("Proxy {} refused CONNECT to {}: {}",
                                                                  format_proxy_address(proxy), authority, status_line));
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> socks5_connect(tcp::socket& socket, const ProxyTarget& proxy, std::string target,
                                             std::uint16_t target_port) {
  auto outcome = co_await socks5_exchange(socket, proxy, target, target_port);
  if (!outcome) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("SOCKS5 proxy {} could not connect to {}:{}: {}", format_proxy_address(proxy),
                                     target, target_port, outcome.error().message));
  }
  co_return Result<void>{};
}

}  // namespace corvanite
