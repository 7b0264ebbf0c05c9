#pragma once
// Recognising a pasted text: a JavaScript fetch(…) call, a bare URL, or a command line
// whose program has an importer.
// A command line is split by the rules of the shell it was written for, the program's
// importer builds the request, and `finish_pasted_request` makes the answer. Text of no
// known form gives no result, never an error.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/importers/paste/pasted_request.h"
#include "core/models/request_tab.h"

namespace corvanite::importers {

//! The largest text a paste reads: 16 MiB.
inline constexpr std::size_t kMaxPastedTextBytes = 16'777'216;

enum class ShellDialect { Posix, Cmd, Powershell };

//! The whole recognition: the size check, the text trimmed and one prompt removed, then a
//! fetch call, then a bare URL, then a command line of a known program. InvalidConfig for a text over 16 MiB
//! and for a recognised command that cannot be read (an unclosed quote, no URL).
Result<std::optional<PastedRequest>> tokenize_pasted_command(std::string_view text);

//! A text without blanks of the form scheme://… with an http(s), ws(s), grpc(s) or
//! mqtt(s) scheme, as a new request of that protocol; none for anything else.
std::optional<RequestTabState> import_bare_url(std::string_view text);

//! The lower-cased program of a command line's first word (quotes and carets stripped,
//! directories and ".exe" dropped, a leading PowerShell "& " skipped); empty for a URL.
std::string program_name(std::string_view text);

//! Host and path of a URL (no scheme, user, query, fragment or trailing "/"), at most 60
//! characters; "Imported Request" when that leaves nothing.
std::string request_name_from_url(std::string_view url);

//! The dialect a command line was written for, by its line-continuation and variable marks.
ShellDialect detect_shell_dialect(std::string_view text);

//! The text without the Unicode White_Space at its start.
std::string_view skip_leading_whitespace(std::string_view text);

//! The text trimmed (Unicode White_Space) with one leading shell prompt removed.
std::string_view strip_prompt(std::string_view text);

}  // namespace corvanite::importers
