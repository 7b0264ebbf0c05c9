#pragma once
// The clock and date texts that dynamic values share; UTC only.

#include <string>

#include "core/processing/dynamic_vars/dynamic_values.h"

namespace corvanite {

//! The system clock read once, as UTC.
UtcInstant utc_now();
//! "2024-05-01".
std::string iso_date_text(UtcInstant at);
//! "2024-05-01T08:30:00.123Z": exactly three fractional digits.
std::string iso_timestamp_text(UtcInstant at);

}  // namespace corvanite
