#pragma once
// The bridge's texts for calls refused before a command body runs: unknown names, bad or
// missing arguments, state the transport did not register. They go back as bare texts,
// not as {kind, message} error replies.

#include <string>
#include <string_view>

namespace corvanite::desktop {

//! "Command <name> not found".
std::string command_not_found_text(std::string_view command);
//! "invalid args `<key>` for command `<command>`: <reason>".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
//! "invalid args `<key>` for command `<command>`: command <command> missing required key <key>".
std::string missing_key_text(std::string_view command, std::string_view key);
//! The invalid-args text for a call whose payload is raw bytes instead of JSON: "... command
//! <command> expected a value for key <key> but the IPC call used a bytes payload".
std::string bytes_payload_text(std::string_view command, std::string_view key);
//! "invalid channel value `<received>`, expected a string in the `__CHANNEL__:ID` format"
//! (never wrapped in the invalid-args frame).
std::string invalid_channel_text(std::string_view received);
//! The engine (or application) state is not registered with the transport: "state not
//! managed for field `<key>` on command `<command>`. You must call `.manage()` before using
//! this command".
std::string state_not_registered_text(std::string_view command, std::string_view key);
//! "Command <key> not allowed by ACL".
std::string plugin_not_allowed_text(std::string_view key);

}  // namespace corvanite::desktop
