#pragma once
// The capture log's records: what one captured exchange is listed as (its summary, with
// its state), its timing, and the whole stored exchange with its heads and kept bodies.
// The summary and the timing travel to the interface; their fields are documented in
// their tables (exchange_records.cpp), which the generated bindings show.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

enum class ProxyExchangeState : std::uint8_t { Pending, Complete, Failed, Tunnel };

inline constexpr std::array<std::string_view, 4> kProxyExchangeStateNames{"pending", "complete", "failed", "tunnel"};
inline constexpr std::array<std::string_view, 4> kProxyExchangeStateDocs{
    "Sent upstream, waiting for (the rest of) the response.", "",
    "Upstream unreachable, TLS failure, client gave up, ...",
    "An HTTPS `CONNECT` tunnel that was not decrypted (only host, bytes and duration are known)."};

constexpr reader::EnumSpec describe_enum(reader::tag<ProxyExchangeState>) {
  return {"ProxyExchangeState", kProxyExchangeStateNames, "Where an exchange is in its life.",
          kProxyExchangeStateDocs};
}

struct ProxyExchangeSummary {
  std::string id;          //!< "px-" and 32 lower-case hex digits
  std::uint32_t seq = 0;   //!< from the proxy's sequence counter, never reset
  std::string started_at;  //!< RFC 3339, milliseconds, "Z"
  std::string method;
  std::string scheme;
  std::string host;  //!< as requested: an IPv6 literal without brackets
  std::uint16_t port = 0;
  std::string path;
  std::string url;
  ProxyExchangeState state = ProxyExchangeState::Pending;
  std::optional<std::uint16_t> status;
  std::string request_content_type;
  std::string response_content_type;
  std::uint32_t request_size = 0;   //!< saturated
  std::uint32_t response_size = 0;  //!< saturated
  std::optional<std::uint32_t> duration_ms;
  std::optional<std::string> error;
  std::string client_ip;
  bool decrypted = false;
  std::optional<std::string> chaos;
  bool operator==(const ProxyExchangeSummary&) const = default;
};

//! Milliseconds from the moment the request head arrived; each none until known.
struct ProxyTiming {
  std::optional<std::uint32_t> connect_ms;
  std::optional<std::uint32_t> tls_ms;
  std::optional<std::uint32_t> ttfb_ms;
  std::optional<std::uint32_t> total_ms;
  bool operator==(const ProxyTiming&) const = default;
};

//! One stored exchange. Its bodies hold at most the capture limit each; they and its
//! heads are what the store counts against its byte limit.
struct ProxyExchangeRecord {
  std::string http_version;  //!< of the client's request: "HTTP/1.1", ...
  std::vector<KeyValueRow> request_headers;
  std::string request_body;
  std::string response_status_text;
  std::vector<KeyValueRow> response_headers;  //!< as the client receives them
  std::string response_body;
  ProxyExchangeSummary summary;
  ProxyTiming timing;

  std::uint64_t stored_body_bytes() const { return request_body.size() + response_body.size(); }
  //! What the heads cost in memory: every header row with its texts, the version, the
  //! reason phrase and the request target as the summary keeps it. A head of thousands of
  //! short lines costs several times its size on the wire.
  std::uint64_t stored_head_bytes() const;
  //! Everything the store counts for this record.
  std::uint64_t stored_bytes() const { return stored_body_bytes() + stored_head_bytes(); }
  bool operator==(const ProxyExchangeRecord&) const = default;
};

CORV_DECLARE_RECORD(ProxyExchangeSummary);
CORV_DECLARE_RECORD(ProxyTiming);

//! A count shown to the user: unsigned 32-bit, saturating.
constexpr std::uint32_t saturated_u32(std::uint64_t n) {
  return n > 4'294'967'295u ? 4'294'967'295u : static_cast<std::uint32_t>(n);
}

}  // namespace corvanite
