/*
 * Parses an unsigned decimal count with std::from_chars, once its own check has refused everything
 * but digits.
 */
#include "core/util/whole_number.h"

#include <charconv>

namespace corvanite {

std::optional<std::uint64_t> parse_whole_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 18446744073709551616, one more than u64 holds, is refused here as out of range.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace corvanite
