#pragma once
// A captured body made ready for reading in the inspector: pretty JSON with numbers and
// keys as sent, the text, or a hex dump, never more than 256 KiB, plus the JSON check and
// the rows of a form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/rows.h"
#include "core/capture/body_kind.h"

namespace corvanite {

inline constexpr std::size_t kDisplayTextMaxBytes = 262'144;    //!< longest `body_text` (not a hex dump)
inline constexpr std::size_t kHexDumpMaxBytes = 4'096;          //!< bytes a hex dump covers
inline constexpr std::size_t kPrettyJsonMaxBytes = 8'388'608;   //!< larger JSON bodies are shown as text

struct BodyAnalysis {
  std::string body_text;                        //!< pretty JSON, the text, or a hex dump
  std::optional<std::string> json_error;        //!< "Invalid JSON: …" when a json body does not parse
  std::optional<std::uint32_t> json_top_level;  //!< members or items of a top-level object or array
  bool body_text_truncated = false;             //!< `body_text` holds less than the whole body
  bool body_is_binary = false;                  //!< `body_text` is a hex dump
  std::vector<KeyValueRow> form_fields;         //!< the fields of a form body
};

//! By kind: empty gives nothing; binary a hex dump of the first 4,096 bytes; every other
//! kind the body read as UTF-8 (invalid sequences as U+FFFD), where a json body of at most
//! 8 MiB is checked and, when valid, laid out two blanks per level, and a form body also
//! gives its rows. A text over 256 KiB is cut on a character boundary. Never fails; the
//! JSON check and layout take no stack per nesting level. CPU work: run it on the
//! blocking pool.
BodyAnalysis analyse_body_for_display(WebhookBodyKind kind, std::string_view body);

//! The members of a top-level object or the items of a top-level array of a valid JSON
//! text; none for any other top-level value.
std::optional<std::uint32_t> json_top_level(std::string_view json_text);

}  // namespace corvanite
