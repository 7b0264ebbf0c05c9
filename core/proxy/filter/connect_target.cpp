#include "core/proxy/filter/connect_target.h"

#include <algorithm>

#include "core/util/text.h"

namespace corvanite {

namespace {

//! A port as an unsigned decimal number is read: one optional "+", then digits only.
std::optional<std::uint16_t> read_connect_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ConnectTarget> parse_connect_target(std::string_view authority) {
  const std::string_view text = trim_unicode_whitespace(authority);
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    ConnectTarget target{std::string(text.substr(1, close - 1)), 443};
    const std::string_view rest = text.substr(close + 1);
    if (rest.starts_with(':')) {
      const auto port = read_connect_port(rest.substr(1));
      if (!port) return std::nullopt;
      target.port = *port;
    }
    return target;
  }
  const auto colons = std::count(text.begin(), text.end(), ':');
  if (colons == 1) {
    const auto colon = text.find(':');
    const auto port = read_connect_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    return ConnectTarget{std::string(text.substr(0, colon)), *port};
  }
  if (text.empty()) return std::nullopt;
  return ConnectTarget{std::string(text), 443};
}

}  // namespace corvanite
