/*
 * Cleans a name code point by code point, then numbers it until it is free. The two functions
 * share nothing but the caller's `used` list, so names meant for one folder must all pass through
 * the same list.
 */
#include "core/transfer/export/export_file_names.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite::transfer {
namespace {

constexpr std::size_t kMaxFileNameCodePoints = 120;

bool replaced_in_file_names(std::string_view code_point) {
  if (code_point.size() == 1) {
    const auto c = static_cast<unsigned char>(code_point[0]);
    return c < 0x20 || c == 0x7F || std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos;
  }
  // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
  return code_point.size() == 2 && static_cast<unsigned char>(code_point[0]) == 0xC2 &&
         static_cast<unsigned char>(code_point[1]) <= 0x9F;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (const auto code_point : utf8_code_points(name)) {
    if (replaced_in_file_names(code_point)) {
      replaced += '-';
    } else {
      replaced += code_point;
    }
  }
  // `kept` is a view into `replaced`, which must stay alive and unchanged until `out` is filled.
  auto kept = trim_unicode_whitespace(replaced);
  while (!kept.empty() && kept.front() == '.') kept.remove_prefix(1);
  while (!kept.empty() && kept.back() == '.') kept.remove_suffix(1);
  if (kept.empty()) return "export";
  std::string out;
  std::size_t count = 0;
  for (const auto code_point : utf8_code_points(kept)) {
    // The cut falls between code points, so a multi-byte UTF-8 character is never split.
    if (count++ == kMaxFileNameCodePoints) break;
    out += code_point;
  }
  return out;
}

std::string unique_file_name(std::string_view name, std::vector<std::string>& used) {
  const auto base = sanitize_file_name(name);
  auto candidate = base;
  const auto taken = [&](const std::string& text) {
    return std::ranges::any_of(used, [&](const std::string& u) { return equal_ignoring_ascii_case(u, text); });
  };
  // Each number goes on `base`, not on the last candidate: with "Api" and "api 2" used, "API"
  // becomes "API 3", not "API 2 3".
  for (std::size_t counter = 2; taken(candidate); ++counter) candidate = fmt::format("{} {}", base, counter);
  used.push_back(candidate);
  return candidate;
}

}  // namespace corvanite::transfer
