#pragma once
// The text a response body is shown as in the execution result: empty for a binary
// body, pretty-printed JSON when the body is JSON, else the body as text; bounded.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

inline constexpr std::size_t kPreviewMaxBytes = 262'144;       //!< preview text limit
inline constexpr std::size_t kPreviewBinaryProbeBytes = 8'192;  //!< leading bytes judged for binary
inline constexpr std::size_t kPreviewJsonMaxBytes = 16'777'216; //!< larger bodies are not pretty-printed

struct BodyPreview {
  std::string text;
  bool truncated = false;  //!< the text was cut at kPreviewMaxBytes
  bool is_binary = false;  //!< a NUL or invalid UTF-8 in the leading bytes
  bool is_json = false;    //!< `text` is pretty-printed JSON
};

//! Never fails; CPU-bound for large JSON bodies (run it on the blocking pool).
BodyPreview body_preview_text(std::string_view body, std::string_view content_type);

//! A valid JSON text laid out with two blanks per level, one member or item per line,
//! ": " between key and value, and empty containers as `{}` and `[]`. It works on tokens,
//! never parsing a value: numbers, keys (repeated ones too) and string escapes stay byte
//! for byte as written. Iterative, so nesting depth costs no stack; it stops once the
//! output is longer than `limit` bytes (deep nesting grows the indentation quadratically),
//! so a caller that shows at most `limit` bytes cuts the result itself.
std::string reindent_json(std::string_view json_text, std::size_t limit);

}  // namespace corvanite
