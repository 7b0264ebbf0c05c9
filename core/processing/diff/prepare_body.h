#pragma once
// One side's body brought into a comparable form, once per open diff: a compact JSON
// value, a text (formatted XML flagged), or a digest and a size for binary bodies. A body
// that looked like JSON or XML but could not be read as such falls back to text with a
// note saying why.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/processing/diff/compact_json.h"

namespace corvanite {

inline constexpr std::size_t kBinarySniffBytes = 8'192;
inline constexpr std::size_t kMaxDiffJsonBytes = 67'108'864;  //!< larger JSON bodies are compared as text

struct PreparedText {
  std::string text;
  bool is_xml = false;
};

struct PreparedBinary {
  std::string sha256;  //!< 64 lower-case hexadecimal digits
  std::uint64_t size = 0;
};

struct PreparedDiffBody {
  std::optional<std::string> note;
  std::variant<CompactJson, PreparedText, PreparedBinary> body;

  bool is_json() const { return std::holds_alternative<CompactJson>(body); }
  bool is_binary() const { return std::holds_alternative<PreparedBinary>(body); }
};

//! Never fails; `content_type` may be in any case.
PreparedDiffBody prepare_diff_body(std::string_view label, std::string_view body, std::string_view content_type);

}  // namespace corvanite
