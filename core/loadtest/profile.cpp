#include "core/loadtest/profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

namespace corvanite {
namespace {

Result<LoadPlan> refuse_profile(std::string message) {
  return make_error(CoreErrorKind::InvalidConfig, std::move(message));
}

//! A computed count limited to 0..4294967295 and truncated.
std::uint32_t clamp_to_u32(double x) {
  if (!(x > 0)) return 0;
  if (x >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(x);
}

//! "30 s", "1.5 s", "2.3 s" for 2340 ms; never minutes or hours.
std::string profile_duration_text(std::uint64_t ms) {
  if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(ms) / 1000.0);
}

Result<LoadPlan> check_fixed_or_rps(const LoadProfile& p) {
  if (p.vus == 0) return refuse_profile("Set at least 1 virtual user.");
  if (p.vus > kMaxLoadVus) return refuse_profile(fmt::format("At most {} virtual users are supported.", kMaxLoadVus));
  if (p.duration_ms < 1000) return refuse_profile("Set a duration of at least 1 second.");
  if (p.ramp_up_ms > p.duration_ms) return refuse_profile("The ramp-up cannot be longer than the duration.");
  if (p.kind == LoadProfileKind::Rps && p.rps == 0) {
    return refuse_profile("Set the target requests per second for the constant RPS profile.");
  }
  if (p.duration_ms > kMaxLoadDurationMs) return refuse_profile("A load test can last at most 3 hours.");
  LoadPlan plan;
  plan.duration_ms = p.duration_ms;
  return plan;
}

Result<LoadPlan> check_ramp(const LoadProfile& p) {
  if (p.stages.empty()) return refuse_profile("Add at least one ramp stage.");
  std::uint64_t total_ms = 0;
  std::uint32_t max_vus = p.start_vus;
  for (const auto& stage : p.stages) {
    total_ms += stage.duration_ms;
    max_vus = std::max(max_vus, stage.target_vus);
  }
  if (max_vus > kMaxLoadVus) return refuse_profile(fmt::format("At most {} virtual users are supported.", kMaxLoadVus));
  if (total_ms < 1000) return refuse_profile("The stages must last at least 1 second in total.");
  if (max_vus == 0) return refuse_profile("At least one stage needs 1 or more virtual users.");
  if (total_ms > kMaxLoadDurationMs) return refuse_profile("A load test can last at most 3 hours.");
  LoadPlan plan;
  plan.duration_ms = total_ms;
  std::uint64_t start = 0;
  std::uint32_t from = p.start_vus;
  for (const auto& stage : p.stages) {
    plan.segments.push_back({start, stage.duration_ms, from, stage.target_vus});
    start += stage.duration_ms;
    from = stage.target_vus;
  }
  return plan;
}

}  // namespace

Result<LoadPlan> build_load_plan(const LoadProfile& profile) {
  if (profile.rps > kMaxLoadRps) return refuse_profile(fmt::format("Target RPS can be at most {}.", kMaxLoadRps));
  LoadPlan plan = CORV_TRY(profile.kind == LoadProfileKind::Ramp ? check_ramp(profile) : check_fixed_or_rps(profile));
  plan.ramp_up_ms = profile.ramp_up_ms;
  plan.vus = profile.vus;
  plan.start_vus = profile.start_vus;
  plan.rps = profile.rps;
  plan.kind = profile.kind;
  return plan;
}

std::uint32_t target_vus_at(const LoadPlan& plan, std::uint64_t t_ms) {
  switch (plan.kind) {
    case LoadProfileKind::Rps: return plan.vus;
    case LoadProfileKind::Fixed: {
      if (t_ms >= plan.ramp_up_ms) return plan.vus;
      const double wanted = std::ceil(static_cast<double>(plan.vus) * static_cast<double>(t_ms) /
                                      static_cast<double>(plan.ramp_up_ms));
      return std::clamp(clamp_to_u32(wanted), std::uint32_t{1}, std::max(plan.vus, std::uint32_t{1}));
    }
    case LoadProfileKind::Ramp: {
      for (const auto& s : plan.segments) {
        if (s.duration_ms == 0 || t_ms >= s.start_ms + s.duration_ms) continue;
        const double progress = static_cast<double>(t_ms - s.start_ms) / static_cast<double>(s.duration_ms);
        const double slope = static_cast<double>(s.to_vus) - static_cast<double>(s.from_vus);
        return clamp_to_u32(std::round(static_cast<double>(s.from_vus) + progress * slope));
      }
      return plan.segments.empty() ? plan.start_vus : plan.segments.back().to_vus;
    }
  }
  return plan.vus;
}

std::uint64_t pacing_interval_at(const LoadPlan& plan, std::uint64_t t_ms) {
  double rate = static_cast<double>(plan.rps);
  if (plan.kind == LoadProfileKind::Rps && t_ms < plan.ramp_up_ms) {
    rate = std::max(rate * static_cast<double>(t_ms) / static_cast<double>(plan.ramp_up_ms), 1.0);
  }
  if (!(rate > 0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::max(1000000000.0 / rate, 1.0));
}

std::uint32_t plan_max_vus(const LoadPlan& plan) {
  if (plan.kind != LoadProfileKind::Ramp) return plan.vus;
  std::uint32_t most = plan.start_vus;
  for (const auto& s : plan.segments) most = std::max(most, s.to_vus);
  return most;
}

std::string profile_label(const LoadPlan& plan) {
  const std::string cap =
      plan.rps > 0 && plan.kind != LoadProfileKind::Rps ? fmt::format(", capped at {} req/s", plan.rps) : "";
  switch (plan.kind) {
    case LoadProfileKind::Fixed:
      if (plan.ramp_up_ms == 0) return fmt::format("{} VUs for {}{}", plan.vus, profile_duration_text(plan.duration_ms), cap);
      return fmt::format("{} VUs for {} (ramp-up {}){}", plan.vus, profile_duration_text(plan.duration_ms),
                         profile_duration_text(plan.ramp_up_ms), cap);
    case LoadProfileKind::Ramp: {
      std::string stages;
      for (const auto& s : plan.segments) {
        if (!stages.empty()) stages += ", ";
        stages += fmt::format("{}\u2192{} in {}", s.from_vus, s.to_vus, profile_duration_text(s.duration_ms));
      }
      return fmt::format("Ramp {}{}", stages, cap);
    }
    case LoadProfileKind::Rps: {
      const std::string ramp =
          plan.ramp_up_ms > 0 ? fmt::format(", ramp-up {}", profile_duration_text(plan.ramp_up_ms)) : "";
      return fmt::format("{} req/s for {} (up to {} VUs{})", plan.rps, profile_duration_text(plan.duration_ms),
                         plan.vus, ramp);
    }
  }
  return {};
}

}  // namespace corvanite
