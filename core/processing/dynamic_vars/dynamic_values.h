#pragma once
// Dynamic values: `{{$name}}` texts made up at the moment of lookup (identifiers,
// clock readings, random numbers and strings, fake people, places and companies).
// Nothing here fails: an unknown name or an unusable argument yields no value.
// Every clock-based value is UTC.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! The name without its "$": a simple name or a parameterised form such as randomInt(1, 6).
std::optional<std::string> generate_dynamic_variable(std::string_view name);
//! One of the fixed simple names, exactly (case included).
std::optional<std::string> generate_simple_dynamic_variable(std::string_view name);

//! A UTC instant as whole seconds since 1970 and nanoseconds within the second.
struct UtcInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
};
//! Now moved by an offset such as "+1d", "-2h", "30", "+15 m"; nothing when it does not parse or leaves the calendar.
std::optional<UtcInstant> parse_time_offset(std::string_view offset);
//! "Tue Mar 05 2024 14:03:09 GMT+0000 (Coordinated Universal Time)".
std::string format_utc_date_text(UtcInstant at);

std::string random_user_name();
std::string random_company_name();
std::string random_iban();
std::string random_card_number();
std::string random_ulid();
std::string lorem_sentence();
std::string lorem_sentences(std::size_t count);
std::string lorem_paragraph();
std::string random_image_url(std::string_view keyword);

//! How many simple names the table holds.
std::size_t simple_dynamic_variable_count();

}  // namespace corvanite
