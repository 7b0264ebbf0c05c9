#include "core/http/dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/http/dns_servers.h"
#include "core/models/proxy_destination.h"
#include "core/runtime/runtime.h"
#include "core/util/text.h"

namespace corvanite {

namespace asio = boost::asio;
using asio::ip::address;

namespace {

// The blocking lookup, run on the pool: first occurrence of each address, IPv4 first.
Result<std::vector<address>> os_lookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    return make_error(CoreErrorKind::NetworkError, fmt::format("DNS lookup failed for '{}': {}", host, ::gai_strerror(rc)));
  }
  std::vector<address> addresses;
  for (auto* ai = found; ai != nullptr; ai = ai->ai_next) {
    address a;
    if (ai->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      asio::ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &sin->sin_addr, 4);
      a = asio::ip::address_v4(bytes);
    } else if (ai->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &sin6->sin6_addr, 16);
      a = asio::ip::address_v6(bytes);
    } else {
      continue;
    }
    if (std::find(addresses.begin(), addresses.end(), a) == addresses.end()) addresses.push_back(a);
  }
  ::freeaddrinfo(found);
  std::stable_partition(addresses.begin(), addresses.end(), [](const address& a) { return a.is_v4(); });
  if (addresses.empty()) {
    return make_error(CoreErrorKind::NetworkError, fmt::format("DNS lookup for '{}' returned no addresses", host));
  }
  return addresses;
}

}  // namespace

std::optional<address> parse_ip_literal(std::string_view text) {
  const std::string s(text);
  unsigned char buf[16];
  if (::inet_pton(AF_INET, s.c_str(), buf) == 1) {
    asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), buf, 4);
    return address(asio::ip::address_v4(bytes));
  }
  if (::inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), buf, 16);
    return address(asio::ip::address_v6(bytes));
  }
  return std::nullopt;
}

std::string ip_text(const address& a) { return a.to_string(); }

std::string socket_address_text(const address& a, std::uint16_t port) {
  return a.is_v6() ? fmt::format("[{}]:{}", a.to_string(), port) : fmt::format("{}:{}", a.to_string(), port);
}

Result<std::optional<address>> match_dns_override(const std::vector<HopDnsOverride>& overrides, std::string_view host,
                                                  std::uint16_t port) {
  for (const auto& entry : overrides) {
    if (!dns_override_applies(entry.host, entry.port, entry.enabled, host, port)) continue;
    if (auto ip = parse_ip_literal(strip_brackets(trim_ascii_whitespace(entry.ip)))) return std::optional<address>(*ip);
    return make_error(CoreErrorKind::InvalidConfig,
                      fmt::format("DNS override for '{}' has an invalid IP address '{}'", entry.host, entry.ip));
  }
  return std::optional<address>();
}

Result<std::vector<address>> parse_dns_servers(const std::vector<std::string>& servers) {
  std::vector<address> out;
  for (const auto& entry : servers) {
    const auto trimmed = trim_ascii_whitespace(entry);
    if (trimmed.empty()) continue;
    auto ip = parse_ip_literal(strip_brackets(trimmed));
    if (!ip) {
      return make_error(CoreErrorKind::InvalidConfig,
                        fmt::format("Invalid DNS nameserver '{}'. Use an IP address such as 1.1.1.1", trimmed));
    }
    out.push_back(*ip);
  }
  return out;
}

asio::awaitable<Result<HostResolution>> resolve_target_host(Runtime& runtime, std::string host, std::uint16_t port,
                                                            std::vector<HopDnsOverride> overrides,
                                                            std::vector<std::string> dns_servers,
                                                            NameServerTiming timing) {
  const auto start = std::chrono::steady_clock::now();
  const std::string clean(strip_brackets(host));
  auto answered = [&](std::vector<address> addresses, std::string source) {
    return HostResolution{std::move(addresses), {}, std::chrono::steady_clock::now() - start, std::move(source)};
  };

  auto overridden = CORV_TRY_CO(match_dns_override(overrides, clean, port));
  if (overridden) co_return answered({*overridden}, "override");
  if (auto literal = parse_ip_literal(clean)) co_return answered({*literal}, "ip_literal");
  if (is_local_host_name(clean)) {
    co_return answered({asio::ip::make_address("127.0.0.1"), asio::ip::make_address("::1")}, "localhost");
  }
  auto servers = CORV_TRY_CO(parse_dns_servers(dns_servers));
  if (!servers.empty()) {
    // Given name servers answer alone: when they fail there is no fallback.
    const auto lookup_start = std::chrono::steady_clock::now();
    auto answer = co_await lookup_via_name_servers(clean, servers, timing);
    if (!answer) {
      if (answer.error().build_failed) {
        co_return make_error(CoreErrorKind::NetworkError,
                             fmt::format("Failed to build DNS resolver: {}", answer.error().text));
      }
      co_return make_error(CoreErrorKind::NetworkError, fmt::format("DNS lookup for '{}' via {} failed: {}", clean,
                                                                    fmt::join(dns_servers, ", "), answer.error().text));
    }
    if (answer->empty()) {
      co_return make_error(CoreErrorKind::NetworkError, fmt::format("DNS lookup for '{}' returned no addresses", clean));
    }
    HostResolution resolution{std::move(*answer), {}, std::chrono::steady_clock::now() - lookup_start,
                              "custom_nameservers"};
    for (const auto& server : servers) resolution.nameservers.push_back(ip_text(server));
    co_return resolution;
  }

  // The operating system's lookup blocks, so it runs on the pool; its answer comes back
  // through a channel so that this wait stays cancellable (a late answer is dropped).
  const auto lookup_start = std::chrono::steady_clock::now();
  using Answer = Result<std::vector<address>>;
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, Answer)>;
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
  asio::post(runtime.blocking_pool(), [channel, clean, port] {
    channel->try_send(boost::system::error_code{}, os_lookup(clean, port));
  });
  auto [ec, answer] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return make_error(CoreErrorKind::Cancelled, "Name resolution was cancelled");
  auto addresses = CORV_TRY_CO(std::move(answer));
  co_return HostResolution{std::move(addresses), {}, std::chrono::steady_clock::now() - lookup_start, "os_fallback"};
}

std::string_view strip_brackets(std::string_view s) {
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return s;
}

}  // namespace corvanite
