/*
 * Converts bytes to base64 text and back in the standard and URL-safe alphabets. Both encoders
 * share one routine and differ only in alphabet and padding. Both decoders run the same checks,
 * the plain one dropping the fault text that the checked one returns.
 */
#include "core/util/base64.h"

#include <cstdint>

#include <fmt/core.h>

namespace corvanite {

namespace {

std::string encode(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  out.reserve(4 * ((in.size() + 2) / 3));
  std::size_t i = 0;
  // Written as i + 2 rather than size - 2, which would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < in.size(); i += 3) {
    const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8) |
                            static_cast<unsigned char>(in[i + 2]);
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  const std::size_t rest = in.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left, placed at the top of the 24-bit group with zeros below. For "f"
  // (0x66) the symbols are 25 and 32, "Zg", and two '=' follow when padding is on.
  std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << 16;
  if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
  out += alphabet[v >> 18];
  out += alphabet[(v >> 12) & 63];
  if (rest == 2) out += alphabet[(v >> 6) & 63];
  if (pad) out.append(3 - rest, '=');
  return out;
}

// Gives the symbol's value from 0 to 63, or -1 for anything else, '=' and whitespace included.
// Either passes both alphabet tests below, so it takes '+' and '-' alike as 62.
int symbol_value(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const bool standard = alphabet != Base64Alphabet::Url;
  const bool url = alphabet != Base64Alphabet::Standard;
  if ((c == '+' && standard) || (c == '-' && url)) return 62;
  if ((c == '/' && standard) || (c == '_' && url)) return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  auto decoded = base64_decode_checked(text, alphabet, Base64Padding::Optional);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::expected<std::string, std::string> base64_decode_checked(std::string_view text, Base64Alphabet alphabet,
                                                              Base64Padding padding, Base64LastBits last_bits) {
  // Only the trailing run of '=' is set aside here; one further forward stays in the body and
  // fails as an invalid symbol.
  std::size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const std::string_view body = text.substr(0, text.size() - pad);
  std::string out;
  out.reserve(body.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const int v = symbol_value(body[i], alphabet);
    if (v < 0) {
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(body[i]), i));
    }
    // Older bits fall off the top of the accumulator harmlessly: at most 12 are pending at a time,
    // and only those are read.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // A single symbol in the last group carries 6 bits, too few for a byte. Two give one byte and
  // three give two.
  if (body.size() % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", body.size()));
  // Padding, when present, completes the last group of four.
  const bool complete = text.size() % 4 == 0 && pad <= 2;
  // Optional accepts "Zg" and "Zg==" but not the half-padded "Zg=". Required also accepts "Zm9v",
  // whose last group is full without any '='.
  const bool padding_ok = padding == Base64Padding::Refused    ? pad == 0
                          : padding == Base64Padding::Required ? complete
                                                               : pad == 0 || complete;
  if (!padding_ok) return std::unexpected(std::string("Invalid padding"));
  // Two or four bits can be left over here. "Zh" leaves four: 'h' is 33, binary 100001, so they
  // are 0001 and the text is refused, while "Zg" leaves zeros. Leftover bits also mean the body is
  // not empty, so the last offset below cannot wrap.
  if (last_bits == Base64LastBits::MustBeZero && bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const std::size_t last = body.size() - 1;
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(body[last]), last));
  }
  return out;
}

}  // namespace corvanite
