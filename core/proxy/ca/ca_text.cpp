#include "core/proxy/ca/ca_text.h"

#include <chrono>
#include <limits>

#include <fmt/core.h>

#include "core/util/base64.h"

namespace corvanite {

namespace {

bool is_pem_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim_pem_line(std::string_view line) {
  while (!line.empty() && is_pem_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_pem_space(line.back())) line.remove_suffix(1);
  return line;
}

//! Decimal digits with at most one leading "+", as long as the value stays within `max`.
std::optional<std::uint64_t> read_date_number(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::string> pem_body_to_der(std::string_view pem) {
  std::string body;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pem.find('\n', start);
    const std::string_view line = pem.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.starts_with("-----")) body += trim_pem_line(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto der = base64_decode_checked(body, Base64Alphabet::Standard, Base64Padding::Required, Base64LastBits::MustBeZero);
  if (!der) return std::nullopt;
  return std::move(*der);
}

std::string pem_encode(std::string_view label, std::string_view der) {
  const std::string base64 = base64_encode(der);
  std::string out;
  out.reserve(base64.size() + base64.size() / 32 + 2 * label.size() + 40);
  out += "-----BEGIN ";
  out += label;
  out += "-----\r\n";
  for (std::size_t at = 0; at < base64.size(); at += 64) {
    out += std::string_view(base64).substr(at, 64);
    out += "\r\n";
  }
  out += "-----END ";
  out += label;
  out += "-----\r\n";
  return out;
}

std::optional<CaDate> parse_ca_date(std::string_view text) {
  std::string_view parts[3];
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (start > text.size()) return std::nullopt;
    const std::size_t end = text.find('-', start);
    parts[i] = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
  }
  const auto year = read_date_number(parts[0], std::numeric_limits<std::int32_t>::max());
  const auto month = read_date_number(parts[1], std::numeric_limits<std::uint8_t>::max());
  const auto day = read_date_number(parts[2], std::numeric_limits<std::uint8_t>::max());
  if (!year || !month || !day) return std::nullopt;
  return CaDate{static_cast<std::int32_t>(*year), static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day)};
}

bool is_calendar_date(const CaDate& date) {
  if (date.year < 0 || date.year > 9999) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(date.year), std::chrono::month(date.month),
                                        std::chrono::day(date.day)};
  return ymd.ok();
}

std::string ca_date_text(const CaDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
}

}  // namespace corvanite
