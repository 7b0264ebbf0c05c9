#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace corvanite {

//! Lower-case hexadecimal digits, two per byte.
std::string hex_encode(std::string_view bytes);

//! Upper-case hexadecimal digits, two per byte, the bytes joined by ":" ("0A:FF"), as
//! certificate fingerprints and serial numbers are shown.
std::string hex_colon(std::string_view bytes);

//! Pairs of hex digits (either case) to bytes; nothing else is accepted, not even blanks.
//! The fault is named for the user: "Odd number of digits", or "Invalid character 'g' at
//! position 4" with the offending byte written as a character literal (a byte of 0x80 or
//! more as the Latin-1 character of that value) and its byte offset.
std::expected<std::string, std::string> hex_decode(std::string_view text);

}  // namespace corvanite
