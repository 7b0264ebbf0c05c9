/*
 * Turns bytes into hexadecimal text and back. The encoders look up each half of a byte in a digit
 * table; the decoder reads pairs and stops at the first character that is no digit, which it words
 * for the user as a literal.
 */
#include "core/util/hex.h"

#include <fmt/core.h>

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

//! A byte as a character literal between single quotes: the usual backslash escapes, control
//! characters (and the invisible no-break space and soft hyphen) as \u{..}, any other byte
//! as the Latin-1 character of its value.
std::string character_literal(unsigned char byte) {
  std::string inner;
  switch (byte) {
    case '\0': inner = "\\0"; break;
    case '\t': inner = "\\t"; break;
    case '\r': inner = "\\r"; break;
    case '\n': inner = "\\n"; break;
    case '\'': inner = "\\'"; break;
    case '\\': inner = "\\\\"; break;
    default:
      if (byte < 0x20 || (byte >= 0x7f && byte <= 0xa0) || byte == 0xad) inner = fmt::format("\\u{{{:x}}}", byte);
      else append_utf8(inner, byte);
  }
  return "'" + inner + "'";
}

}  // namespace

std::string hex_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    // char may be signed; without the cast a byte of 0x80 or more could give a negative table
    // index.
    const auto c = static_cast<unsigned char>(ch);
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
  }
  return out;
}

std::string hex_colon(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // n bytes take 2n digits and n - 1 colons, so 3n - 1. Empty input is set apart because 0 - 1
  // would wrap to a huge size.
  out.reserve(bytes.empty() ? 0 : bytes.size() * 3 - 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(':');
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
  }
  return out;
}

std::expected<std::string, std::string> hex_decode(std::string_view text) {
  // Checked before any character, so "xyz" is reported as odd, and `i + 1` in the loop stays
  // within the text.
  if (text.size() % 2 != 0) return std::unexpected(std::string("Odd number of digits"));
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit_value(text[i]);
    const int low = hex_digit_value(text[i + 1]);
    // The earlier fault of a pair is the one named: "0g" gives position 1, "gg" position 0.
    const std::size_t bad = high < 0 ? i : low < 0 ? i + 1 : std::string_view::npos;
    if (bad != std::string_view::npos) {
      return std::unexpected(fmt::format("Invalid character {} at position {}",
                                         character_literal(static_cast<unsigned char>(text[bad])), bad));
    }
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

}  // namespace corvanite
