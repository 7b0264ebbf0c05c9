#pragma once
// The regular expressions of mock routes: path patterns and `regex` conditions. They run
// on RE2 (linear time: routes come from users and from imported files), in UTF-8 mode
// with Perl-style syntax, case-sensitive unless the pattern says `(?i)`; `^` and `$`
// anchor at the ends of the text, `.` takes anything but a line feed. RE2's `\d`, `\w`
// and `\s` are ASCII classes; `\pL`, `\pN` and the like are Unicode ones. There is no
// look-around and no back-reference.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace corvanite {

//! One compiled expression, shared read-only by every connection (RE2 allows concurrent
//! searches on one object).
using MockRegex = std::shared_ptr<const re2::RE2>;

//! Memory one expression may take, its program and its search caches together: a
//! hostile pattern is refused, or its search falls back to the slower matcher, instead of
//! growing without bound.
inline constexpr std::int64_t kMockRegexMemoryBytes = 2 << 20;

//! The compiled expression, or the engine's error text.
std::expected<MockRegex, std::string> compile_mock_regex(std::string_view pattern);

//! Whether the expression matches somewhere in `text`.
bool mock_regex_finds(const re2::RE2& regex, std::string_view text);

}  // namespace corvanite
