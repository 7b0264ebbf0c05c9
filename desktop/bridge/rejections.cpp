#include "desktop/bridge/rejections.h"

#include <fmt/core.h>

#include "core/error.h"

namespace corvanite::desktop {

std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("invalid argument `{}` for command `{}`: missing required key", key, command);
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected,
                                  std::string_view found) {
  return fmt::format("invalid argument `{}` for command `{}`: expected {}, found {}", key, command, expected, found);
}

std::string invalid_channel_text(std::string_view command, std::string_view key, std::string_view received) {
  return fmt::format(
      "invalid argument `{}` for command `{}`: invalid channel reference {}, expected \"__CHANNEL__:<id>\" "
      "with an id from 0 to 4294967295",
      key, command, debug_quote(received));
}

std::string state_not_registered_text(std::string_view command, std::string_view key) {
  return fmt::format("state `{}` is not registered for command `{}`", key, command);
}

std::string plugin_not_allowed_text(std::string_view key) {
  return fmt::format("Command {} not allowed by ACL", key);
}

}  // namespace corvanite::desktop
