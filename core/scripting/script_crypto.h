#pragma once
// The hashing, encoding and random functions that scripts reach through the sandbox's host
// functions. Everything crosses as text: bytes are named by an encoding ("utf8", "utf-8" or
// the empty name; "hex"; "base64"; "base64url"), digests come back as lowercase hex, and a
// failure is the message the script's Error carries.

#include <expected>
#include <string>
#include <string_view>

namespace corvanite {

//! The bytes of `text` in `encoding`. Hex and base64 texts are trimmed of Unicode white
//! space and decoded strictly; utf8 texts are taken unchanged.
std::expected<std::string, std::string> decode_script_text(std::string_view text, std::string_view encoding);

//! `bytes` as a text in `encoding`: invalid UTF-8 becomes U+FFFD, hex is lowercase, base64
//! padded and base64url not.
std::expected<std::string, std::string> encode_script_bytes(std::string_view bytes, std::string_view encoding);

//! `input` decoded by `from`, then encoded by `to`; a bad input is reported before an
//! unknown `to`.
std::expected<std::string, std::string> convert_script_text(std::string_view input, std::string_view from,
                                                            std::string_view to);

//! The digest ("md5", "sha1", "sha256" or "sha512", exactly) of `data` in `encoding`.
std::expected<std::string, std::string> script_digest_hex(std::string_view algorithm, std::string_view data,
                                                          std::string_view encoding);

//! The HMAC of a message under a key, each given in its own encoding.
std::expected<std::string, std::string> script_hmac_hex(std::string_view algorithm, std::string_view message,
                                                        std::string_view message_encoding, std::string_view key,
                                                        std::string_view key_encoding);

//! Random bytes as lowercase hex: the count is clamped to 1..1024 and its fraction dropped;
//! NaN gives no bytes. Every byte comes from the system's secure random source.
std::expected<std::string, std::string> script_random_hex(double count);

}  // namespace corvanite
