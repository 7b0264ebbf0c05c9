#pragma once
// The chaining types the user interface sees: where a chained value is read from, when
// the upstream request is sent first, and what the "Chain from request" picker shows of
// a saved request's latest response.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/chaining/chain_refs.h"
#include "core/models/rows.h"
#include "core/reader/record_reader.h"

namespace corvanite {

inline constexpr std::array<std::string_view, 3> kChainSourceNames{"body", "header", "cookie"};
inline constexpr std::array<std::string_view, 3> kTriggerPolicyNames{"last_response", "if_missing_or_expired",
                                                                     "always_run"};
inline constexpr std::array<std::string_view, 3> kTriggerPolicyDocs{
    "Use the stored latest response; never send the upstream request.",
    "Send the upstream request first when it has no response or it is older than the max age.",
    "Always send the upstream request first."};

constexpr reader::EnumSpec describe_enum(reader::tag<ChainSource>) { return {"ChainSource", kChainSourceNames}; }
// Described for the bindings' type registry; no command or record refers to it.
constexpr reader::EnumSpec describe_enum(reader::tag<TriggerPolicy>) {
  return {"TriggerPolicy", kTriggerPolicyNames, {}, kTriggerPolicyDocs};
}

//! What the picker shows about a request's latest recorded response.
struct ChainSourcePreview {
  std::string request_id;
  std::string recorded_at;        //!< RFC 3339, as stored
  std::uint64_t age_secs = 0;     //!< the largest value when `recorded_at` does not read
  std::uint16_t status_code = 0;
  std::vector<KeyValueRow> headers;
  std::vector<KeyValueRow> cookies;  //!< ids "c0", "c1", … in the order set
  std::string body_preview;          //!< at most 256 KiB of the body, as UTF-8
  bool body_is_json = false;         //!< of the whole body, not only the preview
  bool body_preview_truncated = false;
  std::uint64_t body_size_bytes = 0;
};

CORV_DECLARE_RECORD(ChainSourcePreview);

}  // namespace corvanite
