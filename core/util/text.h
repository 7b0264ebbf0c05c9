#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

//! Removes leading and trailing Unicode White_Space from UTF-8 text.
//! Invalid UTF-8 is never trimmed away (it is not white space).
std::string_view trim_unicode_whitespace(std::string_view text);
//! 0-9.
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
//! Empty, or nothing but Unicode White_Space.
inline bool is_blank_text(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

//! Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trim_ascii_whitespace(std::string_view text);

//! Removes leading and trailing spaces and horizontal tabs only (HTTP's optional white space).
std::string_view trim_spaces_and_tabs(std::string_view text);

//! Equal once A-Z are lowered on both sides (header names, methods, response names).
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

//! A copy with A-Z lowered; every other byte (UTF-8 included) unchanged. For protocol
//! names, which compare case-insensitively in ASCII only.
std::string ascii_lower(std::string_view text);

//! The value of one hexadecimal digit in either case; -1 for any other character.
int hex_digit_value(char c);

//! The longest name or reference a message quotes whole, in bytes: a name typed by a user
//! or read from a cloned file may be any length, and a message repeats it in every toast
//! and log line.
inline constexpr std::size_t kMessageQuoteBytes = 80;

//! `text` as a message quotes it: whole up to `max_bytes`, else its first bytes up to a
//! character boundary and "…".
std::string shortened_for_message(std::string_view text, std::size_t max_bytes = kMessageQuoteBytes);

//! An HTTP token character (RFC 9110 `tchar`): a letter, a digit or one of !#$%&'*+-.^_`|~.
bool is_http_token_char(char c);

}  // namespace corvanite
