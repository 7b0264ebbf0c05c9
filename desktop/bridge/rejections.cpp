#include "desktop/bridge/rejections.h"

#include "core/reader/messages.h"

namespace corvanite::desktop {

std::string command_not_found_text(std::string_view command) { return reader::msg::command_not_found(command); }

std::string missing_key_text(std::string_view command, std::string_view key) {
  return reader::msg::invalid_args(key, command, reader::msg::missing_required_key(command, key));
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return reader::msg::invalid_args(key, command, reader::msg::bytes_payload(command, key));
}

std::string invalid_channel_text(std::string_view received) { return reader::msg::invalid_channel_value(received); }

std::string state_not_registered_text(std::string_view command, std::string_view key) {
  return reader::msg::state_not_managed(key, command);
}

std::string plugin_not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace corvanite::desktop
