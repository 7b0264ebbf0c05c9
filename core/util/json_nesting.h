#pragma once
// The one bound on how deeply JSON (and the value trees made from it) may nest, kept
// apart from the readers so that headers can name it without the JSON library.

#include <cstddef>
#include <string_view>

namespace corvanite {

//! How deeply arrays and objects read from outside may nest, the outermost counting as
//! the first level: nlohmann trees read through parse_json_bounded (json_depth.h) and the
//! record readers' value trees (reader::kMaxValueDepth) alike.
inline constexpr std::size_t kMaxJsonNesting = 128;

//! The deepest nesting of brackets outside JSON strings in the text, counted without
//! building anything (for a JSON text, its nesting depth; a closer without its opener
//! counts for nothing). For messages that name how deep a refused value is.
std::size_t json_text_nesting(std::string_view text);

}  // namespace corvanite
