#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

//! One step of UTF-8 decoding at a byte offset (well-formed sequences per Unicode Table 3-7).
struct Utf8Step {
  std::size_t length = 0;  //!< valid: the sequence's length; invalid: its maximal subpart (at least 1)
  bool valid = false;
  bool cut_at_end = false;  //!< invalid only because the input ends inside the sequence
};

Utf8Step utf8_step(std::string_view bytes, std::size_t offset);

//! Decodes bytes as UTF-8, replacing every maximal invalid subpart with U+FFFD
//! (the WHATWG / Unicode "best practice" replacement), so the result is valid UTF-8.
std::string utf8_lossy(std::string_view bytes);

//! Whether the bytes are well-formed UTF-8; `allow_cut_tail` accepts a sequence cut
//! short by the end of the input (a prefix of a longer text).
bool is_valid_utf8(std::string_view bytes, bool allow_cut_tail = false);

//! The longest prefix of `text` of at most `max` bytes that does not end inside a UTF-8
//! character: a cut that would fall after a lead or continuation byte of a sequence moves
//! back to the start of that sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max);

//! UTF-16 code units of the text; ill-formed sequences count as one U+FFFD each.
std::uint32_t count_utf16_units(std::string_view bytes);

//! The text split into its code points, each a view of its bytes; an invalid sequence
//! stands as one piece per maximal invalid subpart (what U+FFFD would replace).
std::vector<std::string_view> utf8_code_points(std::string_view text);

//! The code point of one well-formed sequence (a piece of utf8_code_points); a piece of
//! more than four bytes reads as its first four.
std::uint32_t decode_utf8_piece(std::string_view piece);

//! Appends a code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace corvanite
