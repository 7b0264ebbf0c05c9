// The PowerShell splitter.

#include "core/importers/shell/shell_split.h"
#include "core/importers/shell/word_builder.h"
#include "core/importers/common/ascii_text.h"

namespace corvanite::importers {

namespace {

using shell_detail::has_lower_case;
using shell_detail::is_name_char;
using shell_detail::is_split_blank;
using shell_detail::name_length;
using shell_detail::WordBuilder;

//! At a backtick: the escaped character. Returns the index after what was consumed.
std::size_t powershell_backtick_escape(WordBuilder& b, std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return i + 1;
  const char e = text[i + 1];
  if (e == '\n') return i + 2;
  if (e == '\r' && i + 2 < text.size() && text[i + 2] == '\n') return i + 3;
  switch (e) {
    case '0': b.add('\0'); break;
    case 'a': b.add('\x07'); break;
    case 'b': b.add('\x08'); break;
    case 'e': b.add('\x1B'); break;
    case 'f': b.add('\x0C'); break;
    case 'n': b.add('\n'); break;
    case 'r': b.add('\r'); break;
    case 't': b.add('\t'); break;
    case 'v': b.add('\x0B'); break;
    default: b.add(e);
  }
  return i + 2;
}

//! At a `$`: `$env:NAME`, `${NAME}` / `${env:NAME}`, `$NAME`, or a literal `$`.
std::size_t expand_powershell_variable(WordBuilder& b, std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i + 1);
  if (starts_with_ascii_ci(rest, "env:")) {
    const std::size_t n = name_length(rest, 4);
    if (n > 0) {
      b.add_variable_reference(rest.substr(4, n));
      return i + 1 + 4 + n;
    }
  }
  if (rest.starts_with('{')) {
    const std::size_t close = rest.find('}');
    if (close != std::string_view::npos) {
      std::string_view inner = rest.substr(1, close - 1);
      if (inner.starts_with("env:")) inner.remove_prefix(4);
      if (!inner.empty() && name_length(inner, 0) == inner.size()) {
        b.add_variable_reference(inner);
        return i + 1 + close + 1;
      }
    }
  }
  const std::size_t n = name_length(rest, 0);
  const std::string_view name = rest.substr(0, n);
  if (n > 0 && !(name[0] >= '0' && name[0] <= '9') && !has_lower_case(name)) {
    b.add_variable_reference(name);
    return i + 1 + n;
  }
  b.add('$');
  return i + 1;
}

//! Words with backslash-escaped quotes only (older PowerShell's escaping for native
//! programs) get each `\"` made a lone `"`.
void unescape_native_quotes(std::string& word) {
  if (word.starts_with('"') || word.find("\\\"") == std::string::npos) return;
  for (std::size_t at = word.find('"'); at != std::string::npos; at = word.find('"', at + 1)) {
    if (at == 0 || word[at - 1] != '\\') return;
  }
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '"') continue;
    out += word[i];
  }
  word = std::move(out);
}

}  // namespace

Result<ShellSplit> split_powershell_command(std::string_view text) {
  WordBuilder b;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_split_blank(c)) {
      b.finish_word();
      ++i;
    } else if (c == '\'') {
      b.in_word = true;
      ++i;
      while (true) {
        if (i >= text.size()) {
          return make_error(CoreErrorKind::InvalidConfig, "The command has an unclosed single quote (').");
        }
        if (text[i] == '\'') {
          if (i + 1 < text.size() && text[i + 1] == '\'') {
            b.add('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        b.add(text[i++]);
      }
    } else if (c == '"') {
      b.in_word = true;
      ++i;
      while (true) {
        if (i >= text.size()) {
          return make_error(CoreErrorKind::InvalidConfig, "The command has an unclosed double quote (\").");
        }
        const char q = text[i];
        if (q == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            b.add('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (q == '$') {
          i = expand_powershell_variable(b, text, i);
        } else if (q == '`') {
          i = powershell_backtick_escape(b, text, i);
        } else {
          b.add(q);
          ++i;
        }
      }
    } else if (c == '$') {
      i = expand_powershell_variable(b, text, i);
    } else if (c == '`') {
      i = powershell_backtick_escape(b, text, i);
    } else if (c == '#' && !b.in_word) {
      const std::size_t eol = text.find('\n', i);
      i = eol == std::string_view::npos ? text.size() : eol;
    } else if (c == ';' || c == '|') {
      b.split.cut = true;
      break;
    } else if (c == '&') {
      const bool separator = i + 1 >= text.size() || is_split_blank(text[i + 1]) || text[i + 1] == '&';
      const bool before_first_word = !b.in_word && b.split.words.empty();
      if (before_first_word) {
        if (i + 1 < text.size() && text[i + 1] == '&') {
          b.split.cut = true;
          break;
        }
        ++i;  // the call operator
      } else if (separator) {
        b.split.cut = true;
        break;
      } else {
        b.add(c);
        ++i;
      }
    } else {
      b.add(c);
      ++i;
    }
  }
  b.finish_word();
  for (auto& word : b.split.words) unescape_native_quotes(word);
  b.split.words = drop_redirections(std::move(b.split.words));
  return std::move(b.split);
}

}  // namespace corvanite::importers
