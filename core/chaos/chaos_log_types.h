#pragma once
// The rows of the Mock & Chaos live log: every request a mock server answered and every
// proxied or outbound request chaos touched, with their details for the inspector, and
// the chaos counters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chaos/chaos_action.h"
#include "core/chaos/chaos_policy.h"
#include "core/models/rows.h"

namespace corvanite {

enum class ChaosOutcome : std::uint8_t { Responded, Unmatched, Reset, Hung };
inline constexpr std::array<std::string_view, 4> kChaosOutcomeNames{"responded", "unmatched", "reset", "hung"};
inline constexpr std::array<std::string_view, 4> kChaosOutcomeDocs{
    "A response was sent (possibly an injected error or a corrupted body).", "The mock server had no route (`404`).",
    "The connection was reset without a response.", "The connection was held open, then reset."};
constexpr reader::EnumSpec describe_enum(reader::tag<ChaosOutcome>) {
  return {"ChaosOutcome", kChaosOutcomeNames, {}, kChaosOutcomeDocs};
}

// The fields' meanings are documented in their tables (chaos_log_types.cpp).

struct ChaosLogEntry {
  std::string id;  //!< unique within the log
  std::uint32_t seq = 0;
  std::string at;  //!< RFC 3339 UTC with milliseconds and `Z`
  ChaosSource source = ChaosSource::Mock;
  std::string method;
  std::string url;
  std::string path;
  std::optional<std::string> server_id;
  std::optional<std::string> route_id;
  std::optional<std::string> route_name;
  std::optional<std::string> response_name;
  std::optional<std::uint16_t> status;  //!< none when nothing was answered
  std::uint32_t duration_ms = 0;
  ChaosOutcome outcome = ChaosOutcome::Responded;
  std::vector<ChaosAction> chaos;  //!< in the order applied
  std::string client_ip;
  std::uint32_t request_size = 0;   //!< bytes
  std::uint32_t response_size = 0;  //!< bytes
  std::optional<std::string> note;
  bool operator==(const ChaosLogEntry&) const = default;
};

//! Bodies are at most kChaosLogBodyBytes of text.
struct ChaosLogDetail {
  ChaosLogEntry entry;
  std::vector<KeyValueRow> request_headers;
  std::string request_body;
  bool request_body_truncated = false;
  std::vector<KeyValueRow> path_params;
  std::vector<KeyValueRow> response_headers;
  std::string response_body;
  bool response_body_truncated = false;
  std::vector<std::string> script_logs;
  bool operator==(const ChaosLogDetail&) const = default;
};

struct ChaosStats {
  std::uint32_t injected = 0;
  std::uint32_t latency = 0;
  std::uint32_t errors = 0;
  std::uint32_t drops = 0;
  std::uint32_t corruptions = 0;
  bool operator==(const ChaosStats&) const = default;
};

CORV_DECLARE_RECORD(ChaosLogEntry);
CORV_DECLARE_RECORD(ChaosLogDetail);
CORV_DECLARE_RECORD(ChaosStats);

//! Makes the row equal ChaosLogDetail{} through its field table (reader::empty_record_inline:
//! a table that cannot empty the row does not compile), its strings and lists keeping
//! their room.
void empty_chaos_log_detail(ChaosLogDetail& detail);

//! The most of a body a log row keeps as text (64 KiB).
inline constexpr std::size_t kChaosLogBodyBytes = 65536;

}  // namespace corvanite
