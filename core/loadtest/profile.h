#pragma once
// The plan of a run: the checked profile turned into the number of virtual users and the
// request rate the run wants at every moment, its largest user count and its label.

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/loadtest/config.h"

namespace corvanite {

inline constexpr std::uint32_t kMaxLoadVus = 5000;
inline constexpr std::uint32_t kMaxLoadRps = 1000000;
inline constexpr std::uint64_t kMaxLoadDurationMs = 10800000;  //!< 3 hours

//! One stage of a `ramp` plan.
struct LoadPlanSegment {
  std::uint64_t start_ms = 0;     //!< the sum of the earlier stages' durations
  std::uint64_t duration_ms = 0;
  std::uint32_t from_vus = 0;     //!< the previous stage's target; `start_vus` for the first
  std::uint32_t to_vus = 0;
  bool operator==(const LoadPlanSegment&) const = default;
};

//! Built once from a checked profile and never changed.
struct LoadPlan {
  std::vector<LoadPlanSegment> segments;  //!< `ramp` only, in stage order
  std::uint64_t ramp_up_ms = 0;
  std::uint64_t duration_ms = 0;  //!< `ramp`: the sum of the stages
  std::uint32_t vus = 0;
  std::uint32_t start_vus = 0;
  std::uint32_t rps = 0;
  LoadProfileKind kind = LoadProfileKind::Fixed;
  bool operator==(const LoadPlan&) const = default;
};

//! Checks the profile (the first failing check gives the message, an InvalidConfig error)
//! and builds its plan.
Result<LoadPlan> build_load_plan(const LoadProfile& profile);

//! The users wanted `t_ms` whole milliseconds after the run's start.
std::uint32_t target_vus_at(const LoadPlan& plan, std::uint64_t t_ms);

//! Nanoseconds between two request slots at `t_ms`, for a plan whose `rps` is above 0.
std::uint64_t pacing_interval_at(const LoadPlan& plan, std::uint64_t t_ms);

//! The largest user count the plan asks for.
std::uint32_t plan_max_vus(const LoadPlan& plan);

//! "50 VUs for 60 s (ramp-up 10 s), capped at 200 req/s", "Ramp 0→50 in 30 s", …
std::string profile_label(const LoadPlan& plan);

}  // namespace corvanite
