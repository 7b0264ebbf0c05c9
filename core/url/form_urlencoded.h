#pragma once
// The application/x-www-form-urlencoded format of the WHATWG URL standard: the byte
// serializer that bodies and OAuth requests write, and the parser that importers read
// pasted form bodies with.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanite {

//! The byte serializer: letters, digits and `*-._` kept, space to `+`, every other byte
//! `%XX` (upper-case hex).
std::string form_urlencode(std::string_view text);

//! The parser: split at `&`, empty pieces skipped, each piece split at its first `=`
//! (none: the whole piece is the name and the value is empty), `+` read as a space,
//! `%XX` decoded (a `%` without two hex digits stays as it is), and the bytes read as
//! UTF-8 with every invalid sequence replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text);

}  // namespace corvanite
