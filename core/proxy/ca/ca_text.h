#pragma once
// The texts of the root CA: its PEM forms and its validity dates as stored ("2025-03-14").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! A calendar date as the CA stores it; not necessarily a real one (see is_calendar_date).
struct CaDate {
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const CaDate&) const = default;
};

//! A lenient reading of PEM: the text is cut at each line feed, lines that begin with
//! "-----" (untrimmed) are skipped, the others are trimmed of white space (carriage returns
//! included) and joined, and the result is decoded as standard base64 with the padding
//! required and no stray bits. Marker labels are not looked at; nothing on any fault.
std::optional<std::string> pem_body_to_der(std::string_view pem);

//! `der` as PEM under `label`: base64 lines of 64 characters, every line (the markers
//! included) ended by a carriage return and a line feed.
std::string pem_encode(std::string_view label, std::string_view der);

//! Year, month and day from a text split at each "-": a signed 32-bit year and unsigned
//! 8-bit month and day, each decimal digits with at most one leading "+". Parts after the
//! third are ignored; nothing when a part is missing or is not such a number.
std::optional<CaDate> parse_ca_date(std::string_view text);

//! A real date of the years 0 to 9999: a month of 1 to 12 and a day that month has.
bool is_calendar_date(const CaDate& date);

//! Four-digit year, two-digit month and day joined by hyphens.
std::string ca_date_text(const CaDate& date);

}  // namespace corvanite
