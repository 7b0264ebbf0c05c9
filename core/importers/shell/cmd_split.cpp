// The Windows command-prompt splitter, and the redirection filter it shares with PowerShell.

#include "core/importers/shell/shell_split.h"
#include "core/importers/shell/word_builder.h"
#include <cctype>

#include "core/util/text.h"

namespace corvanite::importers {

namespace {

using shell_detail::is_name_char;
using shell_detail::is_split_blank;
using shell_detail::WordBuilder;

//! Pass 1: carets, `%NAME%` variables and the first `|` or `&` separator.
std::string clean_cmd_text(std::string_view text, WordBuilder& b) {
  // Quotes are copied to the output, because pass 2 needs them to find the words; here they only
  // decide whether carets and separators have a meaning.
  std::string out;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '^' && !quoted) {
      if (i + 1 >= text.size()) {
        ++i;
      } else if (text[i + 1] == '\n') {
        i += 2;
      } else if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
        i += 3;
      } else {
        // The escaped character skips the tests below, so ^& is no separator. An escaped quote
        // does not toggle `quoted` here, yet pass 2 reads it as a real quote: ^"a b^" becomes the
        // one word a b.
        out += text[i + 1];
        i += 2;
      }
      continue;
    }
    if (c == '"') {
      out += c;
      quoted = !quoted;
      ++i;
      continue;
    }
    if (c == '%' && i + 1 < text.size() && (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end])) ++end;
      const std::string_view name = text.substr(i + 1, end - i - 1);
      // Guards percent-encoded URLs: in %C3%A9 the text C3 stands between two percent signs like a
      // variable name, but is two hex digits and stays as written.
      const bool hex_pair = name.size() == 2 && hex_digit_value(name[0]) >= 0 && hex_digit_value(name[1]) >= 0;
      if (end < text.size() && text[end] == '%' && !hex_pair) {
        out += "{{";
        out += name;
        out += "}}";
        if (std::find(b.split.variables.begin(), b.split.variables.end(), name) == b.split.variables.end()) {
          b.split.variables.emplace_back(name);
        }
        i = end + 1;
        continue;
      }
      out += '%';
      ++i;
      continue;
    }
    // A & directly followed by other text is kept, so an unquoted ?a=1&b=2 stays whole.
    if (!quoted && (c == '|' || (c == '&' && (i + 1 >= text.size() || is_split_blank(text[i + 1]) ||
                                              text[i + 1] == '&')))) {
      b.split.cut = true;
      break;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

// An unclosed quote is no error here: the rest of the text goes into the last word.
ShellSplit split_cmd_command(std::string_view text) {
  WordBuilder b;
  const std::string cleaned = clean_cmd_text(text, b);
  bool quoted = false;
  std::size_t i = 0;
  while (i < cleaned.size()) {
    const char c = cleaned[i];
    if (is_split_blank(c) && !quoted) {
      b.finish_word();
      ++i;
    } else if (c == '\\') {
      // Backslashes are special only in front of a quote. Two and a quote give one backslash and a
      // working quote, three give one backslash and a literal quote, and the run in C:\tmp stays
      // as it is.
      std::size_t n = 0;
      while (i + n < cleaned.size() && cleaned[i + n] == '\\') ++n;
      if (i + n < cleaned.size() && cleaned[i + n] == '"') {
        b.add(std::string(n / 2, '\\'));
        if (n % 2 == 1) {
          b.add('"');
          i += n + 1;
        } else {
          i += n;  // the quote is read next, by the quote rule
        }
      } else {
        b.add(std::string(n, '\\'));
        i += n;
      }
    } else if (c == '"') {
      b.in_word = true;
      // A doubled quote inside quotes is one literal quote and the quoted part goes on: "a""b"
      // gives a"b.
      if (quoted && i + 1 < cleaned.size() && cleaned[i + 1] == '"') {
        b.add('"');
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      b.add(c);
      ++i;
    }
  }
  b.finish_word();
  b.split.words = drop_redirections(std::move(b.split.words));
  return std::move(b.split);
}

std::vector<std::string> drop_redirections(std::vector<std::string> words) {
  std::vector<std::string> kept;
  bool skip_next = false;
  for (auto& word : words) {
    if (skip_next) {
      skip_next = false;
      continue;
    }
    // The first word is the program and is never taken for a redirection.
    if (!kept.empty()) {
      std::size_t lead = 0;
      while (lead < word.size() && ((word[lead] >= '0' && word[lead] <= '9') || word[lead] == '*')) ++lead;
      if (lead < word.size() && word[lead] == '>') {
        // A word of bare marks, such as > or 2>>, has its target in the next word, which goes too;
        // 2>nul and 2>&1 carry theirs along.
        skip_next = word.find_first_not_of('>', lead) == std::string::npos;
        continue;
      }
    }
    kept.push_back(std::move(word));
  }
  return kept;
}

}  // namespace corvanite::importers
