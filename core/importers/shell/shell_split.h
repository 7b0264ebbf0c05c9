#pragma once
// Splitting a pasted command line into the words its shell would hand the program, for
// the POSIX shells, the Windows command prompt and PowerShell. Nothing is run: quotes and
// escapes are read, the scan stops at the first command separator, output redirections
// are dropped, and shell variables become `{{NAME}}` references with each NAME recorded.
// Words are separated by TAB, LF, CR and the space only.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvanite::importers {

struct ShellSplit {
  std::vector<std::string> words;      //!< word 0 is the program word
  std::vector<std::string> variables;  //!< names without `$`, `%` or braces, each once
  bool cut = false;                    //!< the scan stopped at `;`, `|`, `&` or `&&`
};

//! bash/zsh rules: '…', "…" with `\` escapes and `$` variables, $'…' ANSI-C strings,
//! `\` continuations, `#` comments, `<`/`>` redirections with their targets dropped.
//! `$NAME` counts only without lower-case letters; `${name}` and `${NAME:-x}` of any case.
//! InvalidConfig "The command has an unclosed …." for a quote left open.
Result<ShellSplit> split_posix_command(std::string_view text);

//! Command-prompt rules: `^` escapes and continuations, `%NAME%` variables, then the
//! Windows argument rules (doubled quotes, backslash runs before a quote). Never fails: an
//! open quote runs to the end.
ShellSplit split_cmd_command(std::string_view text);

//! PowerShell rules: '…' with '' for a quote, "…" with "" and backtick escapes, `$env:NAME`,
//! `${NAME}` and `$NAME` variables, a leading call operator `&` skipped.
Result<ShellSplit> split_powershell_command(std::string_view text);

//! Command prompt and PowerShell: drops `>file`, `2>&1`, `*>$null` words, and the word
//! after a bare `>`, `>>`, `2>` or `*>`, once a word has been kept before them.
std::vector<std::string> drop_redirections(std::vector<std::string> words);

}  // namespace corvanite::importers
