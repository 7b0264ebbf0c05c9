#pragma once
// Scripts move between this system and the other tool by renaming the object their calls
// start from (`pm.` here, `insomnia.` there). Only a name that starts an identifier is
// renamed: the character before it must not be a letter, digit, `_`, `$` or `.`, so
// `npm.install()` and `a.pm.x` stay as written.

#include <string>
#include <string_view>

namespace corvanite::transfer {

//! `text` with every `from` that starts an identifier replaced by `to`, left to right.
std::string rename_script_prefix(std::string_view text, std::string_view from, std::string_view to);

}  // namespace corvanite::transfer
