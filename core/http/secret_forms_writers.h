#pragma once
// The writers a secret meets on its way into a request or an answer, each as the one
// transform it makes of a text: the percent-encoders of scripts and forms, the JSON string
// writers of common languages (each with its own escapes), base64 inside a longer text and
// upper-case hex (base64 and hex themselves are core/util's). The forms of a secret
// (secret_forms.h) are these transforms composed with the places they are written into.

#include <optional>
#include <string>
#include <string_view>

namespace corvanite::secret_writers {

//! encodeURIComponent: every byte but ASCII letters, digits and `-_.!~*'()` as "%XX".
std::string encode_uri_component(std::string_view text, bool upper_hex);
//! encodeURI: as encodeURIComponent, but also `;,/?:@&=+$#` as they are.
std::string encode_uri(std::string_view text, bool upper_hex);
//! A percent-encoded text with its hex digits in lower case.
std::string lower_percent_hex(std::string text);
//! Each "%" written "%25": an encoded text encoded again by an encoder that keeps what a
//! URL is made of (encodeURI, a client that encodes a value once more).
std::string percent_encoded_again(std::string_view text);
//! The script function escape: ASCII letters, digits and `@*_+-./` as they are, every
//! other UTF-16 code unit below 256 as "%XX", the others as "%uXXXX" (upper case); none
//! when `text` is not UTF-8.
std::optional<std::string> legacy_escaped(std::string_view text);

//! How a JSON writer writes a string's characters (between its quotes).
enum class JsonStyle {
  Stringify,      //!< JSON.stringify: `"` and `\` escaped, the short escapes, other controls "\u00xx"
  Slash,          //!< the same with "/" written "\/"
  Ascii,          //!< the same with every character past ASCII as "\uxxxx" (Python's default)
  Php,            //!< PHP's json_encode: "/" as "\/" and past ASCII as "\uxxxx"
  GoHtmlSafe,     //!< Go's encoding/json: also `&`, `<`, `>`, U+2028 and U+2029 as "\u" escapes
  DotNetDefault,  //!< .NET System.Text.Json: `"`, `&`, `'`, `+`, `<`, `>`, "`" and past ASCII as
                  //!< "\uXXXX", upper-case hex
};

//! `text` as the writer of `style` writes it inside a JSON string; none when the style
//! reads characters (every style but Stringify and Slash) and `text` is not UTF-8.
std::optional<std::string> json_written(std::string_view text, JsonStyle style);
//! `text` with the hex digits of each "\u" escape in upper case.
std::string upper_unicode_escapes(std::string text);

//! The base64 characters (as btoa writes them, base64_encode) that `bytes` alone decide
//! when they stand `alignment` bytes (0, 1 or 2) into a group of three of a longer base64
//! text: the characters that share bits with the bytes beside them are left off. Empty
//! when none is decided.
std::string base64_within(std::string_view bytes, int alignment);
//! Two upper-case hex digits a byte (hex_encode writes them in lower case).
std::string upper_hex(std::string_view bytes);

}  // namespace corvanite::secret_writers
