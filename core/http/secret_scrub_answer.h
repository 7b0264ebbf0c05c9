#pragma once
// A send's long secrets masked in a text taken from an answer, which may be UTF-8, UTF-16
// of either byte order, or not say: one scrubber pass finds every form in the text's bytes
// and in UTF-16 of both byte orders. A place found is replaced by the mask written in the
// charset the text is read in, and nothing else changes:
// - a text read in UTF-16 (declared so, or undeclared and starting with a byte order mark
//   or holding a zero byte beside the forms found) is read in two-byte code units from its
//   first byte; a UTF-16 form counts only where it starts a code unit, so that no character
//   beside it is cut (a form read one byte in would take a byte of each character around
//   it), and it is replaced by the mask in UTF-16 of its byte order;
// - a text read byte by byte (any other declared charset, UTF-8 among them, or one with no
//   zero byte beside the forms) holds a UTF-16 form at any byte where it starts and ends
//   between characters of the text's UTF-8, and it is replaced by the mask in UTF-8: no
//   zero byte is written into a text that had none (of the two byte orders of one echo,
//   one byte apart, the one at an even offset counts);
// - a form in the text's own bytes is replaced by the mask in UTF-8, as in any text.
// Places that overlap are masked together; places that only adjoin stay two.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/secret_scrub.h"

namespace corvanite {

//! How a text's charset is known.
enum class AnswerReading {
  Undeclared,  //!< no charset named, or one no converter knows
  Utf16,       //!< UTF-16 named, with or without its byte order
  Bytes,       //!< another charset named (UTF-8, a single-byte one, Shift_JIS, …)
};

//! The reading of an answer whose Content-Type names `charset` (content_type_charset).
AnswerReading answer_reading(std::string_view charset);

//! A place of a text and the mask that replaces it.
struct MaskedPlace {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view mask;  //!< into the scrubber that found it
};

class AnswerScrubber {
 public:
  AnswerScrubber() = default;
  //! `forms`: texts in UTF-8 (or bytes), each looked for as it is and, when UTF-8, in UTF-16
  //! of both byte orders; `mask` in UTF-8 (ASCII).
  AnswerScrubber(const std::vector<std::string>& forms, std::string_view mask);

  bool empty() const { return scrubber_.empty(); }
  //! The places of `text` to mask, in order, none overlapping (see the header).
  std::vector<MaskedPlace> places(std::string_view text, AnswerReading reading) const;
  //! `text` with `places` (in order, none overlapping) replaced by their masks.
  static std::string replaced(std::string_view text, const std::vector<MaskedPlace>& places);
  //! `text` masked by places(); none when no form stands in it.
  std::optional<std::string> masked(std::string_view text, AnswerReading reading) const;
  //! `text` (a text of the send's own, in UTF-8) with the forms in its bytes masked; none
  //! when none stands in it.
  std::optional<std::string> masked_utf8(std::string_view text) const { return scrubber_.scrub(text, mask_); }
  //! The bytes of the longest form looked for (a UTF-16 one is twice its UTF-8 form's).
  std::size_t longest_form() const { return longest_; }

 private:
  SecretScrubber scrubber_;  //!< kinds: the text's bytes, UTF-16LE, UTF-16BE
  std::string mask_;
  std::string mask_utf16le_;
  std::string mask_utf16be_;
  std::size_t longest_ = 0;
};

}  // namespace corvanite
