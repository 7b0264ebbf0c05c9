#pragma once
// A binary body shown as text: the canonical hex-and-characters layout of `hexdump -C`.

#include <string>
#include <string_view>

namespace corvanite {

//! One line per 16 bytes: the offset as 8 lower-case hex digits, two blanks, each byte as
//! two lower-case hex digits and a blank (three blanks past the end of the bytes), one
//! more blank after the eighth column, then " |", the bytes 32–126 as themselves and any
//! other as ".", and "|" with a line feed. Empty bytes give the empty text.
std::string hex_dump(std::string_view bytes);

}  // namespace corvanite
