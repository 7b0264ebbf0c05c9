#pragma once
// The faults of one request: the caller (a mock server, the capture proxy, the send road)
// asks once per request with its kind of traffic and its URL, applies what the plan says
// and records what it applied as ChaosAction values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chaos/chaos_policy.h"
#include "core/chaos/chaos_random.h"

namespace corvanite {

struct ChaosEngine;

//! At least one element is set; a drop comes alone; an error and a corruption never
//! come together.
struct ChaosPlan {
  std::optional<std::uint32_t> latency_ms;    //!< at most 120000
  std::optional<std::uint16_t> error_status;  //!< answer with this injected error instead
  std::optional<DropMode> drop;
  std::uint32_t hang_ms = 0;  //!< how long a hang holds the connection, at most 300000; 0 without a drop
  std::optional<CorruptMode> corrupt;
  bool operator==(const ChaosPlan&) const = default;
};

//! The plan for one request under `policy`, or none: chaos off, the target switched off,
//! a URL filter that `url` does not pass, or no fault fired. The dice, in this order:
//! drop (which ends the roll), error (then a status), latency (then a delay), corruption
//! (only without an error). A probability of 0 never fires and one of 100 always does,
//! neither with a draw; any other draws 0..99 and fires below it.
std::optional<ChaosPlan> roll_chaos_faults(const ChaosPolicy& policy, ChaosSource target, std::string_view url,
                                           ChaosRandom& random);

//! The same under the engine's active policy (loaded on first use).
std::optional<ChaosPlan> roll_chaos_faults(ChaosEngine& engine, ChaosSource target, std::string_view url,
                                           ChaosRandom& random = thread_chaos_random());

//! A delay drawn by the latency fault's distribution, before its cap: `fixed` is
//! `min_ms`; `uniform` any whole value between the ends; `normal` a Box–Muller draw with
//! mean (lo + hi) / 2 and deviation (hi − lo) / 6, rounded and clamped to the ends. Equal
//! ends give that value without a draw.
std::uint32_t draw_latency_ms(const LatencyFault& latency, ChaosRandom& random);

//! The patterns of a URL filter: the pieces between commas and line feeds, trimmed of
//! white space, empty ones dropped, ASCII letters lowered.
std::vector<std::string> chaos_url_patterns(std::string_view url_filter);

//! Whether `url` passes the filter: always without patterns; otherwise when one pattern
//! matches the lower-cased URL. A pattern without `*` matches anywhere; one with `*` is
//! anchored at both ends (`/users/*` begins, `*.json` ends, `*/users/*` contains).
bool chaos_url_passes(std::string_view url_filter, std::string_view url);

}  // namespace corvanite
