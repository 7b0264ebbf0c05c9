#pragma once
// Secrets in ISO-2022-JP, a charset whose bytes depend on the state that escape sequences
// before them set: ESC ( B for ASCII, ESC $ B (or ESC $ @) for two-byte JIS X 0208, whose
// bytes are ASCII letters read in pairs. A secret past ASCII is written as its characters'
// bytes with an escape before each change of state; what stands before the secret decides
// whether the escape into its first character's state is written at all, and what follows
// it whether the escape back is. So a secret's form here is its bytes without those two
// escapes, and it counts only where the text, read from its start, is in the state of the
// form's first character (at a pair's start, for a two-byte one). The mask is written in
// ASCII, with the escapes around it that leave every byte after it read as before; as a
// reader takes an escape straight after another for an error, the escape into the secret's
// state right before it is masked with it, and none is written in front of an escape.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/secret_forms.h"

namespace corvanite {

//! The forms of `written`, texts as ISO-2022-JP writes them (from its initial state and
//! back to it), each past ASCII; the mask is `mask` (ASCII).
CharsetBytes iso_2022_jp_bytes(const std::vector<std::string>& written, std::string_view mask);

//! `text` (ISO-2022-JP) with each of the forms of `bytes` that stands in it in its state
//! replaced by the mask, with the escapes that keep the rest as it reads; none when none
//! stands in it.
std::optional<std::string> mask_iso_2022_jp(std::string_view text, const CharsetBytes& bytes);

}  // namespace corvanite
