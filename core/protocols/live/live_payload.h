#pragma once
// The small exact conversions the streaming clients share: what the user typed turned
// into the bytes to send ({{variables}} resolved, hex and base64 decoded), the user's own
// query pairs of a Socket.IO URL, binary attachments put back into a received Socket.IO
// event, and WebSocket closes worded for people.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace corvanite {

struct ProtocolContext;

//! The text with `{{variables}}` resolved from the active environment and the globals (no
//! chained values); names without a value stay as written and are appended to
//! `unresolved`. Fails only when the variables cannot be loaded. Reads the database:
//! callers on an io thread run it on the blocking pool.
Result<std::string> resolve_live_payload(const ProtocolContext& engine, std::string_view text,
                                         std::vector<std::string>& unresolved);

//! The largest typed payload a live send encodes and queues on its caller's thread.
inline constexpr std::size_t kLiveSendAtOnceMaxBytes = 256 * 1024;

//! True when a live send of `text` needs no wait: it names no `{{variable}}` (whose value
//! would be read from the database) and is small enough to check and encode at once.
inline bool live_payload_goes_at_once(std::string_view text) {
  return text.size() <= kLiveSendAtOnceMaxBytes && text.find("{{") == std::string_view::npos;
}

//! Hex digits in pieces split at white space and at ",", "-" and ":", each piece losing
//! one leading "0x" / "0X". InvalidConfig "Hex payload contains '<c>', which is not a hex
//! digit (use 0-9 and a-f)" for the first stray character, else "Hex payload has an odd
//! number of digits (<n>); every byte needs two".
Result<std::string> decode_hex_payload(std::string_view text);

//! Base64 with white space anywhere; the standard alphabet, then the URL-safe one, each
//! with exact padding or none; leftover bits of the last character must be zero.
//! InvalidConfig "Base64 payload is not valid (expected A-Z, a-z, 0-9, + / or - _,
//! optional = padding)".
Result<std::string> decode_base64_payload(std::string_view text);

//! A URL query's pairs, decoded as form data, in order, without the pairs whose key is
//! exactly "transport" or "EIO".
std::vector<std::pair<std::string, std::string>> strip_engineio_query(std::string_view query);

//! Replaces every object {"_placeholder": true, "num": n} whose n is a whole number below
//! the number of attachments by {"$binary": <standard base64 of attachment n>, "size":
//! <its length>}. Walks without recursion (a peer's data may nest deeply).
void fill_socketio_placeholders(nlohmann::ordered_json& data, const std::vector<std::string>& attachments);

//! "<code> <name>" and ": <reason>" when there is a reason; no code reads 1005.
std::string describe_close_code(std::optional<std::uint16_t> code, std::string_view reason);

}  // namespace corvanite
