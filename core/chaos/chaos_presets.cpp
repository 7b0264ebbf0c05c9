#include "core/chaos/chaos_presets.h"

#include <utility>

#include "core/reader/record_table.h"

namespace corvanite {


const reader::RecordSpec<ChaosPreset>& describe_record(reader::tag<ChaosPreset>) {
  static constexpr std::array kFields{
      CORV_FIELD(ChaosPreset, id, reader::Presence::Required),
      CORV_FIELD(ChaosPreset, name, reader::Presence::Required),
      CORV_FIELD(ChaosPreset, description, reader::Presence::Required),
      CORV_FIELD(ChaosPreset, policy, reader::Presence::Required),
  };
  static constexpr reader::RecordSpec<ChaosPreset> kSpec{
      "ChaosPreset", kFields, "A ready-made fault profile. Applying it keeps the current targets and URL filter."};
  return kSpec;
}
CORV_DEFINE_RECORD_CODECS(ChaosPreset)

namespace {

//! A fresh default policy, switched on and naming the preset; `faults` sets the rest.
template <class SetFaults>
ChaosPreset make_chaos_preset(std::string id, std::string name, std::string description, SetFaults faults) {
  ChaosPolicy policy;
  policy.enabled = true;
  policy.preset = id;
  faults(policy);
  return {std::move(id), std::move(name), std::move(description), std::move(policy)};
}

}  // namespace

std::vector<ChaosPreset> chaos_presets() {
  std::vector<ChaosPreset> presets;
  presets.reserve(6);
  presets.push_back(make_chaos_preset("slow-server", "Slow server", "Every response takes 1 to 3 seconds longer.",
                                      [](ChaosPolicy& p) {
                                        p.latency = {100, 1000, 3000, LatencyDistribution::Uniform};
                                      }));
  presets.push_back(make_chaos_preset(
      "flaky-3g", "Bad mobile network", "Slow and jittery, with the odd hung connection or cut-off body.",
      [](ChaosPolicy& p) {
        p.latency = {80, 400, 2500, LatencyDistribution::Normal};
        p.drop = {5, DropMode::Hang, 15000};
        p.corrupt = {3, CorruptMode::Truncate};
      }));
  presets.push_back(make_chaos_preset("outage-503", "Server outage",
                                      "Most requests fail with 503 Service Unavailable; the rest are slow.",
                                      [](ChaosPolicy& p) {
                                        p.error = {60, {503}};
                                        p.latency = {30, 200, 800, LatencyDistribution::Uniform};
                                      }));
  presets.push_back(make_chaos_preset("rate-limit", "Rate limited",
                                      "Most requests get 429 Too Many Requests (with Retry-After).",
                                      [](ChaosPolicy& p) {
                                        p.error = {70, {429}};
                                        p.latency = {20, 50, 300, LatencyDistribution::Uniform};
                                      }));
  presets.push_back(make_chaos_preset("bad-gateway", "Unstable server",
                                      "Random 500 / 502 / 504 errors and dropped connections.", [](ChaosPolicy& p) {
                                        p.error = {25, {500, 502, 504}};
                                        p.drop.probability = 10;
                                        p.drop.mode = DropMode::Reset;
                                      }));
  presets.push_back(make_chaos_preset("garbled", "Broken responses",
                                      "Status 200, but the JSON body is cut off or corrupted.",
                                      [](ChaosPolicy& p) { p.corrupt = {50, CorruptMode::Corrupt}; }));
  return presets;
}

}  // namespace corvanite
