// Schedule commands. The preview is pure and cheap: it runs on the command's task.

#include "desktop/commands/schedule_commands.h"

#include <algorithm>
#include <string>

#include "core/engine.h"
#include "core/runner/cron/cron_fire_times.h"
#include "desktop/bridge/binder.h"

namespace corvanite::desktop {

namespace {

//! The preview shows at least one and at most this many run times.
constexpr std::uint32_t kMostPreviewedRuns = 20;

Result<std::vector<std::string>> schedule_preview(std::string cron, std::uint32_t count, const CoreEngine&) {
  const std::size_t bounded = std::clamp<std::uint32_t>(count, 1, kMostPreviewedRuns);
  const auto times = CORV_TRY(next_run_times(cron, local_now(), bounded));
  std::vector<std::string> out;
  out.reserve(times.size());
  for (const auto& at : times) out.push_back(format_local_rfc3339(at));
  return out;
}

}  // namespace

std::vector<CommandRow> schedule_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(bind_command<&schedule_preview>(
      "schedule_preview", {"cron", "count"},
      "Next run times of a cron expression (local RFC 3339), or why it is invalid."));
  return rows;
}

}  // namespace corvanite::desktop
