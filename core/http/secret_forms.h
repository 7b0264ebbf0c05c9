#pragma once
// The forms a secret takes where it is written down: what a writer (a script's encoder, a
// form, a language's JSON writer, base64, hex) makes of its bytes, as the place it is
// written into (a URL's query or path, a form body, a header's value) writes that again, and
// those texts in the bytes of an answer's declared charset. Every mask of a send takes its
// patterns from here, so that what one mask hides in one form no store keeps in another.
//
// The rule every form keeps: a form is the whole secret rewritten, never a piece of it.
// Each writer here writes every byte of the secret (encoded, escaped, in other bytes), so
// that a form stands in a text only where the whole secret was written. A place that can
// drop or cut off bytes (the URL parser drops dot segments and trailing blanks, and ends a
// query at a "#") gives a form only where what it wrote reads back as the whole form: a
// piece would be masked wherever its few bytes stand, in words that are no secret. Two
// kinds of form keep less than every byte, and only for a long secret (kLongSecretBytes or
// more), whose rest cannot be told from words anyway: base64 inside a longer base64 text
// leaves off the one or two characters it shares with the bytes beside it, and a header's
// value is sent trimmed of the blanks around it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/secret_scrub.h"

namespace corvanite {

//! A known secret at least this long is masked wherever it appears in what is stored; a
//! shorter one cannot be told from words, and is masked only where it was placed.
inline constexpr std::size_t kLongSecretBytes = 16;

//! The texts `secret` is written as: each writer's text of it (its own bytes;
//! percent-encoded as encodeURIComponent, encodeURI and a form write it, in upper- and in
//! lower-case hex, and as escape writes it; JSON-escaped as JSON.stringify, Python, PHP,
//! Go and .NET write it, and each of those written into a JSON string once more; for a long
//! secret also base64 and hex), the twins of those (each percent-encoded one encoded once
//! more, each "\u" escape in upper-case hex), and each of these as a URL's query and path,
//! a form body and a header's value write it. None is shorter than the secret, but for a
//! header's trimmed value of a long secret (never shorter than kLongSecretBytes). Each once,
//! longest first; none for an empty secret.
std::vector<std::string> secret_written_forms(std::string_view secret);

//! A UTF-8 text in UTF-16, little-endian then big-endian; none when it is not UTF-8 or
//! is empty.
std::vector<std::string> utf16_forms(std::string_view text);

//! Texts as an answer's charset writes them, to be masked in its bytes.
struct CharsetBytes {
  std::vector<std::string> forms;  //!< the texts that the charset can write, in its bytes
  std::string mask;                //!< the mask, in its bytes
  //! Bytes of one code unit: a form stands in a text only at a multiple of it.
  std::size_t unit = 1;
  //! For a charset whose characters take one byte or more (Shift_JIS), its name: a form
  //! stands in a text only where it begins and ends at a character of the text. Empty for
  //! one whose code units are all `unit` bytes.
  std::string variable_width;
  //! ISO-2022-JP: the forms hold no escape into their first character's state or out of
  //! their last one's, and stand only in that state (secret_forms_iso2022.h). The scrubber's
  //! kinds tell whether a form starts in a two-byte state.
  bool shifts_state = false;
  SecretScrubber scrubber;  //!< of `forms`

  //! The forms (each once, longest first) with their scrubber.
  static CharsetBytes of(std::vector<std::string> forms, std::string mask, std::size_t unit = 1,
                         std::string variable_width = {});
};

//! `texts` (UTF-8) as the charset named `charset` (a Content-Type's charset parameter,
//! any case) writes them, and `mask` too: one entry per byte order for UTF-16 and UTF-32
//! (both when the name gives none), one for a charset of one byte a character, one for a
//! charset of one byte or more a character that writes a character always in the same bytes
//! (Shift_JIS, EUC-JP, GBK, Big5), one for ISO-2022-JP (the forms of texts past ASCII,
//! secret_forms_iso2022.h); the names browsers read as windows-1252 (ISO-8859-1,
//! Latin-1, US-ASCII) as windows-1252. Nothing for UTF-8, for another charset whose bytes
//! depend on what came before (the other ISO-2022 ones, UTF-7), or for a name no converter
//! knows: there the bytes of a text are its UTF-8 bytes, or cannot be told.
std::vector<CharsetBytes> charset_bytes(std::string_view charset, const std::vector<std::string>& texts,
                                        std::string_view mask);


//! `text` with each of the forms of `bytes` that stands in it (at a multiple of its unit,
//! at its characters) replaced by its mask, in one pass (forms that overlap masked
//! together); none when none stands in it.
std::optional<std::string> mask_charset_bytes(std::string_view text, const CharsetBytes& bytes);

//! The name the converter of `charset` (any case, blanks around it) goes by ("UTF-8",
//! "UTF-16LE", "windows-1252", …); empty when no converter knows the name.
std::string canonical_charset(std::string_view charset);

//! The charset parameter of a Content-Type value (`charset=…`, any case, its quotes
//! removed), lower-cased; empty when there is none.
std::string content_type_charset(std::string_view content_type);

}  // namespace corvanite
