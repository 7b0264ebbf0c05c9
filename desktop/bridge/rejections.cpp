/*
 * Builds the refusal texts from fixed patterns; the missing-key and bytes-payload texts are
 * reasons wrapped in the invalid-args frame, so both name the command and the key twice.
 */
#include "desktop/bridge/rejections.h"

#include <fmt/core.h>

namespace corvanite::desktop {

std::string command_not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

// Takes the key first, while the functions that wrap it take the command first; both are string
// views, so a swapped pair still compiles and only the text comes out wrong.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return invalid_args_text(key, command, fmt::format("command {} missing required key {}", command, key));
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return invalid_args_text(
      key, command,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
}

std::string invalid_channel_text(std::string_view received) {
  return fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format", received);
}

std::string state_not_registered_text(std::string_view command, std::string_view key) {
  // The pattern names the field before the command, hence arguments in the reverse of the
  // parameter order.
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
      command);
}

std::string plugin_not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

}  // namespace corvanite::desktop
