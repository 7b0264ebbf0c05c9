#pragma once
// Short labels of captured requests (event and sender names) clipped to a width.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! The text trimmed of white space at both ends; none when nothing is left. A text longer
//! than `max_chars` characters (Unicode scalar values) becomes its first `max_chars` − 1
//! characters and "…", exactly `max_chars` long. A `max_chars` of 0 gives none.
std::optional<std::string> clip_text(std::string_view text, std::size_t max_chars);

}  // namespace corvanite
