#pragma once
// What the send loop hands to one hop and what the hop gives back. The request-model
// records are not used here: the pipeline fills these small structs from them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/http/streaming/stream_types.h"
#include "core/http/telemetry.h"
#include "core/http/tls/tls_inspection.h"
#include "core/http/wire_capture.h"
#include "core/url/url.h"

namespace corvanite {

//! (lower-case header name, header value bytes); lookups by name ignore case.
using HeaderPair = std::pair<std::string, std::string>;

//! The largest response body kept in memory: 256 MiB.
inline constexpr std::uint64_t kMaxResponseBodyBytes = 268'435'456;

enum class HttpVersionPreference { Auto, Http1, Http2 };

//! A DNS override as the hop reads it (named apart from the request model's `DnsOverride`,
//! which the pipeline converts into this one).
struct HopDnsOverride {
  std::string host;
  std::uint16_t port = 0;  //!< 0: every port
  std::string ip;
  bool enabled = true;
};

//! The fields of the effective network settings that a hop reads.
struct HopNetwork {
  std::vector<HopDnsOverride> resolve_overrides;
  std::vector<std::string> dns_servers;
  std::uint32_t timeout_ms = 0;  //!< whole-request limit; 0: none
  bool follow_redirects = true;
  bool decompress = true;
  bool use_cookie_jar = true;
  //! False: no User-Agent, Accept or Accept-Encoding and no cookie of the jar is added;
  //! the request's own headers (and Host) go out.
  bool add_default_headers = true;
  //! False: no Content-Type taken from the body is added either.
  bool add_body_content_type = true;
  HttpVersionPreference http_version = HttpVersionPreference::Auto;
  bool allow_insecure_tls = false;
  std::string ca_bundle_path;
  std::string client_cert_path;
  std::string client_key_path;
  std::string proxy_mode = "none";  //!< "none", "http" or "socks5"
  //! A password inside it must already be resolved from the vault (resolve_proxy_password).
  std::string proxy_url;
  //! The in-memory body cap in bytes; a smaller value serves tests and previews.
  std::uint64_t max_body_bytes = kMaxResponseBodyBytes;
};

struct HopRequest {
  std::string method;
  url::Url url;  //!< scheme http or https, with a host
  std::vector<HeaderPair> headers;
  std::shared_ptr<const std::string> body;  //!< may be null or empty
  std::optional<std::string> content_type;
  bool digest_challenge_pending = false;
  HopNetwork network;
  std::shared_ptr<TelemetryContext> context;
  //! The cookie jar's `Cookie` text for this hop's URL (send loop, when the jar is on).
  std::optional<std::string> jar_cookie = std::nullopt;
  std::string client_cert_passphrase = {};  //!< already taken from the vault; empty when none
  //! Receives the live stream of a response that qualifies (empty: the body is read whole).
  StreamSink on_stream = {};
};

//! Microseconds per phase; saturating, and 0 for an end before its start.
struct TimingWaterfall {
  std::uint64_t redirect_us = 0;
  std::uint64_t dns_lookup_us = 0;
  std::uint64_t tcp_connect_us = 0;
  std::uint64_t proxy_tunnel_us = 0;
  std::uint64_t tls_handshake_us = 0;
  std::uint64_t request_write_us = 0;
  std::uint64_t ttfb_us = 0;
  std::uint64_t content_download_us = 0;
  std::uint64_t auth_us = 0;
  std::uint64_t total_us = 0;
};

//! Whole microseconds from `from` to `to`; 0 when `to` lies before `from`.
std::uint64_t micros_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

struct DnsResolution {
  std::string host;
  std::uint16_t port = 0;
  std::string source;
  std::vector<std::string> nameservers;
  std::vector<std::string> resolved_ips;
  std::string connected_addr;
  std::optional<std::string> via_proxy;
};

struct HopResponse {
  std::uint16_t status = 0;
  std::string version;  //!< "HTTP/1.1"
  std::vector<HeaderPair> headers;
  std::string body;  //!< raw, content codings not undone
  std::optional<std::string> body_sha256;  //!< of `body` as lower-case hex, when taken while it arrived
  bool body_truncated = false;
  bool http2 = false;
  DnsResolution dns;
  std::optional<TlsInspection> tls;  //!< present for https
  std::vector<HeaderPair> request_headers;  //!< as sent
  std::string h2_request_head;
  TimingWaterfall timing;
  std::vector<std::string> warnings;
  WireCaptureContent capture;
};

}  // namespace corvanite
