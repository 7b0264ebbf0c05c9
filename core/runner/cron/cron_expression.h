#pragma once
// Cron expressions as users type them: five fields (minute hour day month weekday), six
// with seconds first, seven with a year last, or a shortcut such as @daily. The text is
// checked and rewritten into one normalised form (seconds first, numeric weekdays as
// SUN..SAT), which our own parser reads into the sets of values each field allows.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvanite {

//! A parsed expression: which values each field allows. Day of week 0 is Sunday.
struct CronExpression {
  std::string normalised;           //!< the text the parser read
  std::bitset<60> seconds;
  std::bitset<60> minutes;
  std::bitset<24> hours;
  std::bitset<32> days_of_month;    //!< 1 to 31
  std::bitset<13> months;           //!< 1 to 12
  std::bitset<7> days_of_week;      //!< 0 (Sunday) to 6
  std::bitset<130> years;           //!< kCronFirstYear + index; all set without a year field
  //! Both day fields restrict (neither is "*" nor "?"): a day matches when either does,
  //! as cron has always read them. Otherwise both must match.
  bool either_day_matches = false;
};

inline constexpr int kCronFirstYear = 1970;
inline constexpr int kCronLastYear = 2099;

//! Checks what the user typed and parses its normalised form. The error is InvalidConfig
//! with a message for the user: an empty text, an unknown shortcut, a wrong field count,
//! a day of week out of range, or "'<typed>' is not a valid cron expression: <fault>".
Result<CronExpression> normalize_cron_expression(std::string_view expression);

//! SUN..SAT for "0".."7" (7 is Sunday again; leading zeros allowed); the day-of-week
//! message for any other text of digits.
Result<std::string> weekday_name(std::string_view digits);

//! The normalised form alone (the rewriting, not the parse): for tests and callers that
//! show it. Same errors as normalize_cron_expression before its parse.
Result<std::string> normalised_cron_text(std::string_view expression);

}  // namespace corvanite
