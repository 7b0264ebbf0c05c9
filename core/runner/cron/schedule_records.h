#pragma once
// A schedule: a named cron health check, what it runs (`ScheduleTarget`, tagged by
// `kind`), when, in which environment, how slow a request may be, and whether a failed run
// notifies. Its JSON form is the stored `schedule_json` and the command form alike: every
// field written, absent values as null; on read only `name`, `cron` and `target` are
// required, `enabled` and `notify_on_failure` default to true.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "core/reader/record_reader.h"

namespace corvanite {

struct ScheduleCollectionTarget {
  std::string collection_id;
  std::optional<std::string> folder_path;  //!< only this folder and its sub-folders
  bool operator==(const ScheduleCollectionTarget&) const = default;
};

struct ScheduleFlowTarget {
  std::string flow_id;
  bool operator==(const ScheduleFlowTarget&) const = default;
};

CORV_DECLARE_RECORD(ScheduleCollectionTarget);
CORV_DECLARE_RECORD(ScheduleFlowTarget);

//! In the order of the `kind` names below.
using ScheduleTarget = std::variant<ScheduleCollectionTarget, ScheduleFlowTarget>;
inline constexpr std::array<std::string_view, 2> kScheduleTargetKinds{"collection", "flow"};

struct Schedule {
  std::string id;  //!< empty in a record to be created
  std::string name;
  std::string cron;
  ScheduleTarget target;
  std::optional<std::string> environment_id;
  bool enabled = true;
  std::optional<std::uint32_t> latency_threshold_ms;  //!< never 0 once saved
  bool notify_on_failure = true;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Schedule&) const = default;
};

CORV_DECLARE_RECORD(Schedule);

//! Written as one object, `kind` first, then the variant's fields; read from an object
//! holding `kind` at any position (the other variant's keys and unknown keys are ignored).
CORV_DECLARE_UNION(ScheduleTarget);

//! The stored form: compact, every key in declared order, absent values as null.
std::string write_schedule_json(const Schedule& schedule);
//! The stored form read back; a read error names its line and column.
Result<Schedule> parse_schedule_json(std::string_view text);

}  // namespace corvanite

namespace corvanite::reader {

template <>
struct has_codec<ScheduleTarget> : std::true_type {};

}  // namespace corvanite::reader
