#pragma once
// Where a reader error text places its fault: the readers end their messages with
// " at line L column C".

#include <optional>
#include <string_view>

#include "core/reader/value.h"

namespace corvanite::reader {

//! The line and column after the last " at line " of the text, when both read as 32-bit
//! numbers.
std::optional<SourcePos> json_error_position(std::string_view message);

}  // namespace corvanite::reader
