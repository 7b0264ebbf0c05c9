/*
 * Writes and reads form-encoded text. The writer works byte by byte and needs no knowledge of
 * characters; the parser cuts the text at its separators first and decodes each name and value
 * afterwards, so an escaped `&` or `=` stays data.
 */
#include "core/url/form_urlencoded.h"

#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast a byte such as 0xC3 would give a negative index
    // into kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

namespace {

//! `+` to a space and `%XX` decoded, then read as UTF-8 with replacement.
std::string decode_form_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      // Skips the two digits just used; the loop adds the step past the `%`.
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Repairing UTF-8 has to wait until all bytes are decoded, because one character can span
  // several escapes, as `%C3%A9` does.
  return utf8_lossy(bytes);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  // `<=` lets start equal the size, where substr still gives an empty piece; the step past the end
  // then stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    // `a%26b=1+2&&c` gives ("a&b", "1 2") and ("c", ""); a lone `=` isn't empty and gives a pair
    // of empty texts.
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = eq == std::string_view::npos ? piece : piece.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      out.emplace_back(decode_form_component(name), decode_form_component(value));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace corvanite
