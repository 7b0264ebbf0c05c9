#pragma once
// What chaos did to one request, as its caller (a mock server, the capture proxy, the send
// road) records it: a list of `ChaosAction` in the order applied, tagged by `kind`, and its
// two renderings, the `X-Corvanite-Chaos` answer header and the words of log notes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/reader/record_reader.h"

namespace corvanite {

struct ChaosLatencyAction {
  std::uint32_t ms = 0;  //!< milliseconds added
  bool operator==(const ChaosLatencyAction&) const = default;
};
struct ChaosErrorAction {
  std::uint16_t status = 0;  //!< the injected HTTP status
  bool operator==(const ChaosErrorAction&) const = default;
};
struct ChaosResetAction {
  bool operator==(const ChaosResetAction&) const = default;
};
struct ChaosHangAction {
  std::uint32_t ms = 0;  //!< milliseconds the connection was held before its reset
  bool operator==(const ChaosHangAction&) const = default;
};
struct ChaosTruncateAction {
  std::uint32_t original = 0;  //!< the body's bytes before the cut
  std::uint32_t kept = 0;
  bool operator==(const ChaosTruncateAction&) const = default;
};
struct ChaosCorruptAction {
  std::uint32_t bytes = 0;  //!< body bytes overwritten
  bool operator==(const ChaosCorruptAction&) const = default;
};
//! A fault that was rolled but could not be applied; counted nowhere.
struct ChaosSkippedAction {
  std::string fault;   //!< "corruption", …
  std::string reason;  //!< "the response has no body", …
  bool operator==(const ChaosSkippedAction&) const = default;
};

CORV_DECLARE_RECORD(ChaosLatencyAction);
CORV_DECLARE_RECORD(ChaosErrorAction);
CORV_DECLARE_RECORD(ChaosResetAction);
CORV_DECLARE_RECORD(ChaosHangAction);
CORV_DECLARE_RECORD(ChaosTruncateAction);
CORV_DECLARE_RECORD(ChaosCorruptAction);
CORV_DECLARE_RECORD(ChaosSkippedAction);

//! In the order of the `kind` names below.
using ChaosAction = std::variant<ChaosLatencyAction, ChaosErrorAction, ChaosResetAction, ChaosHangAction,
                                 ChaosTruncateAction, ChaosCorruptAction, ChaosSkippedAction>;

inline constexpr std::array<std::string_view, 7> kChaosActionKinds{"latency",  "error",   "reset",  "hang",
                                                                   "truncate", "corrupt", "skipped"};

//! Written as one object, `kind` first, then the variant's fields; read from an object with
//! `kind` (anywhere) naming the variant and the variant's fields; other keys are ignored.
CORV_DECLARE_UNION(ChaosAction);

//! The `X-Corvanite-Chaos` header value: "latency-812ms; error-503"; a skipped action has
//! no token, and a list without tokens gives the empty text.
std::string chaos_header_value(const std::vector<ChaosAction>& actions);

//! The actions in words for log notes and warnings: "latency +812 ms, HTTP 503".
std::string describe_chaos_actions(const std::vector<ChaosAction>& actions);

//! A count, length or duration as actions and log rows record it: at most the largest
//! unsigned 32-bit value.
inline std::uint32_t saturating_u32(std::uint64_t n) {
  return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

}  // namespace corvanite

namespace corvanite::reader {

template <>
struct has_codec<ChaosAction> : std::true_type {};

}  // namespace corvanite::reader
