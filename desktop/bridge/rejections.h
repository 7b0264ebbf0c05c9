#pragma once
// The bridge's own texts for calls refused before a command body runs. Callers (and the
// user interface) rely only on what each text names: the command, the key, the value.

#include <string>
#include <string_view>

namespace corvanite::desktop {

//! "Command <name> not found".
std::string command_not_found_text(std::string_view command);
//! "invalid argument `<key>` for command `<command>`: missing required key".
std::string missing_key_text(std::string_view command, std::string_view key);
//! "invalid argument `<key>` for command `<command>`: expected <expected>, found <found>".
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view expected,
                                  std::string_view found);
//! Quotes the value received and names the expected channel form.
std::string invalid_channel_text(std::string_view command, std::string_view key, std::string_view received);
//! The engine state is not registered with the transport.
std::string state_not_registered_text(std::string_view command, std::string_view key);
//! "Command <key> not allowed by ACL".
std::string plugin_not_allowed_text(std::string_view key);

}  // namespace corvanite::desktop
