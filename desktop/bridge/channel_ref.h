#pragma once
// The channel reference form: "__CHANNEL__:" followed by the channel id in decimal,
// optionally preceded by "+", at most 4294967295.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanite::desktop {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

}  // namespace corvanite::desktop
