#pragma once
// Whether bytes are exactly one JSON value and white space, checked in one pass with an
// explicit stack (any depth, no tree, no recursion).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

//! The four bytes JSON reads as whitespace.
inline bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct JsonCheckError {
  std::uint32_t line = 1;    //!< from 1
  std::uint32_t column = 1;  //!< from 1, in bytes of the line
  std::string message;
};

//! Nothing when the text is valid JSON (strings valid UTF-8, no control characters).
std::optional<JsonCheckError> check_json_text(std::string_view text);

}  // namespace corvanite
