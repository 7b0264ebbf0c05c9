/*
 * Checks, repairs, cuts, splits and encodes UTF-8, with utf8_step as the one judge of what a
 * well-formed sequence is. The functions that walk a text by it advance by the length it reports,
 * which is at least 1, so bad input cannot stall them. Repair and validation first skip ASCII
 * runs, eight bytes at a time. decode_utf8_piece and append_utf8 only do bit arithmetic and leave
 * the validity of their input to the caller.
 */
#include "core/util/utf8.h"

#include <cstring>

namespace corvanite {

namespace {

//! Where the run of ASCII bytes that starts at `i` ends, looked at eight bytes at a time.
std::size_t ascii_run_end(std::string_view bytes, std::size_t i) {
  const std::size_t n = bytes.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    // memcpy reads the word at any alignment. Byte order does not matter, as the mask tests the
    // top bit of all eight bytes alike; the byte loop below then finds the exact place.
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

// `offset` must be below bytes.size(): the lead byte is read without a check.
Utf8Step utf8_step(std::string_view bytes, std::size_t offset) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t b0 = at(offset);
  if (b0 < 0x80) return {1, true, false};
  // Expected length and the allowed range of the second byte.
  std::size_t need = 0;
  // Only the second byte has a narrower range: after E0 and F0 a higher `lo` shuts out overlong
  // forms, after ED a lower `hi` shuts out surrogates, and after F4 it keeps the value within
  // U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) need = 2, lo = 0xA0;
  else if (b0 >= 0xE1 && b0 <= 0xEC) need = 2;
  else if (b0 == 0xED) need = 2, hi = 0x9F;
  else if (b0 >= 0xEE && b0 <= 0xEF) need = 2;
  else if (b0 == 0xF0) need = 3, lo = 0x90;
  else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) need = 3, hi = 0x8F;
  if (need == 0) return {1, false, false};
  std::size_t j = 1;
  for (; j <= need; ++j) {
    // E2 82 at the end of the input gives length 2 and cut_at_end, since both bytes were good so
    // far.
    if (offset + j >= bytes.size()) return {j, false, true};
    const std::uint8_t b = at(offset + j);
    const std::uint8_t low = j == 1 ? lo : 0x80, high = j == 1 ? hi : 0xBF;
    if (b < low || b > high) return {j, false, false};  // the valid prefix is one maximal subpart
  }
  return {need + 1, true, false};
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t ascii_end = ascii_run_end(bytes, i);
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == bytes.size()) break;
    const Utf8Step step = utf8_step(bytes, i);
    if (step.valid) out.append(bytes.substr(i, step.length));
    else out += kReplacement;
    i += step.length;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // text[end] exists because the text is longer than `max`. For 61 E2 82 AC and a `max` of 3,
  // `end` goes 3, 2, 1 and only 61 is kept.
  std::size_t end = max;
  // Step back over continuation bytes to the start of the character that crosses `max`.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_valid_utf8(std::string_view bytes, bool allow_cut_tail) {
  for (std::size_t i = ascii_run_end(bytes, 0); i < bytes.size(); i = ascii_run_end(bytes, i)) {
    const Utf8Step step = utf8_step(bytes, i);
    // A cut sequence reaches the end of the input, so nothing is left to check after it.
    if (!step.valid) return step.cut_at_end && allow_cut_tail;
    i += step.length;
  }
  return true;
}

namespace {

//! UTF-16 units of valid UTF-8: one per lead byte, two for a four-byte sequence.
std::uint32_t units_of_valid_utf8(std::string_view bytes) {
  std::uint32_t n = 0;
  // F0 9F 98 80 (U+1F600) adds 2, 0, 0, 0: its surrogate pair.
  for (unsigned char c : bytes) n += c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xF0 ? 1 : 2;
  return n;
}

}  // namespace

std::uint32_t count_utf16_units(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return units_of_valid_utf8(bytes);
  return units_of_valid_utf8(utf8_lossy(bytes));
}

std::vector<std::string_view> utf8_code_points(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_step(text, i).length;
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

std::uint32_t decode_utf8_piece(std::string_view piece) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(piece[i])); };
  switch (piece.size()) {
    case 0: return 0;
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch: E0 | 2, 80 | 02 and 80 | 2C give E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace corvanite
