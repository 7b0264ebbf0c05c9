#pragma once
// The TOML front end of the record readers: a TOML text as a value tree
// (core/reader/value.h), parsed by toml++.
//
// - Table entries come in file order (the parser keeps them sorted by key; they are put
//   back in the order their keys stand in the text).
// - Every value's position is its line and its byte column, both from 1 (the parser counts
//   columns in code points; they are turned into bytes here).
// - Dates, times and date-times are Objects without members marked `datetime`, their
//   `text` written as an ISO 8601 text; inline tables are marked `inline_table`.
// - Tables and arrays nested more than kMaxValueDepth deep are refused with
//   "recursion limit exceeded", and so is a key that joins more segments than that with
//   dots, before the parser sees it (the parser recurses once per segment).
// - The top-level table has no position: a failure about it is placed at line 1, column 1.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/reader/value.h"

namespace corvanite::reader {

//! A TOML syntax error: the parser's bare message and the byte offset where it starts.
struct TomlError {
  std::string message;
  std::optional<std::size_t> offset;
};

std::expected<Value, TomlError> load_toml(std::string_view text);

//! An error's place in the text it came from.
struct TomlErrorPosition {
  std::string message;  //!< bare: no position header, no source excerpt
  std::uint32_t line = 1;
  std::uint32_t column = 1;  //!< in bytes from the start of the line
  std::string_view format = "TOML";
};

//! Line and byte column of an error's offset: line 1 plus the line feeds before it; the
//! column counts bytes from the line's last line feed (a carriage return belongs to the
//! line it ends). An offset past the end is lowered to the text's length; no offset is
//! line 1, column 1.
TomlErrorPosition toml_error_position(std::string_view text, const TomlError& error);

//! The byte offset of a line and code-point column as the parser counts them (both from
//! 1), lowered to the text's length.
std::size_t toml_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t column);

}  // namespace corvanite::reader
