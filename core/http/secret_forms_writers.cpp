/*
 * Rewrites a text the way various encoders would, in functions that keep no state between calls
 * and share two hex digit tables. Percent-encoding runs through one byte loop that takes the set
 * of kept bytes as a predicate. The escape function and the JSON styles that read characters check
 * for UTF-8 first and give none on failure, then go code point by code point and split those past
 * the first plane into surrogates. The functions that change hex case or encode "%" again take
 * text that is already encoded, so they come after an encoder.
 */
#include "core/http/secret_forms_writers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/util/base64.h"
#include "core/util/hex.h"
#include "core/util/utf8.h"

namespace corvanite::secret_writers {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool kept_by_encode_uri_component(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
         c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

bool kept_by_encode_uri(unsigned char c) {
  return kept_by_encode_uri_component(c) ||
         std::string_view(";,/?:@&=+$#").find(static_cast<char>(c)) != std::string_view::npos;
}

// Works on bytes, not characters, so it needs no valid UTF-8. Both predicates refuse bytes of 0x80
// and up, so "é" (C3 A9) becomes "%C3%A9".
template <class Kept>
std::string percent_encoded(std::string_view text, bool upper_hex, Kept kept) {
  const char* hex = upper_hex ? kUpperHex : kLowerHex;
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Where char is signed, a byte past ASCII would be negative and index outside the hex table
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

//! "\u" and the four hex digits of a UTF-16 code unit.
void append_unicode_escape(std::string& out, std::uint32_t unit, bool upper_hex) {
  const char* hex = upper_hex ? kUpperHex : kLowerHex;
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0x0F];
}

//! A code point as "\u" escapes: one, or a surrogate pair past the first plane.
void append_code_point_escape(std::string& out, std::uint32_t code_point, bool upper_hex) {
  if (code_point < 0x10000) {
    append_unicode_escape(out, code_point, upper_hex);
    return;
  }
  // U+1F600 leaves 0xF600: the upper ten bits (0x3D) give D83D and the lower ten (0x200) give
  // DE00.
  const std::uint32_t rest = code_point - 0x10000;
  append_unicode_escape(out, 0xD800 + (rest >> 10), upper_hex);
  append_unicode_escape(out, 0xDC00 + (rest & 0x3FF), upper_hex);
}

//! Whether a style reads the text's characters (and so needs UTF-8).
bool reads_characters(JsonStyle style) { return style != JsonStyle::Stringify && style != JsonStyle::Slash; }

//! Appends one ASCII character as the style writes it.
void append_ascii(std::string& out, unsigned char c, JsonStyle style) {
  // The styles that work on bytes also send bytes of 0x80 and up through here; these match no case
  // and are copied as they are.
  const bool dotnet = style == JsonStyle::DotNetDefault;
  switch (c) {
    case '"':
      out += dotnet ? "\\u0022" : "\\\"";
      return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '/':
      out += style == JsonStyle::Slash || style == JsonStyle::Php ? "\\/" : "/";
      return;
    default:
      break;
  }
  const bool html_safe = style == JsonStyle::GoHtmlSafe || dotnet;
  const bool escaped = c < 0x20 || (html_safe && (c == '&' || c == '<' || c == '>')) ||
                       (dotnet && (c == '\'' || c == '+' || c == '`' || c == 0x7F));
  if (escaped) {
    append_unicode_escape(out, c, dotnet);
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string encode_uri_component(std::string_view text, bool upper_hex) {
  return percent_encoded(text, upper_hex, kept_by_encode_uri_component);
}

std::string encode_uri(std::string_view text, bool upper_hex) {
  return percent_encoded(text, upper_hex, kept_by_encode_uri);
}

std::string lower_percent_hex(std::string text) {
  for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    // The bound keeps a "%" within the last two bytes from reading past the end.
    for (std::size_t i = at + 1; i < std::min(at + 3, text.size()); ++i) {
      if (text[i] >= 'A' && text[i] <= 'F') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
  }
  return text;
}

std::string percent_encoded_again(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> legacy_escaped(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3);
  const auto unit_out = [&out](std::uint32_t unit) {
    // The 0x80 test must come before the cast: U+0140 cut to one byte is 0x40, "@", and would pass
    // as a plain character.
    const bool plain = (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
                       (unit < 0x80 && std::string_view("@*_+-./").find(static_cast<char>(unit)) != std::string_view::npos);
    if (plain) {
      out += static_cast<char>(unit);
    } else if (unit < 0x100) {
      // Two digits hold any unit below 256. This is the code unit and not its UTF-8 bytes, so "é"
      // gives "%E9" here.
      out += '%';
      out += kUpperHex[unit >> 4];
      out += kUpperHex[unit & 0x0F];
    } else {
      out += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHex[(unit >> shift) & 0x0F];
    }
  };
  for (const std::string_view piece : utf8_code_points(text)) {
    const std::uint32_t code_point = decode_utf8_piece(piece);
    if (code_point < 0x10000) {
      unit_out(code_point);
    } else {
      const std::uint32_t rest = code_point - 0x10000;
      unit_out(0xD800 + (rest >> 10));
      unit_out(0xDC00 + (rest & 0x3FF));
    }
  }
  return out;
}

std::optional<std::string> json_written(std::string_view text, JsonStyle style) {
  std::string out;
  out.reserve(text.size() + 8);
  // Nothing is decoded for these styles, so a secret that is not UTF-8 still gets a text.
  if (!reads_characters(style)) {
    for (const char ch : text) append_ascii(out, static_cast<unsigned char>(ch), style);
    return out;
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  const bool past_ascii_escaped = style == JsonStyle::Ascii || style == JsonStyle::Php || style == JsonStyle::DotNetDefault;
  for (const std::string_view piece : utf8_code_points(text)) {
    const std::uint32_t code_point = decode_utf8_piece(piece);
    if (code_point < 0x80) {
      append_ascii(out, static_cast<unsigned char>(code_point), style);
    } else if (past_ascii_escaped) {
      append_code_point_escape(out, code_point, style == JsonStyle::DotNetDefault);
    } else if (style == JsonStyle::GoHtmlSafe && (code_point == 0x2028 || code_point == 0x2029)) {
      append_unicode_escape(out, code_point, false);
    } else {
      out.append(piece);
    }
  }
  return out;
}

std::string upper_unicode_escapes(std::string text) {
  for (std::size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 2)) {
    const std::size_t end = std::min(at + 6, text.size());
    std::size_t i = at + 2;
    while (i < end && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
    // Fewer than four hex digits, whether another character or the end of the text cuts them
    // short, leave the escape unchanged.
    if (i != at + 6) continue;
    for (i = at + 2; i < end; ++i) {
      if (text[i] >= 'a' && text[i] <= 'f') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
  }
  return text;
}

std::string base64_within(std::string_view bytes, int alignment) {
  if (bytes.empty() || alignment < 0 || alignment > 2) return {};
  // The bytes after `alignment` filler bytes, encoded: a character is the secret's alone
  // when all six of its bits come from the secret's bytes. Those are one run.
  const auto before = static_cast<std::size_t>(alignment);
  // The filler's value does not matter, since each character that holds any of its bits is dropped
  // below.
  std::string padded(before, '\0');
  padded.append(bytes);
  const std::string encoded = base64_encode(padded);
  // Counted before base64 padding, so "=" and a last character filled up with zero bits fall past
  // it. Three bytes at alignment 1 make 32 bits in eight characters; those starting at bits 12, 18
  // and 24 are kept, while the one at 30 would need bit 35.
  const std::size_t end_bit = 8 * padded.size();
  std::size_t first = std::string::npos;
  std::size_t last = 0;
  for (std::size_t k = 0; k < encoded.size(); ++k) {
    const std::size_t bit = 6 * k;
    if (bit < 8 * before || bit + 6 > end_bit) continue;
    if (first == std::string::npos) first = k;
    last = k;
  }
  // A single byte at alignment 1 ends here: its bits 8 to 15 are split between two characters, and
  // neither is its own.
  if (first == std::string::npos) return {};
  return encoded.substr(first, last - first + 1);
}

std::string upper_hex(std::string_view bytes) {
  std::string digits = hex_encode(bytes);
  for (char& c : digits) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return digits;
}

}  // namespace corvanite::secret_writers
