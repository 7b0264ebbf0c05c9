#pragma once
// The bridge's own texts for calls refused before a command body runs. The wording lives
// in the reader's one catalogue of texts (core/reader/messages.h); these name the parts.

#include <string>
#include <string_view>

namespace corvanite::desktop {

//! "Command <name> not found".
std::string command_not_found_text(std::string_view command);
//! "invalid args `<key>` for command `<command>`: command <command> missing required key <key>".
std::string missing_key_text(std::string_view command, std::string_view key);
//! The invalid-args text for a call whose payload is raw bytes instead of JSON.
std::string bytes_payload_text(std::string_view command, std::string_view key);
//! "invalid channel value `<received>`, expected a string in the `__CHANNEL__:ID` format".
std::string invalid_channel_text(std::string_view received);
//! The engine (or application) state is not registered with the transport.
std::string state_not_registered_text(std::string_view command, std::string_view key);
//! "Command <key> not allowed by ACL".
std::string plugin_not_allowed_text(std::string_view key);

}  // namespace corvanite::desktop
