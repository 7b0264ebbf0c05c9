#pragma once
// The line endings of a collection file. The writers produce LF text; a file that already
// ends its lines with CRLF (committed from Windows, or kept so by git's autocrlf) is
// written back with CRLF, so that a save changes only the lines it changes.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanite {

enum class LineEndings { Lf, Crlf };

//! How the text ends its lines, by its first line break: CRLF when that is "\r\n"; LF
//! otherwise, and for a text without a line break.
LineEndings line_endings_of(std::string_view text);

//! The line endings of the file at `path`, by its first line break; LF for a file that does
//! not exist or cannot be read.
LineEndings line_endings_of_file(const std::filesystem::path& path);

//! `lf_text` (lines ended by "\n") with every line ending written as `endings` says; a
//! "\r\n" already in it stays as it is.
std::string with_line_endings(std::string_view lf_text, LineEndings endings);

}  // namespace corvanite
