#pragma once
// The chaos policy: whether faults are injected, into which traffic (mock answers,
// proxied requests, requests sent from tabs), how often and how hard. One policy holds for
// the whole application; it is stored under `chaos.policy` and kept by the chaos engine.
// Its field tables drive the stored-form reader (which is also the command form), the
// compact JSON writer and the type descriptions.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/reader/type_tags.h"

namespace corvanite {

// The fields' meanings are documented in their tables (chaos_policy.cpp), which the
// generated bindings show; the comments here add only what C++ callers need.

enum class LatencyDistribution : std::uint8_t { Fixed, Uniform, Normal };
enum class DropMode : std::uint8_t { Reset, Hang };
enum class CorruptMode : std::uint8_t { Truncate, Corrupt };

inline constexpr std::array<std::string_view, 3> kLatencyDistributionNames{"fixed", "uniform", "normal"};
inline constexpr std::array<std::string_view, 3> kLatencyDistributionDocs{
    "Always `min_ms`.", "Any value between `min_ms` and `max_ms`, equally likely.",
    "Bell curve centred between `min_ms` and `max_ms` (σ = range / 6), clamped to the range."};
inline constexpr std::array<std::string_view, 2> kDropModeNames{"reset", "hang"};
inline constexpr std::array<std::string_view, 2> kDropModeDocs{
    "Abort the TCP connection right away (RST, \"connection reset by peer\").",
    "Hold the connection open without answering for `hang_ms`, then reset it."};
inline constexpr std::array<std::string_view, 2> kCorruptModeNames{"truncate", "corrupt"};
inline constexpr std::array<std::string_view, 2> kCorruptModeDocs{
    "Cut the body to 10–90 % of its bytes (with a matching `Content-Length`).",
    "Replace JSON structure characters (`{ } [ ] : ,`) with `#`; random bytes for other bodies."};

//! The kind of traffic: it selects the target switch of the same name, and it is the
//! `source` of a log row.
enum class ChaosSource : std::uint8_t { Mock, Proxy, Outbound };
inline constexpr std::array<std::string_view, 3> kChaosSourceNames{"mock", "proxy", "outbound"};
constexpr reader::EnumSpec describe_enum(reader::tag<ChaosSource>) { return {"ChaosSource", kChaosSourceNames}; }

constexpr reader::EnumSpec describe_enum(reader::tag<LatencyDistribution>) {
  return {"LatencyDistribution", kLatencyDistributionNames, {}, kLatencyDistributionDocs};
}
constexpr reader::EnumSpec describe_enum(reader::tag<DropMode>) { return {"DropMode", kDropModeNames, {}, kDropModeDocs}; }
constexpr reader::EnumSpec describe_enum(reader::tag<CorruptMode>) {
  return {"CorruptMode", kCorruptModeNames, {}, kCorruptModeDocs};
}

struct ChaosTargets {
  bool mock = true;
  bool proxy = false;
  bool outbound = false;
  bool operator==(const ChaosTargets&) const = default;
  bool includes(ChaosSource source) const {
    return source == ChaosSource::Mock ? mock : source == ChaosSource::Proxy ? proxy : outbound;
  }
};

//! Probabilities are percents: 0 to 255 as read, at most 100 once clamped.
struct LatencyFault {
  std::uint8_t probability = 0;
  std::uint32_t min_ms = 500;
  std::uint32_t max_ms = 1500;
  LatencyDistribution distribution = LatencyDistribution::Uniform;
  bool operator==(const LatencyFault&) const = default;
};

struct ErrorFault {
  std::uint8_t probability = 0;
  std::vector<std::uint16_t> statuses{503};
  bool operator==(const ErrorFault&) const = default;
};

struct DropFault {
  std::uint8_t probability = 0;
  DropMode mode = DropMode::Reset;
  std::uint32_t hang_ms = 30000;
  bool operator==(const DropFault&) const = default;
};

struct CorruptFault {
  std::uint8_t probability = 0;
  CorruptMode mode = CorruptMode::Truncate;
  bool operator==(const CorruptFault&) const = default;
};

//! Default-constructed, it is the default policy: off, mock servers only, no filter,
//! every probability 0.
struct ChaosPolicy {
  bool enabled = false;
  ChaosTargets targets;
  std::string url_filter;
  LatencyFault latency;
  ErrorFault error;
  DropFault drop;
  CorruptFault corrupt;
  //! Never checked against the preset ids, never changed by the engine.
  std::optional<std::string> preset;
  bool operator==(const ChaosPolicy&) const = default;
};

CORV_DECLARE_RECORD(ChaosTargets);
CORV_DECLARE_RECORD(LatencyFault);
CORV_DECLARE_RECORD(ErrorFault);
CORV_DECLARE_RECORD(DropFault);
CORV_DECLARE_RECORD(CorruptFault);
CORV_DECLARE_RECORD(ChaosPolicy);

//! Bounds of the policy's values (milliseconds).
inline constexpr std::uint32_t kMaxLatencyMs = 120000;
inline constexpr std::uint32_t kMinHangMs = 100;
inline constexpr std::uint32_t kMaxHangMs = 300000;

//! The policy as it may become active: probabilities at most 100, latency ends at most
//! 120000 ms and in order, the hang time within 100..300000 ms, error statuses within
//! 400..599 with runs of equal neighbours reduced to one (empty: [503]). Nothing else
//! changes.
ChaosPolicy clamp_chaos_policy(ChaosPolicy policy);

//! The stored text read by the policy's rules (every key but `preset` required, unknown
//! keys ignored, integers within their widths, enumerations by name); nothing when it
//! cannot be read so. Not clamped.
std::optional<ChaosPolicy> read_stored_chaos_policy(std::string_view json_text);

//! Compact JSON with the keys in declared order, `preset` written as null when absent:
//! the stored form of `chaos.policy` and the command form alike.
std::string chaos_policy_json(const ChaosPolicy& policy);

//! The settings key of the stored policy.
inline constexpr std::string_view kChaosPolicyKey = "chaos.policy";

}  // namespace corvanite
