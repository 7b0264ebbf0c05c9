#pragma once
// When a cron expression falls due: its fire times in the machine's local time, found by
// walking the local calendar, never past the expression's last year (2099).

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/runner/cron/cron_expression.h"
#include "core/runner/cron/local_date_time.h"

namespace corvanite {

//! Up to `count` fire times strictly after `after`, ascending. A local time skipped by a
//! change to summer time does not fire; one that the clock shows twice fires once, at its
//! first instant after `after`. Fewer than `count` when the expression stops firing.
std::vector<LocalDateTime> fire_times_after(const CronExpression& expression, const LocalDateTime& after,
                                            std::size_t count);

//! The checked expression's next `count` fire times after `after`. Errors: those of
//! normalize_cron_expression, and InvalidConfig "'<typed>' never fires." for a count of 0
//! or an expression without a fire time after `after`.
Result<std::vector<LocalDateTime>> next_run_times(std::string_view expression, const LocalDateTime& after,
                                                  std::size_t count);

}  // namespace corvanite
