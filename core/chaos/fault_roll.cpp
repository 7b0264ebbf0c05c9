#include "core/chaos/fault_roll.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <shared_mutex>

#include "core/chaos/chaos_engine.h"
#include "core/util/text.h"

namespace corvanite {

namespace {

//! A roll with a percent probability.
bool chaos_fires(std::uint8_t probability, ChaosRandom& random) {
  if (probability == 0) return false;
  if (probability >= 100) return true;
  return random.between(0, 99) < probability;
}

//! The smallest first Box–Muller draw: its logarithm stays finite.
constexpr double kSmallestFirstDraw = 2.220446049250313e-16;

std::uint32_t normal_latency_ms(std::uint32_t lo, std::uint32_t hi, ChaosRandom& random) {
  double u1 = kSmallestFirstDraw + (1.0 - kSmallestFirstDraw) * random.unit();
  if (u1 >= 1.0) u1 = std::nextafter(1.0, 0.0);
  const double u2 = random.unit();
  const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  const double low = lo;
  const double high = hi;
  // std::round takes halves away from zero.
  const double v = std::round(z * (high - low) / 6.0 + (low + high) * 0.5);
  return static_cast<std::uint32_t>(std::clamp(v, low, high));
}

//! A pattern with `*`: its pieces in order, the first at the start, the last at the end.
bool wildcard_matches(std::string_view pattern, std::string_view url) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t star = pattern.find('*', start);
    pieces.push_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece.empty()) continue;
    const std::size_t at = url.find(piece, cursor);
    if (at == std::string_view::npos) return false;
    if (i == 0 && at != 0) return false;
    cursor = at + piece.size();
  }
  const std::string_view last = pieces.back();
  return last.empty() || url.ends_with(last);
}

}  // namespace

std::vector<std::string> chaos_url_patterns(std::string_view url_filter) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start <= url_filter.size()) {
    const std::size_t end = url_filter.find_first_of(",\n", start);
    const std::size_t stop = end == std::string_view::npos ? url_filter.size() : end;
    const std::string_view piece = trim_unicode_whitespace(url_filter.substr(start, stop - start));
    if (!piece.empty()) patterns.push_back(ascii_lower(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return patterns;
}

bool chaos_url_passes(std::string_view url_filter, std::string_view url) {
  const auto patterns = chaos_url_patterns(url_filter);
  if (patterns.empty()) return true;
  const std::string lowered = ascii_lower(url);
  return std::any_of(patterns.begin(), patterns.end(), [&lowered](const std::string& pattern) {
    if (pattern.find('*') == std::string::npos) return lowered.find(pattern) != std::string::npos;
    return wildcard_matches(pattern, lowered);
  });
}

std::uint32_t draw_latency_ms(const LatencyFault& latency, ChaosRandom& random) {
  const std::uint32_t lo = std::min(latency.min_ms, latency.max_ms);
  const std::uint32_t hi = std::max(latency.min_ms, latency.max_ms);
  switch (latency.distribution) {
    case LatencyDistribution::Fixed: return latency.min_ms;
    case LatencyDistribution::Uniform: return static_cast<std::uint32_t>(random.between(lo, hi));
    case LatencyDistribution::Normal: return lo == hi ? lo : normal_latency_ms(lo, hi, random);
  }
  return latency.min_ms;
}

std::optional<ChaosPlan> roll_chaos_faults(const ChaosPolicy& policy, ChaosSource target, std::string_view url,
                                           ChaosRandom& random) {
  if (!policy.enabled || !policy.targets.includes(target)) return std::nullopt;
  // An empty filter costs no string work.
  if (!policy.url_filter.empty() && !chaos_url_passes(policy.url_filter, url)) return std::nullopt;
  ChaosPlan plan;
  if (chaos_fires(policy.drop.probability, random)) {
    plan.drop = policy.drop.mode;
    plan.hang_ms = std::min(policy.drop.hang_ms, kMaxHangMs);
    return plan;
  }
  if (chaos_fires(policy.error.probability, random)) {
    const auto& statuses = policy.error.statuses;
    plan.error_status = statuses.empty() ? std::uint16_t{500} : statuses[random.between(0, statuses.size() - 1)];
  }
  if (chaos_fires(policy.latency.probability, random)) {
    plan.latency_ms = std::min(draw_latency_ms(policy.latency, random), kMaxLatencyMs);
  }
  if (!plan.error_status && chaos_fires(policy.corrupt.probability, random)) plan.corrupt = policy.corrupt.mode;
  if (!plan.latency_ms && !plan.error_status && !plan.corrupt) return std::nullopt;
  return plan;
}

std::optional<ChaosPlan> roll_chaos_faults(ChaosEngine& engine, ChaosSource target, std::string_view url,
                                           ChaosRandom& random) {
  // Rolled on the active policy in place, without a copy of it.
  ensure_chaos_policy_loaded(engine);
  std::shared_lock lock(engine.policy_mutex);
  return roll_chaos_faults(engine.policy, target, url, random);
}

}  // namespace corvanite
