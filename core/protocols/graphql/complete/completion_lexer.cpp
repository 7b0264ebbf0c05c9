// The completion's own tokeniser: forgiving, no error case, good for any bytes.

#include <algorithm>

#include "core/protocols/graphql/complete/completion_state.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace corvanite {

namespace {

// Tests ASCII ranges only, independent of the locale; bytes of multi-byte characters are not name
// characters and end up as Punct tokens.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

}  // namespace

// Cuts the text at `end` first, so a string or comment open at the cursor simply runs to the end
// of the input. Token texts are views, so the document must outlive the tokens.
std::vector<CompletionToken> lex_graphql_tokens(std::string_view text, std::size_t end) {
  using Kind = CompletionToken::Kind;
  text = text.substr(0, std::min(end, text.size()));
  std::vector<CompletionToken> tokens;
  std::size_t at = 0;
  const std::size_t size = text.size();
  while (at < size) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++at;
    } else if (c == ',') {
      // GraphQL ignores commas, but here they remain visible as tokens.
      tokens.push_back({Kind::Punct, text.substr(at, 1)});
      ++at;
    } else if (c == '#') {
      const std::size_t line_feed = text.find('\n', at);
      at = line_feed == std::string_view::npos ? size : line_feed;
    } else if (c == '"') {
      if (text.substr(at, 3) == "\"\"\"") {
        const std::size_t close = text.find("\"\"\"", at + 3);
        // An unclosed block string swallows the rest of the text.
        at = close == std::string_view::npos ? size : close + 3;
      } else {
        ++at;
        while (at < size) {
          const char s = text[at];
          if (s == '\\') {
            // Skips the escaped byte too, so `\"` does not close the string; the minimum handles a
            // backslash as the last byte.
            at = std::min(at + 2, size);
            continue;
          }
          ++at;
          // A line feed also ends the string, so a missing quote affects one line only.
          if (s == '"' || s == '\n') break;
        }
      }
      tokens.push_back({Kind::Literal, {}});
    } else if (c == '-' || is_ascii_digit(c)) {
      ++at;
      while (at < size && (is_name_char(text[at]) || text[at] == '+' || text[at] == '-' || text[at] == '.')) ++at;
      // Number syntax is not checked: `-1.5e+3` and `12ab` each become one literal.
      tokens.push_back({Kind::Literal, {}});
    } else if (c == '.') {
      if (text.substr(at, 3) == "...") {
        tokens.push_back({Kind::Spread, text.substr(at, 3)});
        at += 3;
      } else {
        tokens.push_back({Kind::Punct, text.substr(at, 1)});
        ++at;
      }
    } else if (c == '{' && at + 1 < size && text[at + 1] == '{') {
      // A `{{placeholder}}` on one line is a value like any literal.
      const std::size_t close = text.find("}}", at + 2);
      const std::size_t line_feed = text.find('\n', at + 2);
      // The closing braces must come before the next line feed. Otherwise only the first brace is
      // consumed, and the second is read on the next turn.
      if (close != std::string_view::npos && (line_feed == std::string_view::npos || line_feed > close)) {
        tokens.push_back({Kind::Literal, {}});
        at = close + 2;
      } else {
        tokens.push_back({Kind::Punct, text.substr(at, 1)});
        ++at;
      }
    } else if (is_ascii_letter(c) || c == '_') {
      const std::size_t start = at;
      while (at < size && is_name_char(text[at])) ++at;
      tokens.push_back({Kind::Name, text.substr(start, at - start)});
    } else {
      const std::size_t length = utf8_step(text, at).length;
      tokens.push_back({Kind::Punct, text.substr(at, length)});
      // Progress depends on utf8_step returning a length of at least one.
      at += length;
    }
  }
  return tokens;
}

}  // namespace corvanite
