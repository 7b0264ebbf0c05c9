/*
 * Turns a channel reference's text into its 32-bit id, or nothing when any part breaks the form.
 */
#include "desktop/bridge/channel_ref.h"

namespace corvanite::desktop {

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  auto digits = text.substr(kChannelPrefix.size());
  // One plus at most is dropped: "+7" gives 7, while "++7" fails in the loop on the second sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;  // also stops long digit runs early
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace corvanite::desktop
