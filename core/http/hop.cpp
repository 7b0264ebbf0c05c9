// Boost.Asio's coroutine frames pair their own operator new and delete; GCC 12 warns
// about that pairing wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "core/http/hop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <limits>

#include "core/http/dns.h"
#include "core/http/http1_exchange.h"
#include "core/runtime/runtime.h"

namespace corvanite {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

//! One connection attempt may take this long before the next address is tried.
constexpr auto kConnectAttemptLimit = std::chrono::seconds(10);

std::string ms_text(std::uint64_t micros) { return fmt::format("{:.2f}", static_cast<double>(micros) / 1000.0); }

std::string_view strip_brackets(std::string_view s) {
  while (!s.empty() && s.front() == '[') s.remove_prefix(1);
  while (!s.empty() && s.back() == ']') s.remove_suffix(1);
  return s;
}

}  // namespace

std::uint64_t micros_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  const auto micros = std::chrono::duration_cast<std::chrono::duration<long double, std::micro>>(to - from).count();
  if (micros >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(micros);
}

nlohmann::ordered_json DnsResolution::to_json() const {
  nlohmann::ordered_json out;
  out["host"] = host;
  out["port"] = port;
  out["source"] = source;
  out["nameservers"] = nameservers;
  out["resolved_ips"] = resolved_ips;
  out["connected_addr"] = connected_addr;
  out["via_proxy"] = via_proxy ? nlohmann::ordered_json(*via_proxy) : nlohmann::ordered_json(nullptr);
  return out;
}

asio::awaitable<Result<HopResponse>> transport_send_hop(Runtime& runtime, HopRequest request) {
  if (!request.context) request.context = std::make_shared<TelemetryContext>();
  TelemetryContext& context = *request.context;
  const bool https = request.url.scheme == "https";
  if (https) {
    co_return make_error(CoreErrorKind::TlsError,
                         fmt::format("TLS connections are not supported yet ('{}')", request.url.href()));
  }
  if (request.network.http_version == HttpVersionPreference::Http2) {
    co_return make_error(CoreErrorKind::NetworkError, "HTTP/2 handshake failed: HTTP/2 is not supported yet");
  }

  ExchangeTarget target{std::string(strip_brackets(request.url.hostname())), request.url.port_or_default().value_or(80)};
  HopResponse response;

  // Name resolution.
  emit_telemetry_event(context, "DNS Lookup", fmt::format("Resolving {}", target.host), 0);
  auto resolved = co_await resolve_target_host(runtime, target.host, target.port, request.network.resolve_overrides,
                                               request.network.dns_servers);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  HostResolution& resolution = *resolved;
  response.timing.dns_lookup_us = micros_between({}, std::chrono::steady_clock::time_point{} + resolution.elapsed);
  response.dns.host = target.host;
  response.dns.port = target.port;
  response.dns.source = resolution.source;
  response.dns.nameservers = resolution.nameservers;
  for (const auto& address : resolution.addresses) response.dns.resolved_ips.push_back(ip_text(address));
  emit_telemetry_event(context, "DNS Lookup",
                       fmt::format("{} -> {} ({}, {} ms)", target.host, fmt::join(response.dns.resolved_ips, ", "),
                                   resolution.source, ms_text(response.timing.dns_lookup_us)),
                       0);

  // TCP connect, one address after the other.
  const auto executor = co_await asio::this_coro::executor;
  const auto connect_start = std::chrono::steady_clock::now();
  std::vector<std::string> notes;
  std::optional<tcp::socket> connected;
  for (const auto& address : resolution.addresses) {
    const std::string where = socket_address_text(address, target.port);
    tcp::socket socket(executor);
    asio::steady_timer limit(executor, kConnectAttemptLimit);
    auto outcome = co_await (socket.async_connect(tcp::endpoint(address, target.port), asio::as_tuple(asio::use_awaitable)) ||
                             limit.async_wait(asio::as_tuple(asio::use_awaitable)));
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
      co_return make_error(CoreErrorKind::Cancelled, "The hop was cancelled");
    }
    if (outcome.index() == 1) {
      emit_telemetry_event(context, "TCP Connect", fmt::format("{} timed out", where), 0);
      notes.push_back(fmt::format("{}: timed out after {}s", where, kConnectAttemptLimit.count()));
      continue;
    }
    if (auto [ec] = std::get<0>(outcome); ec) {
      emit_telemetry_event(context, "TCP Connect", fmt::format("{} failed: {}", where, ec.message()), 0);
      notes.push_back(fmt::format("{}: {}", where, ec.message()));
      continue;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    response.dns.connected_addr = where;
    connected.emplace(std::move(socket));
    break;
  }
  if (!connected) {
    co_return make_error(CoreErrorKind::NetworkError,
                         fmt::format("Could not connect to port {} ({})", target.port, fmt::join(notes, "; ")));
  }
  response.timing.tcp_connect_us = micros_between(connect_start, std::chrono::steady_clock::now());
  emit_telemetry_event(context, "TCP Connect",
                       fmt::format("Connected to {} ({} ms)", response.dns.connected_addr,
                                   ms_text(response.timing.tcp_connect_us)),
                       0);

  co_return co_await run_http1_exchange(std::move(*connected), request, std::move(target), std::move(response));
}

}  // namespace corvanite
