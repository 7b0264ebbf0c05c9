/*
 * Describes the chaos policy and its parts as field tables, converts the policy to and from JSON,
 * and brings its numbers into their permitted ranges. These are separate steps: neither the
 * reading nor the writing function calls clamp_chaos_policy, so a caller that relies on the ranges
 * has to run it on the policy itself. The functions share no changing state, as each works on its
 * arguments and returns a new value.
 */
#include "core/chaos/chaos_policy.h"

#include <algorithm>
#include <utility>

#include "core/reader/record_table.h"

namespace corvanite {

using reader::Presence;

const reader::RecordSpec<ChaosTargets>& describe_record(reader::tag<ChaosTargets>) {
  static constexpr std::array kFields{
      CORV_FIELD(ChaosTargets, mock, Presence::Required, "Requests answered by the mock server."),
      CORV_FIELD(ChaosTargets, proxy, Presence::Required, "Requests passing through the capture proxy."),
      CORV_FIELD(ChaosTargets, outbound, Presence::Required, "Requests sent from Corvanite request tabs."),
  };
  static constexpr reader::RecordSpec<ChaosTargets> kSpec{"ChaosTargets", kFields, "Where chaos is applied."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosTargets)

const reader::RecordSpec<LatencyFault>& describe_record(reader::tag<LatencyFault>) {
  // The range in the text is a description for readers of the table; the cut to 100 and the
  // ordering of min_ms and max_ms are done in clamp_chaos_policy.
  static constexpr std::array kFields{
      CORV_FIELD(LatencyFault, probability, Presence::Required, "0–100 % of requests."),
      CORV_FIELD(LatencyFault, min_ms, Presence::Required),
      CORV_FIELD(LatencyFault, max_ms, Presence::Required),
      CORV_FIELD(LatencyFault, distribution, Presence::Required),
  };
  static constexpr reader::RecordSpec<LatencyFault> kSpec{"LatencyFault", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(LatencyFault)

const reader::RecordSpec<ErrorFault>& describe_record(reader::tag<ErrorFault>) {
  static constexpr std::array kFields{
      CORV_FIELD(ErrorFault, probability, Presence::Required),
      CORV_FIELD(ErrorFault, statuses, Presence::Required,
                 "One is picked at random per injected error (`500`, `502`, `503`, `504`, `429`)."),
  };
  static constexpr reader::RecordSpec<ErrorFault> kSpec{"ErrorFault", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ErrorFault)

const reader::RecordSpec<DropFault>& describe_record(reader::tag<DropFault>) {
  static constexpr std::array kFields{
      CORV_FIELD(DropFault, probability, Presence::Required),
      CORV_FIELD(DropFault, mode, Presence::Required),
      CORV_FIELD(DropFault, hang_ms, Presence::Required, "How long a hung connection is held (max 300,000 ms)."),
  };
  static constexpr reader::RecordSpec<DropFault> kSpec{"DropFault", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(DropFault)

const reader::RecordSpec<CorruptFault>& describe_record(reader::tag<CorruptFault>) {
  static constexpr std::array kFields{
      CORV_FIELD(CorruptFault, probability, Presence::Required),
      CORV_FIELD(CorruptFault, mode, Presence::Required),
  };
  static constexpr reader::RecordSpec<CorruptFault> kSpec{"CorruptFault", kFields};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(CorruptFault)

const reader::RecordSpec<ChaosPolicy>& describe_record(reader::tag<ChaosPolicy>) {
  static constexpr std::array kFields{
      CORV_FIELD(ChaosPolicy, enabled, Presence::Required, "Master switch (\"Chaos Mode\")."),
      CORV_FIELD(ChaosPolicy, targets, Presence::Required),
      CORV_FIELD(ChaosPolicy, url_filter, Presence::Required,
                 "Only URLs matching one of these patterns (comma / newline separated, `*` "
                 "wildcard;\nwithout `*` a substring match). Empty = every request."),
      CORV_FIELD(ChaosPolicy, latency, Presence::Required),
      CORV_FIELD(ChaosPolicy, error, Presence::Required),
      CORV_FIELD(ChaosPolicy, drop, Presence::Required),
      CORV_FIELD(ChaosPolicy, corrupt, Presence::Required),
      // Absent and null both read as none; always written, as null when none.
      CORV_FIELD(ChaosPolicy, preset, Presence::Defaulted,
                 "Preset the faults came from (cleared by the UI when a value is changed by hand)."),
  };
  static constexpr reader::RecordSpec<ChaosPolicy> kSpec{
      "ChaosPolicy", kFields,
      "The chaos policy (stored in `app_settings`). Faults are rolled independently per request."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosPolicy)

namespace {

//! The error statuses that may be injected: client and server errors, runs of equal
//! neighbours reduced to one, [503] when none is left.
std::vector<std::uint16_t> clamp_error_statuses(const std::vector<std::uint16_t>& statuses) {
  std::vector<std::uint16_t> kept;
  // No more than the input's count can be kept, so the loop never reallocates.
  kept.reserve(statuses.size());
  for (std::uint16_t status : statuses) {
    // Both ends are kept: 400 and 599 pass, 399 and 600 are left out.
    if (status < 400 || status > 599) continue;
    // Compares with the last status kept, not the last one read, so a rejected status between two
    // equal ones doesn't separate them: 500, 200, 500 gives just 500. Equal statuses further apart
    // stay, as in 500, 502, 500. The empty check comes first because back() needs an element.
    if (!kept.empty() && kept.back() == status) continue;
    kept.push_back(status);
  }
  // Runs after the loop so that it covers both an empty list and one whose statuses were all
  // rejected, such as 200 and 302. The result thus has at least one status to pick from.
  if (kept.empty()) kept.push_back(503);
  return kept;
}

}  // namespace

// Takes the policy by value, so the caller's own copy stays as it was. Out-of-range numbers are
// corrected silently rather than reported, and clamping a second time changes nothing. The switch,
// targets, URL filter, modes, distribution and preset pass through untouched, so the preset's name
// stays even when a number beside it was changed.
ChaosPolicy clamp_chaos_policy(ChaosPolicy policy) {
  // Only the upper end needs a check, since the type is unsigned: 250 becomes 100, and 0 stays 0.
  for (std::uint8_t* probability : {&policy.latency.probability, &policy.error.probability, &policy.drop.probability,
                                    &policy.corrupt.probability}) {
    *probability = std::min<std::uint8_t>(*probability, 100);
  }
  // Both limits are cut before they are compared. If both lie above kMaxLatencyMs they end up
  // equal, which leaves a range of a single value.
  policy.latency.min_ms = std::min(policy.latency.min_ms, kMaxLatencyMs);
  policy.latency.max_ms = std::min(policy.latency.max_ms, kMaxLatencyMs);
  // Reversed limits are exchanged instead of one being raised to the other, so both entered
  // numbers survive: 900 and 200 become 200 and 900. From here on min_ms is at most max_ms.
  if (policy.latency.max_ms < policy.latency.min_ms) std::swap(policy.latency.min_ms, policy.latency.max_ms);
  // Unlike the latencies this has a lower bound too, so 0 becomes kMinHangMs. It is applied
  // whatever the drop mode is, which keeps the value in range if the mode is switched to hanging
  // later.
  policy.drop.hang_ms = std::clamp(policy.drop.hang_ms, kMinHangMs, kMaxHangMs);
  policy.error.statuses = clamp_error_statuses(policy.error.statuses);
  return policy;
}

// Gives none when the text can't be read as a policy. The reader's error is dropped here, so the
// caller learns that it failed but not why, and has to choose the policy to use instead.
std::optional<ChaosPolicy> read_stored_chaos_policy(std::string_view json_text) {
  auto policy = reader::read_json_text<ChaosPolicy>(json_text, reader::ReadMode::Stored);
  if (!policy) return std::nullopt;
  // Moves the policy out of the local result, which spares a copy of its strings and status list.
  return std::move(*policy);
}

// Writes the values as they stand, without clamping them first.
std::string chaos_policy_json(const ChaosPolicy& policy) { return reader::to_json_text(policy); }

}  // namespace corvanite
