#pragma once
// ASCII case-insensitive comparisons for header names, option names and URL schemes,
// which importers compare without regard to ASCII case only.

#include <string_view>

namespace corvanite::importers {

constexpr char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

constexpr bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

//! Finds `needle` in `text` comparing ASCII letters without case; npos when absent.
constexpr std::size_t find_ascii_ci(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (equals_ascii_ci(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

}  // namespace corvanite::importers
