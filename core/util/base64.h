#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

enum class Base64Alphabet {
  Standard,  //!< `+` and `/`
  Url,       //!< `-` and `_`
  Either,    //!< both, mixed freely (keys pasted from either form)
};

//! Standard alphabet with `=` padding.
std::string base64_encode(std::string_view bytes);

//! URL-safe alphabet without padding, as JWTs and PKCE use it.
std::string base64url_encode(std::string_view bytes);

//! Decodes `text` in the given alphabet; `=` padding is optional but only at the end. No whitespace is
//! accepted. Nothing when a character is outside the alphabet or the length cannot be base64.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard);

//! How a decoder that reports its faults treats trailing `=`.
enum class Base64Padding {
  Optional,  //!< as base64_decode
  Required,  //!< the length must be a multiple of four (RFC 4648 section 4)
  Refused,   //!< no `=` at all (RFC 4648 section 5 without padding)
};

//! Whether the unused low bits of the last symbol ("Zh" for "f", whose "h" carries bits
//! beyond the byte) may be set.
enum class Base64LastBits {
  Ignored,
  MustBeZero,  //!< only the canonical encoding of the bytes is accepted
};

//! Decodes like base64_decode, or names the first fault for the user, in this order of
//! checks: "Invalid symbol 33, offset 4." (a byte outside the alphabet, `=` before the
//! end included, with its value and offset), "Invalid input length: 5" (a last group of
//! one symbol; the number of symbols), "Invalid padding", and with MustBeZero "Invalid last
//! symbol 104, offset 1." (the last symbol's value and offset).
std::expected<std::string, std::string> base64_decode_checked(std::string_view text, Base64Alphabet alphabet,
                                                              Base64Padding padding,
                                                              Base64LastBits last_bits = Base64LastBits::Ignored);

}  // namespace corvanite
