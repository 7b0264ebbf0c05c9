#pragma once
// The records the capture proxy shares with the interface: its settings (also their stored
// form under `proxy.server`), its live status, the facts of its root certificate
// authority, and the events pushed to its subscribers. Their field tables drive the
// stored-form reader, the compact JSON writers and the type descriptions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/models/local_servers.h"
#include "core/proxy/store/exchange_records.h"
#include "core/reader/record_reader.h"

namespace corvanite {

// The fields' meanings are documented in their tables (proxy_types.cpp), which the
// generated bindings show; the comments here add only what C++ callers need.

struct ProxySettings {
  std::uint16_t port = kDefaultProxyPort;
  bool listen_all = false;
  bool https_decrypt = false;
  std::vector<std::string> include_hosts;
  std::vector<std::string> exclude_hosts;
  bool upstream_insecure = false;
  bool autostart = false;
  bool operator==(const ProxySettings&) const = default;
};

//! Facts of the root CA for display; `ready` false and every text empty when none exists.
struct ProxyCaInfo {
  bool ready = false;
  std::string common_name;
  std::string fingerprint_sha256;  //!< 32 upper-case hex pairs joined by ":"
  std::string not_before;          //!< YYYY-MM-DD, as stored with the CA
  std::string not_after;
  std::string cert_path;
  bool operator==(const ProxyCaInfo&) const = default;
};

struct ProxyStatus {
  bool running = false;
  ProxySettings settings;
  std::string proxy_url;  //!< the loopback address, also while listening on every interface
  std::optional<std::string> error;
  std::uint32_t captured = 0;
  std::uint32_t active_connections = 0;
  ProxyCaInfo ca;
  bool operator==(const ProxyStatus&) const = default;
};

//! The `status` event: the proxy started, stopped or changed its settings or its CA.
struct ProxyStatusEvent {
  ProxyStatus status;
  bool operator==(const ProxyStatusEvent&) const = default;
};

//! The `exchanges` event: new or changed exchanges, each once with its newest summary.
struct ProxyExchangesEvent {
  std::vector<ProxyExchangeSummary> exchanges;
  bool operator==(const ProxyExchangesEvent&) const = default;
};

//! The `cleared` event: every exchange was removed.
struct ProxyClearedEvent {
  bool operator==(const ProxyClearedEvent&) const = default;
};

//! What subscribers receive, told apart by `type`.
using ProxyEvent = std::variant<ProxyStatusEvent, ProxyExchangesEvent, ProxyClearedEvent>;

CORV_DECLARE_RECORD(ProxySettings);
CORV_DECLARE_RECORD(ProxyCaInfo);
CORV_DECLARE_RECORD(ProxyStatus);
CORV_DECLARE_RECORD(ProxyStatusEvent);
CORV_DECLARE_RECORD(ProxyExchangesEvent);
CORV_DECLARE_RECORD(ProxyClearedEvent);

//! The stored form of `proxy.server` read by its rules: `port` required, the other keys
//! defaulted when absent, unknown keys ignored, a repeated key or a wrong type refused.
//! Nothing when the text cannot be read so.
std::optional<ProxySettings> read_stored_proxy_settings(std::string_view json_text);

//! Compact JSON with the keys in declared order: the stored form of `proxy.server`.
std::string proxy_settings_json(const ProxySettings& settings);

//! Compact JSON of a status, the reply of the proxy's commands.
std::string proxy_status_json(const ProxyStatus& status);

//! One object, `type` first, then the variant's fields; written and described only (never
//! read back).
CORV_DECLARE_UNION(ProxyEvent);

//! The compact JSON text of one event, as a subscriber's channel carries it.
std::string proxy_event_json(const ProxyEvent& event);

}  // namespace corvanite
