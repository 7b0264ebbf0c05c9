// One HTTP request over one fresh connection: target and proxy, name resolution, TCP,
// the proxy tunnel or forward, TLS, then the HTTP/1.1 or HTTP/2 exchange.

#include "core/http/hop.h"

#include <fmt/format.h>

#include <limits>

#include "core/http/dns.h"
#include "core/http/hop_stream.h"
#include "core/http/http1_exchange.h"
#include "core/http/http2/h2_exchange.h"
#include "core/http/outbound_proxy/proxy_tunnel.h"
#include "core/http/transport_connect.h"

namespace corvanite {

namespace asio = boost::asio;

namespace {

// Two decimals for the event texts only, so 1234 microseconds read "1.23"; the timing fields keep
// the whole number.
std::string ms_text(std::uint64_t micros) { return fmt::format("{:.2f}", static_cast<double>(micros) / 1000.0); }

}  // namespace

std::uint64_t micros_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  // Floating point keeps the conversion from overflowing, and the cast at the end drops the
  // fraction: 1999 ns gives 1.
  const auto micros = std::chrono::duration_cast<std::chrono::duration<long double, std::micro>>(to - from).count();
  // The limit is tested before the cast because converting a floating value that does not fit the
  // integer type is undefined behaviour.
  if (micros >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(micros);
}

// Each stage writes its part into one `response`, and a failed stage ends the hop with its own
// error. The exchange at the end takes that `response` over and adds the head, body and remaining
// timings. `request` is taken by value so that it lives in this coroutine's frame while the
// exchange, awaited here, reads it by reference.
asio::awaitable<Result<HopResponse>> transport_send_hop(Runtime& runtime, HopRequest request) {
  // The HTTP/1.1 exchange dereferences `request.context` unchecked, so a missing one is replaced
  // in the request itself, not just in a local.
  if (!request.context) request.context = std::make_shared<TelemetryContext>();
  TelemetryContext& context = *request.context;
  const bool https = request.url.scheme == "https";
  const HttpVersionPreference version = request.network.http_version;

  // `target` stays the URL's own host and port throughout, whatever address is dialled: the
  // tunnel, the TLS handshake and the exchange all need it.
  ExchangeTarget target{std::string(strip_brackets(request.url.hostname())),
                        request.url.port_or_default().value_or(https ? 443 : 80)};
  HopResponse response;

  // Target and proxy.
  auto proxy_found = proxy_target_from_settings(request.network.proxy_mode, request.network.proxy_url);
  if (!proxy_found) co_return std::unexpected(std::move(proxy_found).error());
  const std::optional<ProxyTarget> proxy = std::move(*proxy_found);
  // With a proxy at p:8080 and a URL for a:443, the lookup and the TCP connect go to p:8080, and
  // a:443 is asked for later through the tunnel.
  const std::string dial_host = proxy ? proxy->host : target.host;
  const std::uint16_t dial_port = proxy ? proxy->port : target.port;

  // Name resolution (the proxy's name when there is one).
  emit_telemetry_event(context, "DNS Lookup", fmt::format("Resolving {}", dial_host), 0);
  auto resolved = co_await resolve_target_host(runtime, dial_host, dial_port, request.network.resolve_overrides,
                                               request.network.dns_servers);
  if (!resolved) co_return std::unexpected(std::move(resolved).error());
  HostResolution& resolution = *resolved;
  // `elapsed` is a duration, so it is laid onto the clock's epoch to pass through the same
  // clamping as the other phases.
  response.timing.dns_lookup_us = micros_between({}, std::chrono::steady_clock::time_point{} + resolution.elapsed);
  response.dns.host = dial_host;
  response.dns.port = dial_port;
  // The addresses listed are the proxy's own. A SOCKS5 proxy is handed the target's name unless an
  // override replaces it, hence the separate source text.
  response.dns.source = proxy && proxy->kind == ProxyKind::Socks5 ? "proxy_remote" : resolution.source;
  response.dns.nameservers = resolution.nameservers;
  if (proxy) response.dns.via_proxy = format_proxy_address(*proxy);
  for (const auto& address : resolution.addresses) response.dns.resolved_ips.push_back(ip_text(address));
  emit_telemetry_event(context, "DNS Lookup",
                       fmt::format("{} -> {} ({}, {} ms)", dial_host, fmt::join(response.dns.resolved_ips, ", "),
                                   resolution.source, ms_text(response.timing.dns_lookup_us)),
                       0);

  // TCP connect, one address after the other.
  auto connected = co_await connect_one_by_one(
      runtime, resolution.addresses, dial_port,
      [&context](const std::string& text) { emit_telemetry_event(context, "TCP Connect", text, 0); });
  if (!connected) co_return std::unexpected(std::move(connected).error());
  response.timing.tcp_connect_us = connected->connect_us;
  response.dns.connected_addr = connected->socket_address;
  emit_telemetry_event(context, "TCP Connect",
                       fmt::format("Connected to {} ({} ms)", response.dns.connected_addr,
                                   ms_text(response.timing.tcp_connect_us)),
                       0);

  // Proxy: SOCKS5, a CONNECT tunnel, or a plain forward of an http request.
  std::optional<ProxyForward> forward;
  if (proxy) {
    const auto proxy_start = std::chrono::steady_clock::now();
    if (proxy->kind == ProxyKind::Socks5) {
      auto overridden = match_dns_override(request.network.resolve_overrides, target.host, target.port);
      if (!overridden) co_return std::unexpected(std::move(overridden).error());
      const std::string socks_target = *overridden ? ip_text(**overridden) : target.host;
      auto tunnel = co_await socks5_connect(connected->socket, *proxy, socks_target, target.port);
      if (!tunnel) co_return std::unexpected(std::move(tunnel).error());
    } else if (https || version == HttpVersionPreference::Http2) {
      // TLS and HTTP/2 with prior knowledge both need a byte path to the target itself, so a plain
      // http URL is tunnelled too when HTTP/2 is asked for.
      auto tunnel = co_await http_connect_tunnel(connected->socket, *proxy, target.host, target.port);
      if (!tunnel) co_return std::unexpected(std::move(tunnel).error());
    } else {
      // Nothing is sent to the proxy yet. A set `forward` makes the HTTP/1.1 exchange build its
      // head for a proxy, and the credentials travel in that request.
      forward = ProxyForward{proxy_basic_auth_value(*proxy)};
    }
    response.timing.proxy_tunnel_us = micros_between(proxy_start, std::chrono::steady_clock::now());
    emit_telemetry_event(context, "Proxy",
                         forward ? fmt::format("Forwarding through HTTP proxy {}", format_proxy_address(*proxy))
                                 : fmt::format("Tunnel to {}:{} via {} ({} ms)", target.host, target.port,
                                               format_proxy_address(*proxy), ms_text(response.timing.proxy_tunnel_us)),
                         0);
  }

  // Without TLS there is no ALPN to choose by, so `Auto` means HTTP/1.1 here.
  if (!https) {
    if (version == HttpVersionPreference::Http2) {
      // Prior knowledge: HTTP/2 from the first byte, no upgrade and no fallback.
      co_return co_await run_http2_exchange(HopStream(std::move(connected->socket)), request, std::move(target),
                                            std::move(response));
    }
    co_return co_await run_http1_exchange(HopStream(std::move(connected->socket)), request, std::move(target),
                                          std::move(response), std::move(forward));
  }

  // TLS.
  TlsClientOptions options{request.network.ca_bundle_path,  request.network.client_cert_path,
                           request.network.client_key_path, request.client_cert_passphrase,
                           alpn_for_http_version(version),  request.network.allow_insecure_tls};
  // The name given is the target's, not `dial_host`, so a proxy or an override does not change
  // which host the handshake is for.
  auto tls = co_await tls_client_handshake(runtime, std::move(connected->socket), options, target.host);
  if (!tls) co_return std::unexpected(std::move(tls).error());
  response.timing.tls_handshake_us = tls->handshake_us;
  // This refers into `tls`, so it must be read before `tls->inspection` is moved into the response
  // below.
  const TlsInspection& inspection = tls->inspection;
  emit_telemetry_event(context, "TLS Handshake",
                       fmt::format("{} {} ALPN={} ({} ms){}", inspection.protocol_version, inspection.cipher_suite,
                                   inspection.alpn.value_or("none"), ms_text(response.timing.tls_handshake_us),
                                   inspection.verified ? "" : " [UNVERIFIED - insecure mode]"),
                       0);
  if (!inspection.verified) {
    response.warnings.push_back(
        fmt::format("TLS certificate not verified (insecure mode): {}", inspection.verification_error.value_or("")));
  }
  // The server's ALPN answer decides, not the preference: `Auto` also ends up here when "h2" was
  // agreed. No answer compares unequal and leads to HTTP/1.1.
  if (inspection.alpn == std::optional<std::string>("h2")) {
    response.tls = std::move(tls->inspection);
    co_return co_await run_http2_exchange(HopStream(std::move(tls->stream)), request, std::move(target),
                                          std::move(response));
  }
  // Over TLS the HTTP/2 preference is not binding: an answer of "http/1.1" or none adds this
  // warning and the request still goes out. `Auto` gets no warning.
  if (version == HttpVersionPreference::Http2) {
    response.warnings.push_back("Server did not negotiate HTTP/2 via ALPN; fell back to HTTP/1.1");
  }
  response.tls = std::move(tls->inspection);
  // No `forward` is passed: an https request that uses a proxy is already inside a tunnel, so its
  // head is the one a direct connection would carry.
  co_return co_await run_http1_exchange(HopStream(std::move(tls->stream)), request, std::move(target),
                                        std::move(response));
}

}  // namespace corvanite
