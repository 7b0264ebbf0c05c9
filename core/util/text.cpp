/*
 * Byte-level text helpers: ASCII case folding, trimming, hex digits, quoting for messages and the
 * HTTP token test. The trimmers return views into the caller's text, so that text must outlive
 * them. Only the Unicode trimmer decodes UTF-8, through ICU's macros; the ASCII tests ignore the
 * locale.
 */
#include "core/util/text.h"

#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace corvanite {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    // Moves `next` past one whole character; ill-formed bytes set `c` negative, which ends the
    // trimming with those bytes kept.
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  // Text that is all white space has `start` at `length` already, so this loop is skipped and the
  // result is empty.
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // Steps `previous` back over one character, never before `start`.
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view trim_ascii_whitespace(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_spaces_and_tabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The mark comes on top of `max_bytes`, so a cut text may be up to three bytes longer than it.
// With a limit of 4, "abcé" (5 bytes) has the second byte of "é" at index 4; the cut moves back to
// 3 and gives "abc…".
std::string shortened_for_message(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  // Back to the start of a UTF-8 character, so that the cut never splits one.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

namespace {

//! The bytes of an HTTP token: letters, digits and "!#$%&'*+-.^_`|~". Looked up, as every
//! header name of every answer a local server writes is checked byte by byte.
constexpr std::array<bool, 256> kHttpTokenBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // The view's length leaves out the literal's closing NUL, so byte 0 is not found and stays
    // false.
    table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                             std::string_view::npos;
  }
  return table;
}();

}  // namespace

// The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative index.
bool is_http_token_char(char c) { return kHttpTokenBytes[static_cast<unsigned char>(c)]; }

}  // namespace corvanite
